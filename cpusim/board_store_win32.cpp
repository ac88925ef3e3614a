// The board's two files on a Windows disk: loaded whole, replaced through a
// temporary in the store (written, flushed, then moved over the old file
// with MoveFileEx) so a reader never sees half a file.
#include <windows.h>

#include <cstdio>

#include "board_store.h"

namespace {
// Same as the POSIX path builder; the Windows file APIs accept "/" as a separator.
bool MakeFilePath(BoardStore* store, int index) {
    int n = std::snprintf(store->filePath, sizeof store->filePath, "%s/%s", store->directory, BOARD_FILE_NAMES[index]);
    return n > 0 && n < static_cast<int>(sizeof store->filePath);
}

// Loops because WriteFile may write fewer bytes than asked. A call that writes nothing counts as
// failure, so the loop cannot spin forever.
bool WriteWhole(HANDLE file, const uint8_t* data, long length) {
    while (length > 0) {
        DWORD put = 0;
        if (!WriteFile(file, data, static_cast<DWORD>(length), &put, nullptr) || put == 0) {
            return false;
        }
        data += put;
        length -= static_cast<long>(put);
    }
    return true;
}
}  // namespace

const char* OpenBoardStore(BoardStore* store, const char* directory) {
    DWORD attributes = GetFileAttributesA(directory);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return "not a directory";
    }
    // With MAX_PATH at 260, the n + 16 test below admits directories of at most 243 characters.
    // That leaves room for the separator and the temporary's name in the ANSI path calls.
    int n = std::snprintf(store->directory, sizeof store->directory, "%s", directory);
    // Room for "/", a board name and the temporary's name.
    if (n < 0 || n + 32 >= static_cast<int>(sizeof store->directory) || n + 16 >= MAX_PATH) {
        return "path too long";
    }
    return nullptr;
}

// LOAD_MISSING is returned only for ERROR_FILE_NOT_FOUND. Any other open error, such as a missing
// directory, gives LOAD_FAILED.
long LoadBoardFile(BoardStore* store, int index, uint8_t* buffer, long capacity) {
    if (!MakeFilePath(store, index)) {
        return LOAD_FAILED;
    }
    HANDLE file = CreateFileA(store->filePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? LOAD_MISSING : LOAD_FAILED;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return LOAD_FAILED;
    }
    // As on POSIX, a file exactly `capacity` bytes long still loads; only a larger one is refused
    // up front.
    if (size.QuadPart > capacity) {
        CloseHandle(file);
        return LOAD_TOO_LARGE;
    }
    long length = 0;
    // `want` is the room left in the buffer. The loop ends when the buffer is full or ReadFile
    // reports end of file by returning zero bytes.
    for (;;) {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(capacity - length);
        if (want == 0) {
            break;
        }
        if (!ReadFile(file, buffer + length, want, &got, nullptr)) {
            CloseHandle(file);
            return LOAD_FAILED;
        }
        if (got == 0) {
            break;
        }
        length += static_cast<long>(got);
    }
    // Grown past the limit since the size was read: refuse rather than
    // serve a cut file.
    uint8_t probe;
    DWORD more = 0;
    // `more` counts what the one-byte probe got, so only a byte actually read past a full buffer
    // refuses the file.
    if (length == capacity) {
        ReadFile(file, &probe, 1, &more, nullptr);
    }
    CloseHandle(file);
    return more > 0 ? LOAD_TOO_LARGE : length;
}

bool StoreBoardFile(BoardStore* store, int index, const uint8_t* data, long length, char* why, int whyCapacity) {
    size_t room = static_cast<size_t>(whyCapacity);
    if (!MakeFilePath(store, index)) {
        std::snprintf(why, room, "storing %s: path too long", BOARD_FILE_NAMES[index]);
        return false;
    }
    // With 0 as the unique number, GetTempFileNameA picks a free name in the store directory and
    // creates the file there. The CreateFileA call below then truncates and reopens it.
    if (GetTempFileNameA(store->directory, "brd", 0, store->temporaryPath) == 0) {
        std::snprintf(why, room, "%s: no temporary file: Windows error %lu", store->directory,
                      static_cast<unsigned long>(GetLastError()));
        return false;
    }
    // A share mode of 0 keeps any other opener out of the temporary while it is being written.
    HANDLE file =
        CreateFileA(store->temporaryPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // FlushFileBuffers puts the data on disk before the move, so the replaced file is never half
    // written.
    bool written = file != INVALID_HANDLE_VALUE && WriteWhole(file, data, length) && FlushFileBuffers(file);
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) {
        written = false;
    }
    // MOVEFILE_REPLACE_EXISTING lets the move replace the old file, and MOVEFILE_WRITE_THROUGH
    // returns only once the move is on disk. On failure the old file is unchanged and the
    // temporary is deleted.
    if (!written ||
        !MoveFileExA(store->temporaryPath, store->filePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::snprintf(why, room, "storing %s: Windows error %lu", store->filePath,
                      static_cast<unsigned long>(GetLastError()));
        DeleteFileA(store->temporaryPath);
        return false;
    }
    return true;
}
