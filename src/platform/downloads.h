#pragma once

// Saving a download the way a browser does: into the user's download folder, under the
// name the page suggested made safe, never over an existing file, and visible under that
// name only once it is complete. The web view writes the bytes into a temporary file of
// begin_download(); finish_download() gives it its name.

#include "platform/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace mirrowvale::platform {

// The user's download folder: the desktop's own setting (XDG_DOWNLOAD_DIR of
// user-dirs.dirs, which `xdg-user-dir DOWNLOAD` reads), else ~/Downloads. It need not exist.
Result<std::filesystem::path> download_folder();

// A suggested name made safe to create directly inside a folder: no folder separators or
// control characters, no leading dots (hidden files, "..") or surrounding spaces, at most
// kLongestDownloadName bytes with its extension kept; "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);
inline constexpr size_t kLongestDownloadName = 240; // leaves room for " (999)" in 255 bytes

// The name of the n-th copy: " (n)" before the extension ("Ava (1).mirrowvale"); n = 0
// gives the name itself.
std::string numbered_name(std::string_view name, int n);

struct DownloadFile {
    std::filesystem::path folder;
    std::filesystem::path temporary; // a fresh hidden file in the folder
    std::string name;                // the safe name the finished file is to get
};

// Creates the folder when it is missing, and a fresh temporary file inside it, so a folder
// that cannot be written is found before any byte arrives. The message says why.
Result<DownloadFile> begin_download(const std::filesystem::path& folder, std::string_view suggested_name);

// Flushes the finished temporary file and gives it the first free name of name, "name (1)",
// "name (2)", ... without ever replacing a file that appeared meanwhile; the saved path.
Result<std::filesystem::path> finish_download(const DownloadFile& file);

// Removes the temporary file of a download that did not finish.
void abandon_download(const DownloadFile& file);

} // namespace mirrowvale::platform
