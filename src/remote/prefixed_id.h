#pragma once

// Ids and tokens of Remote Access: a prefix, "-", and 24 random bytes of the system's
// cryptographic source as unpadded URL-safe base64 (always 32 characters).

#include "platform/result.h"

#include <string>
#include <string_view>

namespace mirrowvale::remote {

Result<std::string> new_prefixed_id(std::string_view prefix);

} // namespace mirrowvale::remote
