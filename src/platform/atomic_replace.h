#pragma once

#include "platform/result.h"

#include <filesystem>

namespace mirrowvale::platform {

// Moves `from` over `to` in one step: a reader sees the old file or the new one, never
// a mix, and a reader that already has the old file open keeps reading it. The folder is
// flushed afterwards so the rename itself survives a power cut.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace mirrowvale::platform
