// The identity of the glyph image the tools carry: the SHA-256 of each part,
// as lower-case hex, for the record of which board got which image.
#pragma once

#include <string>

struct ImageIdentity {
    std::string part1Sha256;
    std::string part2Sha256;
};

// Computed once; empty texts when the hash library cannot be started.
const ImageIdentity& GetImageIdentity();
