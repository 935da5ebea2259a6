#include "exchange/export_writer.h"

#include "platform/atomic_replace.h"
#include "platform/files.h"
#include "json/utf8.h"

#include <cstdio>
#include <filesystem>
#include <random>

namespace mirrowvale::exchange {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoFolder = "Mirrowvale does not have an export folder selected.";
constexpr std::string_view kFolderNotFound =
    "Mirrowvale could not find the selected export folder. Choose a new "
    "export folder or reset to the normal download behavior.";
constexpr std::string_view kNotAFolder = "Mirrowvale's selected export path is not a folder.";
constexpr std::string_view kUnsafeName = "Mirrowvale could not prepare a safe export filename.";
constexpr std::string_view kUnsafePath = "Mirrowvale could not prepare a safe export path.";
constexpr std::string_view kWriteFailed = "Mirrowvale could not write the exported file: ";

// A new export can be read by everyone who can see the folder, like a downloaded file.
constexpr auto kNewFileMode =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// A NUL byte ends a path where the system reads it, so the rest would silently name
// another file; such a text names nothing that can be written.
bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

Result<void> check_folder(std::string_view folder) {
    if (has_nul(folder))
        return Error{std::string(kFolderNotFound)};
    std::error_code error;
    const auto status = fs::status(fs::path(folder), error);
    if (error || !fs::exists(status))
        return Error{std::string(kFolderNotFound)};
    if (!fs::is_directory(status))
        return Error{std::string(kNotAFolder)};
    return {};
}

// Only the names that mean the folder itself or its parent are refused; a name with several
// full stops in a row ("Mr. ...json") is an ordinary file name. On Windows, the branch that
// checks names would also refuse the reserved device names here (CON, PRN, AUX, NUL, COM1 to
// COM9 and LPT1 to LPT9, with or without an extension); other systems have no such names.
bool is_safe_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of("/\\") == std::string_view::npos && !has_nul(name);
}

// Compares the parts of two paths, so that a doubled or trailing separator makes no difference.
bool same_components(const fs::path& a, const fs::path& b) {
    auto next_part = [](fs::path::const_iterator part, fs::path::const_iterator end) {
        while (part != end && part->empty())
            ++part;
        return part;
    };
    auto left = next_part(a.begin(), a.end());
    auto right = next_part(b.begin(), b.end());
    while (left != a.end() && right != b.end()) {
        if (*left != *right)
            return false;
        left = next_part(++left, a.end());
        right = next_part(++right, b.end());
    }
    return left == a.end() && right == b.end();
}

// A name of its own for every export, so two exports never share a temporary file and no
// file that is already there is ever opened. It does not grow with the export's name, so a
// name close to the system's length limit still leaves room for it.
fs::path temporary_path(const fs::path& folder) {
    std::random_device random;
    const unsigned long long token = (static_cast<unsigned long long>(random()) << 32) | random();
    char name[64];
    std::snprintf(name, sizeof name, ".mirrowvale-export-%016llx.tmp", token);
    return folder / name;
}

// The replaced file keeps the permissions the user gave it; a link of that name does not
// pass on those of its target.
fs::perms mode_for(const fs::path& target) {
    std::error_code error;
    const auto status = fs::symlink_status(target, error);
    if (error || !fs::is_regular_file(status))
        return kNewFileMode;
    return status.permissions() & fs::perms::all;
}

Result<void> write_whole(const fs::path& folder, const fs::path& target, std::string_view contents) {
    const auto temporary = temporary_path(folder);
    // Created exclusively, so a link that appeared under the temporary name is never
    // followed; a failed write removes the temporary file itself.
    TRY(platform::write_file_durably(temporary, contents, mode_for(target), platform::IfExists::Fail));
    if (auto replaced = platform::replace_file(temporary, target); !replaced) {
        (void)platform::remove_file(temporary);
        return replaced;
    }
    return {};
}

} // namespace

Result<std::string> write_export_file(std::string_view export_folder, std::string_view file_name,
                                      std::string_view contents) {
    const auto folder_text = json::trim_unicode_white_space(export_folder);
    if (folder_text.empty())
        return Error{std::string(kNoFolder)};
    TRY(check_folder(folder_text));

    const auto name = json::trim_unicode_white_space(file_name);
    if (!is_safe_file_name(name))
        return Error{std::string(kUnsafeName)};

    // A name the system reads as a path of its own (on Windows, a drive letter and a colon)
    // would move the file out of the folder; the written file lies directly inside it.
    const fs::path folder(folder_text);
    const fs::path target = folder / fs::path(name);
    if (!same_components(target.parent_path(), folder))
        return Error{std::string(kUnsafePath)};

    if (auto written = write_whole(folder, target, contents); !written)
        return Error{std::string(kWriteFailed) + written.error().message};
    return target.string();
}

} // namespace mirrowvale::exchange
