// A gray PNG through libpng.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "png_file.h"

bool WriteGrayPng(const char* path, int width, int height, const uint8_t* gray, const char* title) {
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::fprintf(stderr, "glyphview: cannot create %s: %s\n", path, std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        std::fprintf(stderr, "glyphview: libpng initialisation failed\n");
        return false;
    }
    // Each entry points into the caller's buffer, so `gray` must outlive the write; libpng only
    // reads through these pointers despite the const_cast.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[y] = const_cast<png_bytep>(&gray[static_cast<size_t>(y) * width]);
    }
    // Any libpng error from here on jumps back to this branch, which frees libpng's structures and
    // closes the file; it is set before the first call that can fail mid-write.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::fprintf(stderr, "glyphview: writing %s failed\n", path);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text text[1];
    char key[] = "Title";
    // png_text wants writable char pointers, so the key and the title sit in local buffers;
    // text_length leaves out the terminator.
    std::vector<char> value(title, title + std::strlen(title) + 1);
    text[0].compression = PNG_TEXT_COMPRESSION_NONE;
    text[0].key = key;
    text[0].text = value.data();
    text[0].text_length = std::strlen(title);
    png_set_text(png, info, text, 1);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail to reach the file only at close, so its result decides success.
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "glyphview: writing %s failed\n", path);
        return false;
    }
    return true;
}
