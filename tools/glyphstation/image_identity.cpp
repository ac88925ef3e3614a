// SHA-256 of the image parts through libgcrypt, over the same constant data
// that is built into the tools.
#include "image_identity.h"

#include <gcrypt.h>

#include "image_part.h"

namespace {
std::string Sha256Hex(const ImagePart& part) {
    unsigned char digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, part.bytes, static_cast<size_t>(part.size));
    static const char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text.push_back(HEX[byte >> 4]);
        text.push_back(HEX[byte & 15]);
    }
    return text;
}
}  // namespace

const ImageIdentity& GetImageIdentity() {
    static ImageIdentity identity;
    static bool done = false;
    if (!done) {
        done = true;
        if (gcry_check_version(GCRYPT_VERSION) != nullptr) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
            identity.part1Sha256 = Sha256Hex(IMAGE_PART1);
            identity.part2Sha256 = Sha256Hex(IMAGE_PART2);
        }
    }
    return identity;
}
