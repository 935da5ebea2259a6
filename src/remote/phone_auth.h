#pragma once

// Whether a phone request comes from the phone this start paired: the pairing token in
// `authorization` and the paired device id in `x-mirrowvale-device`.

#include "remote/route_state.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::remote {

// The first value of each header the routes read, as the HTTP glue found it.
struct PhoneHeaders {
    std::optional<std::string> authorization;
    std::optional<std::string> device;
};

// A header value as text: empty when missing or when it holds a byte other than TAB and
// 0x20-0x7E.
std::string header_text(const std::optional<std::string>& value);

// Byte-for-byte equality whose time does not depend on where the texts differ.
bool same_secret(std::string_view given, std::string_view expected);

// `authorization` is exactly "Bearer " and the pairing token of this start, which has not
// been stopped.
bool has_pairing_token(const PhoneHeaders& headers, const RemoteRouteState& state);

// The pairing token and the paired device both match.
bool is_authorized_companion(const PhoneHeaders& headers, const RemoteRouteState& state);

} // namespace mirrowvale::remote
