#include "platform/instance_lock.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace mirrowvale::platform {

Result<std::optional<InstanceLock>> InstanceLock::take(const std::filesystem::path& folder) {
    TRY(create_folders(folder));
    // flock, not fcntl: a POSIX record lock is dropped when the process closes ANY descriptor
    // of the file, while this one belongs to the one open file and ends only with it.
    // O_CLOEXEC keeps the descriptor out of every program the app starts.
    const auto path = folder / kInstanceLockFileName;
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
    if (file.get() < 0)
        return Error{os_error_text(errno)};
    for (;;) {
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
            return std::optional<InstanceLock>(InstanceLock(std::move(file)));
        if (errno == EWOULDBLOCK)
            return std::optional<InstanceLock>();
        if (errno != EINTR)
            return Error{os_error_text(errno)};
    }
}

} // namespace mirrowvale::platform
