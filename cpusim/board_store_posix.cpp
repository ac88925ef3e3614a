// The board's two files on a POSIX disk: loaded whole, replaced through a
// temporary (mkstemp, fsync, rename, then the directory synced) so a reader
// never sees half a file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board_store.h"
#include "posix_write_all.h"

namespace {
// Builds "<directory>/<board name>" into store->filePath and returns false when snprintf fails or
// the path would be cut. A result equal to the buffer size already means the NUL was lost.
bool MakeFilePath(BoardStore* store, int index) {
    int n = std::snprintf(store->filePath, sizeof store->filePath, "%s/%s", store->directory, BOARD_FILE_NAMES[index]);
    return n > 0 && n < static_cast<int>(sizeof store->filePath);
}

// Flushes the directory entry so that the rename done by StoreBoardFile survives a crash. A
// failure here is ignored, because the new file is already in place.
void SyncStoreDirectory(const BoardStore& store) {
    int fd = open(store.directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}
}  // namespace

const char* OpenBoardStore(BoardStore* store, const char* directory) {
    struct stat info {};
    if (stat(directory, &info) != 0 || !S_ISDIR(info.st_mode)) {
        return "not a directory";
    }
    // With a 12-character board name, the temporary "/.NAME.XXXXXX" adds 21 bytes. A directory
    // that passes the 32-byte margin therefore never cuts the file path or the temporary path
    // later.
    int n = std::snprintf(store->directory, sizeof store->directory, "%s", directory);
    // Room for "/", a board name and the temporary suffix.
    if (n < 0 || n + 32 >= static_cast<int>(sizeof store->directory)) {
        return "path too long";
    }
    return nullptr;
}

// Returns the byte count. LOAD_MISSING is returned only when open fails with ENOENT; every other
// open error gives LOAD_FAILED.
long LoadBoardFile(BoardStore* store, int index, uint8_t* buffer, long capacity) {
    if (!MakeFilePath(store, index)) {
        return LOAD_FAILED;
    }
    int fd = open(store->filePath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? LOAD_MISSING : LOAD_FAILED;
    }
    struct stat info {};
    // A directory or device that carries a board file's name is refused rather than read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return LOAD_FAILED;
    }
    // A file of exactly `capacity` bytes is still accepted; only a larger one is refused before
    // any read.
    if (info.st_size > capacity) {
        close(fd);
        return LOAD_TOO_LARGE;
    }
    long length = 0;
    // Reads until end of file or a full buffer. Short reads add up, and a read interrupted by a
    // signal (EINTR) is simply retried.
    while (length < capacity) {
        ssize_t got = read(fd, buffer + length, static_cast<size_t>(capacity - length));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            close(fd);
            return LOAD_FAILED;
        }
        if (got == 0) {
            break;
        }
        length += got;
    }
    // Grown past the limit since fstat: refuse rather than serve a cut file.
    uint8_t probe;
    // The one-byte probe runs only when the buffer filled exactly. It tells a file of exactly
    // `capacity` bytes from one that grew after fstat.
    bool more = length == capacity && read(fd, &probe, 1) == 1;
    close(fd);
    return more ? LOAD_TOO_LARGE : length;
}

bool StoreBoardFile(BoardStore* store, int index, const uint8_t* data, long length, char* why, int whyCapacity) {
    size_t room = static_cast<size_t>(whyCapacity);
    if (!MakeFilePath(store, index)) {
        std::snprintf(why, room, "storing %s: path too long", BOARD_FILE_NAMES[index]);
        return false;
    }
    // The temporary sits in the store directory itself, so the rename stays on one file system.
    // mkstemp replaces the six X's with a unique suffix and creates the file.
    int n = std::snprintf(store->temporaryPath, sizeof store->temporaryPath, "%s/.%s.XXXXXX", store->directory,
                          BOARD_FILE_NAMES[index]);
    if (n < 0 || n >= static_cast<int>(sizeof store->temporaryPath)) {
        std::snprintf(why, room, "storing %s: path too long", store->filePath);
        return false;
    }
    int fd = mkstemp(store->temporaryPath);
    if (fd < 0) {
        std::snprintf(why, room, "%s: %s", store->temporaryPath, std::strerror(errno));
        return false;
    }
    // mkstemp creates the file with mode 0600, hence the fchmod first. The && chain skips the
    // later steps once one fails, yet the descriptor is still closed below.
    bool written = fchmod(fd, 0644) == 0 && WriteAll(fd, data, static_cast<size_t>(length)) && fsync(fd) == 0;
    if (close(fd) != 0) {
        written = false;
    }
    // The old file is untouched unless rename succeeded. Removing the temporary means a failed
    // store leaves no stray file behind.
    if (!written || rename(store->temporaryPath, store->filePath) != 0) {
        std::snprintf(why, room, "storing %s: %s", store->filePath, std::strerror(errno));
        unlink(store->temporaryPath);
        return false;
    }
    SyncStoreDirectory(*store);
    return true;
}
