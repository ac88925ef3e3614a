// The transcript file on POSIX: appended to, each line written whole.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "posix_write_all.h"
#include "transcript.h"

bool OpenTranscript(Transcript* transcript, const char* path) {
    // O_TRUNC empties an existing file, O_APPEND sends each write to its end, and O_CLOEXEC keeps
    // the descriptor from child processes.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    transcript->file = fd;
    if (fd < 0) {
        transcript->file = -1;
        std::fprintf(stderr, "cpusim: --log %s: %s\n", path, std::strerror(errno));
        return false;
    }
    return true;
}

void CloseTranscript(Transcript* transcript) {
    // Checking for -1 makes a second close harmless, and resetting the handle turns later
    // LogTranscript calls into no-ops.
    if (transcript->file != -1) {
        close(static_cast<int>(transcript->file));
        transcript->file = -1;
    }
}

void WriteTranscriptLine(Transcript* transcript, int length) {
    WriteAll(static_cast<int>(transcript->file), transcript->line, static_cast<size_t>(length));
}
