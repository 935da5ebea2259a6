#include "platform/atomic_replace.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace mirrowvale::platform {

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return Error{os_error_text(errno)};
    auto folder = to.parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error{os_error_text(errno)};
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (result != 0)
        return Error{os_error_text(error)};
    return {};
}

} // namespace mirrowvale::platform
