// Record files on Windows: appended with FILE_APPEND_DATA and flushed to the
// disk, replaced through a moved copy.
#include <windows.h>

#include <string>

#include "files.h"

namespace {
bool MarkOfHandle(HANDLE file, FileMark* mark) {
    BY_HANDLE_FILE_INFORMATION info{};
    mark->present = true;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
        return false;  // a device: there, with no identity or length to follow
    }
    mark->volume = info.dwVolumeSerialNumber;
    mark->file = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    mark->size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}
}  // namespace

FileMark MarkOfFile(const std::string& path) {
    FileMark mark;
    // No access asked: only the file's facts are read, whoever holds it.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        MarkOfHandle(file, &mark);
        CloseHandle(file);
    }
    return mark;
}

bool AppendWhole(const std::string& path, const std::string& bytes, FileMark* after, std::string* error) {
    // Write access besides appending, so that a record that went in only in
    // part can be cut back off; read access to see how the file ends, where
    // the file allows it.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_READ, share, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool readable = file != INVALID_HANDLE_VALUE;
    if (!readable && GetLastError() == ERROR_ACCESS_DENIED) {
        file = CreateFileA(path.c_str(), FILE_APPEND_DATA | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        *error = path + ": cannot open (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    LARGE_INTEGER before{};
    bool disk = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &before);
    // A last line without its end would swallow the start of these bytes:
    // it gets its end first, in the same write.
    std::string whole;
    if (disk && readable && before.QuadPart > 0) {
        LARGE_INTEGER lastByte{};
        lastByte.QuadPart = before.QuadPart - 1;
        char last = '\n';
        DWORD got = 0;
        if (SetFilePointerEx(file, lastByte, nullptr, FILE_BEGIN) && ReadFile(file, &last, 1, &got, nullptr) &&
            got == 1 && last != '\n') {
            whole = "\n";
        }
    }
    whole += bytes;
    DWORD written = 0;
    bool ok = whole.empty() || (SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_END) &&
                                WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr) &&
                                written == whole.size() && (!disk || FlushFileBuffers(file)));
    if (!ok) {
        *error = path + ": cannot write (error " + std::to_string(GetLastError()) + ")";
        if (disk && !(SetFilePointerEx(file, before, nullptr, FILE_BEGIN) && SetEndOfFile(file))) {
            *error += " (and the part written could not be cut off)";
        }
    }
    if (ok) {
        MarkOfHandle(file, after);
    }
    CloseHandle(file);
    return ok;
}

bool ReplaceFileWhole(const std::string& path, const std::string& bytes, std::string* error) {
    std::string temporary = path + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = temporary + ": cannot open (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    DWORD failure = GetLastError();
    CloseHandle(file);
    if (!ok || !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = path + ": cannot write (error " + std::to_string(ok ? GetLastError() : failure) + ")";
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}
