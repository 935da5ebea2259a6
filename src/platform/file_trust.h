#pragma once

// Whether a file is the user's own to run or read: one that another user of the computer
// put there, or can still change, could make the program act for them with the user's rights.

#include "platform/result.h"

#include <filesystem>

namespace mirrowvale::platform {

enum class FileTrust {
    // Owned by the user running the program or by the system's administrator, and
    // writable by no one else.
    Trusted,
    // Nothing at the path (a dangling link included): there is nothing to run or read.
    Missing,
    BelongsToAnotherUser,
    ChangeableByOthers,
};

// Judges the file a path finally names: symbolic links are followed at every level, so a
// link is exactly as trusted as its target. The link's own owner and mode do not count:
// no one can change where an existing link leads, only replace the link, which takes the
// right to change the folder that holds it. The folders above the file are not judged.
// Fails with the system's error text when the file's owner and mode cannot be read.
Result<FileTrust> file_trust(const std::filesystem::path& path);

} // namespace mirrowvale::platform
