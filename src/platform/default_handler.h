#pragma once

// The platform's half of the opener (opener.h): hands an address to the system's default
// handler as it is, without looking at its scheme, so only the opener calls it, after its
// own check. A failure is the cause alone.

#include "platform/result.h"

#include <string>

namespace mirrowvale::platform {

Result<void> launch_with_default_handler(const std::string& url);

} // namespace mirrowvale::platform
