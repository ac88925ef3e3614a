// write(2) until the buffer is out, through short writes and EINTR.
#include "posix_write_all.h"

#include <cerrno>
#include <unistd.h>

bool WriteAll(int fd, const void* bytes, size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t put = write(fd, next, count);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        next += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}
