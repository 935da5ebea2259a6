#include "platform/memory_tuning.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace mirrowvale::platform {

namespace {

// glibc's allocator marks the memory it takes from the system for transparent huge pages;
// the system decides whether it can give them. It also keeps blocks of up to 32 MiB (an
// image data URL of the library, a few hundred kilobytes, among them) in that marked
// memory: by default the first few hundred of them get a mapping of small pages each,
// which every load of a large library then faults in page by page. The environment is the
// only way in.
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kLargePages = "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432";

} // namespace

void prefer_large_memory_pages(char** argv) {
    const char* current = std::getenv(kTunables);
    // A setting the user made, ours included after the restart, is left as it is; this also
    // makes sure the program is started again at most once.
    if (current && std::strstr(current, "glibc.malloc.hugetlb"))
        return;
    const std::string tunables =
        current && *current ? std::string(current) + ":" + kLargePages : std::string(kLargePages);
    if (::setenv(kTunables, tunables.c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Not started again (no /proc, say): go on with the allocator as it is, and don't hand
    // the setting to programs this one starts.
    if (current)
        ::setenv(kTunables, current, 1);
    else
        ::unsetenv(kTunables);
}

void return_free_memory() {
    (void)::malloc_trim(0);
}

} // namespace mirrowvale::platform
