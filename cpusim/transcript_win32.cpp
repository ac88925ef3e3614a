// The transcript file on Windows: created afresh, readable by others while
// the board runs, each line written whole.
#include <windows.h>

#include <cstdio>

#include "transcript.h"

namespace {
HANDLE Handle(const Transcript& transcript) {
    // The handle is kept in an intptr_t so that one Transcript struct serves both platforms; it is
    // cast back here.
    return reinterpret_cast<HANDLE>(transcript.file);
}
}  // namespace

bool OpenTranscript(Transcript* transcript, const char* path) {
    // CREATE_ALWAYS creates the file or empties an existing one. The share flags let other
    // processes open it while lines are being written.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        transcript->file = -1;
        std::fprintf(stderr, "cpusim: --log %s: Windows error %lu\n", path, static_cast<unsigned long>(GetLastError()));
        return false;
    }
    transcript->file = reinterpret_cast<intptr_t>(file);
    return true;
}

void CloseTranscript(Transcript* transcript) {
    if (transcript->file != -1) {
        CloseHandle(Handle(*transcript));
        transcript->file = -1;
    }
}

void WriteTranscriptLine(Transcript* transcript, int length) {
    const char* next = transcript->line;
    while (length > 0) {
        DWORD put = 0;
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped. On
        // failure or zero progress, the rest of the line is dropped, which also keeps the loop
        // from spinning forever.
        if (!WriteFile(Handle(*transcript), next, static_cast<DWORD>(length), &put, nullptr) || put == 0) {
            return;
        }
        next += put;
        length -= static_cast<int>(put);
    }
}
