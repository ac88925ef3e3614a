// The identity of the glyph image the tools carry: the SHA-256 of each part,
// as lower-case hex, for the record of which board got which image.
#pragma once

#include <cstddef>
#include <string>

struct ImageIdentity {
    std::string part1Sha256;
    std::string part2Sha256;
};

// Computed once; empty texts when the hash library cannot be started.
const ImageIdentity& GetImageIdentity();
// SHA-256 of `size` bytes as lower-case hex. The library
// is started on first use.
std::string Sha256Hex(const void* bytes, size_t size);
