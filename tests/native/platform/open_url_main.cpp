// Test helper: hands an address to the opener, `launch` (launch_url) or `open` (open_url),
// and prints "opened" or the failure. GIO reads the desktop's folders once per process,
// so each desktop a test sets up gets a process of its own.
//
//   open-url-child launch|open ADDRESS

#include "platform/opener.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    using namespace mirrowvale::platform;
    auto result = std::string_view(argv[1]) == "launch" ? launch_url(argv[2]) : open_url(argv[2]);
    std::printf("%s\n", result ? "opened" : result.error().message.c_str());
    std::fflush(stdout);
    // A launch still waiting on the system is abandoned here, as the app abandons it when
    // it ends; exit handlers would run beside it.
    std::_Exit(0);
}
