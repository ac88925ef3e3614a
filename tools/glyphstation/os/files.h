// The record files: which file a name leads to, a record appended whole, a
// file's content replaced whole. Two backends (files_posix.cpp,
// files_win32.cpp), picked by the build.
#pragma once

#include <string>

// Which file a name leads to now and how long it is: a record file removed,
// replaced by another file or cut shorter is told by these.
struct FileMark {
    bool present = false;
    unsigned long long volume = 0;  // the device (on Windows: the volume's serial number)
    unsigned long long file = 0;    // the inode (on Windows: the file index)
    unsigned long long size = 0;    // bytes; 0 for a device
};
FileMark MarkOfFile(const std::string& path);

// Appends the bytes to the file with one write and flushes them to the disk,
// so that a record is in the file whole or not at all: a write that fails
// part way (a full disk) is cut back off. A file whose last line has no end
// gets one first, so that the bytes start on a line of their own. False and
// *error on failure; on success *after holds the file as the write left it.
bool AppendWhole(const std::string& path, const std::string& bytes, FileMark* after, std::string* error);

// Replaces the file's content with `bytes` so that a crash leaves either the
// old content or the new, never a mix: written beside it, flushed to the
// disk, then put in its place. False and *error on failure.
bool ReplaceFileWhole(const std::string& path, const std::string& bytes, std::string* error);
