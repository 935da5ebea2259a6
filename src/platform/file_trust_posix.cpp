#include "platform/file_trust.h"

#include "platform/files.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace mirrowvale::platform {

Result<FileTrust> file_trust(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        // A part of the path that is a file rather than a folder means nothing is there either.
        if (errno == ENOENT || errno == ENOTDIR)
            return FileTrust::Missing;
        return Error{os_error_text(errno)};
    }
    // The administrator can change every file anyway, so one of root's is as safe as one's own.
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return FileTrust::BelongsToAnotherUser;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return FileTrust::ChangeableByOthers;
    return FileTrust::Trusted;
}

} // namespace mirrowvale::platform
