// Test helper: hands an address to the opener, `launch` (launch_url) or `open` (open_url),
// and prints "opened" or the failure. GIO reads the desktop's folders once per process,
// so each desktop a test sets up gets a process of its own. With a limit, the helper starts
// like the app started with that soft descriptor limit: it sets it, then raises its own as
// the app does at start.
//
//   open-url-child launch|open ADDRESS [STARTED_WITH_LIMIT]

#include "platform/descriptor_limit.h"
#include "platform/opener.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4)
        return 2;
    using namespace mirrowvale::platform;
    if (argc == 4) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 3;
        limit.rlim_cur = std::strtoul(argv[3], nullptr, 10);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 3;
        raise_descriptor_limit();
    }
    auto result = std::string_view(argv[1]) == "launch" ? launch_url(argv[2]) : open_url(argv[2]);
    std::printf("%s\n", result ? "opened" : result.error().message.c_str());
    std::fflush(stdout);
    // A launch still waiting on the system is abandoned here, as the app abandons it when
    // it ends; exit handlers would run beside it.
    std::_Exit(0);
}
