// Test helper: prints each descriptor it was started with, one "number target" a line,
// leaving out the one it reads the list through. The process test expects the standard
// streams alone.

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <string>
#include <unistd.h>

int main() {
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing) {
        std::perror("/proc/self/fd");
        return 1;
    }
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        (void)::readlink(link.c_str(), target, sizeof target - 1);
        std::printf("%s %s\n", entry->d_name, target);
    }
    ::closedir(listing);
    return 0;
}
