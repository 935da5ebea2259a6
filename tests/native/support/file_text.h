#pragma once

// Whole files in tests: read as the bytes they hold, written with the folders on the way,
// and the permission bits they end up with.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mirrowvale::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The permission bits of the file a path leads to.
inline std::filesystem::perms mode_of(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions();
}

inline constexpr auto kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
inline constexpr auto kGroupReads = kOwnerOnly | std::filesystem::perms::group_read;

} // namespace mirrowvale::testing
