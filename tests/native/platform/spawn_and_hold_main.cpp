// Test helper: starts `sleep 600` as its child, prints the child's pid and waits to be
// killed. The test kills this helper and expects the child to die with it.

#include "platform/process.h"

#include <cstdio>
#include <unistd.h>

int main() {
    auto child = mirrowvale::platform::ChildProcess::spawn({"/bin/sleep", {"600"}, {}});
    if (!child) {
        std::fprintf(stderr, "%s\n", child.error().message.c_str());
        return 1;
    }
    std::printf("%d\n", static_cast<int>(child->pid()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
