// SHA-256 through libgcrypt: of the image parts, over the same constant data
// that is built into the tools, and of any bytes (a record's line, for its id).
#include "image_identity.h"

#include <gcrypt.h>

#include "image_part.h"

std::string Sha256Hex(const void* bytes, size_t size) {
    GetImageIdentity();  // the hash library, started once
    unsigned char digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, bytes, size);
    static const char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text.push_back(HEX[byte >> 4]);
        text.push_back(HEX[byte & 15]);
    }
    return text;
}

const ImageIdentity& GetImageIdentity() {
    static ImageIdentity identity;
    static bool done = false;
    if (!done) {
        done = true;
        if (gcry_check_version(GCRYPT_VERSION) != nullptr) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
            identity.part1Sha256 = Sha256Hex(IMAGE_PART1.bytes, static_cast<size_t>(IMAGE_PART1.size));
            identity.part2Sha256 = Sha256Hex(IMAGE_PART2.bytes, static_cast<size_t>(IMAGE_PART2.size));
        }
    }
    return identity;
}
