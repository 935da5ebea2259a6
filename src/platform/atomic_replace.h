#pragma once

#include "platform/result.h"

#include <filesystem>

namespace mirrowvale::platform {

// How a file is replaced whole: where the new content goes first and which file it lands on.
struct Replacement {
    // The file that really changes: the path itself, or where its symbolic links lead (also
    // when nothing is there yet), so that a link stays a link and its target is updated.
    std::filesystem::path target;
    // Beside the target, the target's name with ".tmp" added, so that the rename never
    // has to cross from one file system to another.
    std::filesystem::path temporary;
    // The mode the new file gets: the existing file's permission bits, so a save never
    // widens or narrows what the user chose; owner read and write only for a new file.
    std::filesystem::perms mode;
    // True when the target is an existing file, whose bytes the replacement overwrites.
    bool replaces_existing_file;
};

// Works out the replacement of `file` without touching anything.
Result<Replacement> plan_replacement(const std::filesystem::path& file);

// Moves `from` over `to` in one step: a reader sees the old file or the new one, never
// a mix, and a reader that already has the old file open keeps reading it. The folder is
// flushed afterwards so the rename itself survives a power cut.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace mirrowvale::platform
