// An 8-bit gray picture written as a PNG file: libpng on POSIX
// (png_file_posix.cpp), the Windows Imaging Component on Windows
// (png_file_win32.cpp).
#pragma once

#include <cstdint>

// Writes width x height gray pixels, row after row, with a title; prints why
// on standard error and returns false when it cannot.
bool WriteGrayPng(const char* path, int width, int height, const uint8_t* gray, const char* title);
