// Record files on POSIX: appended with O_APPEND and made durable with fsync,
// replaced through a renamed copy.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "posix_write_all.h"

namespace {
FileMark MarkOfStat(const struct stat& info) {
    FileMark mark;
    mark.present = true;
    mark.volume = static_cast<unsigned long long>(info.st_dev);
    mark.file = static_cast<unsigned long long>(info.st_ino);
    mark.size = S_ISREG(info.st_mode) ? static_cast<unsigned long long>(info.st_size) : 0;
    return mark;
}
}  // namespace

FileMark MarkOfFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? MarkOfStat(info) : FileMark();
}

bool AppendWhole(const std::string& path, const std::string& bytes, FileMark* after, std::string* error) {
    // Read access too, to see how the file ends; a file that may only be
    // written takes the bytes without that look.
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    bool readable = fd >= 0;
    if (fd < 0 && errno == EACCES) {
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat before {};
    bool regular = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    // A last line without its end (a power cut in a write, an editor) would
    // swallow the start of these bytes: it gets its end first, in the same write.
    std::string whole;
    char last = '\n';
    if (regular && readable && before.st_size > 0 && pread(fd, &last, 1, before.st_size - 1) == 1 && last != '\n') {
        whole = "\n";
    }
    whole += bytes;
    bool ok = WriteAll(fd, whole.data(), whole.size());
    if (!ok) {
        *error = path + ": " + std::strerror(errno);
        // The part that went in would glue the next record to this one.
        if (regular && ftruncate(fd, before.st_size) != 0) {
            *error += " (and the part written could not be cut off)";
        }
    } else if (regular && fsync(fd) != 0) {
        // Only a file on a disk can be made durable; a device such as
        // /dev/null has nothing to flush.
        ok = false;
        *error = path + ": " + std::strerror(errno);
        if (ftruncate(fd, before.st_size) != 0) {
            *error += " (and the part written could not be cut off)";
        }
    }
    struct stat now {};
    if (ok && fstat(fd, &now) == 0) {
        *after = MarkOfStat(now);
    }
    close(fd);
    return ok;
}

bool ReplaceFileWhole(const std::string& path, const std::string& bytes, std::string* error) {
    std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = temporary + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    int saved = errno;
    close(fd);
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(ok ? errno : saved);
        unlink(temporary.c_str());
        return false;
    }
    // The new name is durable once its folder is.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}
