// The open log on POSIX: an open descriptor keeps the file readable whatever
// becomes of its name.
#include "open_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool OpenLog::Open(const std::string& path, std::string* error) {
    Close();
    // O_CLOEXEC keeps the descriptor from passing across exec into programs the station starts.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // fstat looks at what was opened, not at the path, so a folder or device that opened for
    // reading is still refused.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = path + ": not a file";
        close(fd);
        return false;
    }
    // The descriptor alone keeps the file readable after its name is renamed or removed.
    handle_ = fd;
    return true;
}

void OpenLog::Close() {
    if (handle_ != -1) {
        close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

FileMark OpenLog::Mark() const {
    FileMark mark;
    struct stat info {};
    // A failed fstat, or no open file, leaves mark.present false.
    if (handle_ != -1 && fstat(static_cast<int>(handle_), &info) == 0) {
        mark.present = true;
        mark.volume = static_cast<unsigned long long>(info.st_dev);
        mark.file = static_cast<unsigned long long>(info.st_ino);
        mark.size = static_cast<unsigned long long>(info.st_size);
    }
    return mark;
}

long long OpenLog::ReadAt(long long offset, char* buffer, size_t size) const {
    if (handle_ == -1) {
        return -1;
    }
    for (;;) {
        // pread leaves the descriptor's own offset alone, so reads at any offset need no seek; a
        // signal's EINTR is read again, any other error gives -1.
        ssize_t got = pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}
