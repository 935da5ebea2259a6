#include "platform/files.h"
#include "platform/opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace mirrowvale::platform {

Result<void> open_url(std::string_view url) {
    const std::string address(url);
    if (auto allowed = check_openable_url(address); !allowed)
        return allowed;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    const char* argv[] = {"xdg-open", address.c_str(), nullptr};
    pid_t pid;
    int failed = ::posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return Error{"Mirrowvale could not open " + address + ": " + os_error_text(failed)};
    // xdg-open hands the address on and ends; reap it without holding the caller.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}

} // namespace mirrowvale::platform
