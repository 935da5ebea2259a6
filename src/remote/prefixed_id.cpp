#include "remote/prefixed_id.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace mirrowvale::remote {

namespace {

constexpr int kRandomBytes = 24;
// 24 bytes are exactly 32 base64 characters, so there is never any "=" fill to drop.
constexpr int kEncodedLength = 4 * kRandomBytes / 3;

} // namespace

Result<std::string> new_prefixed_id(std::string_view prefix) {
    unsigned char bytes[kRandomBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return Error{"Mirrowvale found no random bytes for a Remote Access id."};
    unsigned char encoded[kEncodedLength + 1];
    EVP_EncodeBlock(encoded, bytes, sizeof bytes);
    std::string id(prefix);
    id += '-';
    for (int i = 0; i < kEncodedLength; ++i) {
        const char c = static_cast<char>(encoded[i]);
        id += c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return id;
}

} // namespace mirrowvale::remote
