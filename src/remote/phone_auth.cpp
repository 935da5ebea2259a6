#include "remote/phone_auth.h"

#include <openssl/crypto.h>

namespace mirrowvale::remote {

std::string header_text(const std::optional<std::string>& value) {
    if (!value)
        return {};
    for (const char c : *value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E))
            return {};
    }
    return *value;
}

// The lengths are public (a token always has the same length); only the bytes are
// compared in constant time, so a refusal's timing tells nothing about a near guess.
bool same_secret(std::string_view given, std::string_view expected) {
    return given.size() == expected.size() &&
           CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

bool has_pairing_token(const PhoneHeaders& headers, const RemoteRouteState& state) {
    if (!same_secret(header_text(headers.authorization), "Bearer " + state.pairing_token))
        return false;
    std::lock_guard lock(state.shared->mutex);
    return !state.shared->stopped;
}

bool is_authorized_companion(const PhoneHeaders& headers, const RemoteRouteState& state) {
    if (!has_pairing_token(headers, state))
        return false;
    const std::string device = header_text(headers.device);
    std::lock_guard lock(state.shared->mutex);
    return state.shared->paired_device && same_secret(device, *state.shared->paired_device);
}

} // namespace mirrowvale::remote
