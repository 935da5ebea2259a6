/*
 * Plans the replacement of a file and carries it out by rename. The plan starts as one for a new
 * file and changes only when stat finds a regular file. The temporary file has to be written
 * between the two calls.
 */
#include "platform/atomic_replace.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace mirrowvale::platform {

namespace {

constexpr auto kNewFileMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

} // namespace

Result<Replacement> plan_replacement(const std::filesystem::path& file) {
    auto target = TRY(resolve_links(file));
    auto temporary = target;
    temporary += ".tmp";
    Replacement plan{std::move(target), std::move(temporary), kNewFileMode, false};

    struct stat info;
    if (::stat(plan.target.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return plan;
        return Error{os_error_text(errno)};
    }
    // Anything but a plain file (a folder, say) is left for the rename to refuse.
    if (!S_ISREG(info.st_mode))
        return plan;
    // st_mode also holds the file type; the mask turns 0100644 into 0644.
    plan.mode = static_cast<std::filesystem::perms>(info.st_mode) & std::filesystem::perms::all;
    plan.replaces_existing_file = true;
    return plan;
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return Error{os_error_text(errno)};
    // The rename is already done here, so an error no longer means the old file is in place.
    return flush_folder(to.parent_path());
}

} // namespace mirrowvale::platform
