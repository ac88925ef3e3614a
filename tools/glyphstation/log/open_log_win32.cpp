// The open log on Windows: opened with every share mode, FILE_SHARE_DELETE
// included, so that the file may be renamed or removed while the sender
// still reads it, as on POSIX.
#include "open_log.h"

#include <windows.h>

bool OpenLog::Open(const std::string& path, std::string* error) {
    Close();
    // Without FILE_SHARE_DELETE the file could not be renamed or removed while open; OPEN_EXISTING
    // refuses to create a missing file.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        *error = path + (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ": No such file or directory"
                         : code == ERROR_ACCESS_DENIED ? ": access denied (a folder?)"
                                                       : ": cannot be opened (error " + std::to_string(code) + ")");
        return false;
    }
    // Pipes, consoles and other devices open too, but report a type other than FILE_TYPE_DISK.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        *error = path + ": not a file";
        CloseHandle(file);
        return false;
    }
    // INVALID_HANDLE_VALUE is the handle -1, already turned away, so handle_ of -1 can only mean
    // no file is open.
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

void OpenLog::Close() {
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = -1;
    }
}

FileMark OpenLog::Mark() const {
    FileMark mark;
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle_ != -1 && GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &info)) {
        mark.present = true;
        mark.volume = info.dwVolumeSerialNumber;
        // Both the file index and the size come in two 32-bit halves: a high half of 1 and a low
        // half of 2 give 0x100000002.
        mark.file = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        mark.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    return mark;
}

long long OpenLog::ReadAt(long long offset, char* buffer, size_t size) const {
    if (handle_ == -1) {
        return -1;
    }
    OVERLAPPED at{};
    // OVERLAPPED carries the 64-bit offset as its low and high halves; on a handle opened without
    // FILE_FLAG_OVERLAPPED the read still waits, at that offset.
    at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD got = 0;
    // ReadFile counts in a DWORD, so a larger request is cut to 0x40000000 bytes and the caller
    // gets a short count.
    DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, &at)) {
        // A read starting at or past the end fails with ERROR_HANDLE_EOF; it is returned as 0, as
        // pread returns at the end.
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}
