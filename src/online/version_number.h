#pragma once

// Version numbers as the vendor publishes them: dotted decimal parts, an optional leading
// "v", and a pre-release or build suffix after "-" or "+" that never counts.

#include "platform/result.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace mirrowvale::online {

// At least three parts: "2" reads as 2.0.0, "1.2.3.4" keeps its four.
using VersionNumber = std::vector<std::uint64_t>;

Result<VersionNumber> parse_version_number(std::string_view text);

// Whether `a` is newer than `b`, part by part as numbers; a parse failure of `a`, then of
// `b`, comes back unchanged.
Result<bool> is_newer_version(std::string_view a, std::string_view b);

} // namespace mirrowvale::online
