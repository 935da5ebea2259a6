#include "remote/phone_page_policy.h"

#include <openssl/evp.h>

#include <array>

namespace mirrowvale::remote {

namespace {

// The text between an element's opening and closing tag, exactly as the browser hashes it.
Result<std::string_view> inline_text(std::string_view document, std::string_view open, std::string_view close) {
    const auto start = document.find(open);
    if (start == std::string_view::npos)
        return Error{"the phone page has no " + std::string(open) + " element"};
    const auto begin = start + open.size();
    const auto end = document.find(close, begin);
    if (end == std::string_view::npos)
        return Error{"the phone page's " + std::string(open) + " element is not closed"};
    return document.substr(begin, end - begin);
}

} // namespace

Result<std::string> sha256_base64(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) != 1)
        return Error{"the phone page's hash could not be computed"};
    // Base64 turns every 3 bytes into 4 characters, with "=" filling the last group; the
    // encoder also writes a closing zero.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> encoded{};
    const int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest_size));
    return std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<size_t>(length));
}

Result<std::string> phone_page_policy(std::string_view document) {
    auto script = TRY(inline_text(document, "<script>", "</script>"));
    auto style = TRY(inline_text(document, "<style>", "</style>"));
    auto script_hash = TRY(sha256_base64(script));
    auto style_hash = TRY(sha256_base64(style));
    return "default-src 'none'; "
           "script-src 'sha256-" + script_hash + "'; "
           "style-src 'sha256-" + style_hash + "'; "
           // Character pictures are data: addresses; the logo comes from the desktop.
           "img-src 'self' data:; "
           "connect-src 'self'; "
           "base-uri 'none'; "
           "form-action 'none'; "
           "frame-ancestors 'none'";
}

} // namespace mirrowvale::remote
