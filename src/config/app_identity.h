#pragma once

#include <string_view>

namespace mirrowvale::config {

inline constexpr std::string_view kProductName = "Mirrowvale";
// Names the per-user data folder; a plain word, not a reverse-domain name, so the folder
// stays the same for every version.
inline constexpr std::string_view kAppIdentifier = "Mirrowvale";
inline constexpr std::string_view kVersion = "0.0.9";
// Names the build only; nothing at run time depends on it.
inline constexpr std::string_view kPackageName = "mirrowvaledesktop";

} // namespace mirrowvale::config
