#pragma once

#include "config/app_version.h" // kVersion, from project() in CMakeLists.txt

#include <string_view>

namespace mirrowvale::config {

inline constexpr std::string_view kProductName = "Mirrowvale";
// Names the per-user data folder; a plain word, not a reverse-domain name, so the folder
// stays the same for every version.
inline constexpr std::string_view kAppIdentifier = "Mirrowvale";
// Names the build only; nothing at run time depends on it.
inline constexpr std::string_view kPackageName = "mirrowvaledesktop";

} // namespace mirrowvale::config
