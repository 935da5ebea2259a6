/*
 * Works out folders from the environment, the user database and /proc. Nothing here creates a
 * folder or checks that it exists.
 */
#include "platform/paths.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace mirrowvale::platform {

Result<std::filesystem::path> local_app_data_dir() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && data_home[0] == '/')
        return std::filesystem::path(data_home);
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME gives way to the user database, whose answer must pass the
    // same test below.
    if (!home || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/')
        return Error{"unknown path"};
    return std::filesystem::path(home) / ".local" / "share";
}

Result<std::filesystem::path> executable_path() {
    std::error_code error;
    // The kernel's link names the real file, even when the program was started through a symlink.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Error{os_error_text(error.value())};
    return path;
}

Result<std::filesystem::path> resource_dir() {
    return TRY(executable_path()).parent_path();
}

} // namespace mirrowvale::platform
