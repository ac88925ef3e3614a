// The log file held open by the records' sender: read at any offset, and
// still readable after the file was renamed or removed (a log rotated while
// its last records waited), so that what it held is sent before the sender
// turns to the new file. Two backends (open_log_posix.cpp, open_log_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files.h"

class OpenLog {
public:
    OpenLog() = default;
    OpenLog(const OpenLog&) = delete;
    OpenLog& operator=(const OpenLog&) = delete;
    ~OpenLog() { Close(); }

    // Opens the file for reading only; others may go on appending to it,
    // rename it or remove it while it is open. False and *error when it
    // cannot be opened (missing, a folder, not readable).
    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return handle_ != -1; }
    void Close();
    // The open file's identity and length now (not the path's).
    FileMark Mark() const;
    // Up to `size` bytes from `offset`; the count read, 0 at the end, -1 on failure.
    long long ReadAt(long long offset, char* buffer, size_t size) const;

private:
    std::intptr_t handle_ = -1;
};
