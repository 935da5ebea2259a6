#pragma once

// Plain file operations with the system's error text ("No such file or directory (os
// error 2)") as the message, so callers can put it behind their own sentence.

#include "platform/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace mirrowvale::platform {

std::string os_error_text(int error_number);

enum class PathState { Present, Missing };

// Present or Missing when the system says so; any other failure to read the path's
// metadata (access denied, I/O error) is an error, never taken for "missing".
Result<PathState> probe_path(const std::filesystem::path& path);

Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the folder with every missing parent; an existing folder is fine.
Result<void> create_folders(const std::filesystem::path& path);

// Creates or truncates the file, writes every byte and flushes it to stable storage
// before closing, so a later rename can't expose a file whose data is still in flight.
Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes);

Result<void> remove_file(const std::filesystem::path& path);

} // namespace mirrowvale::platform
