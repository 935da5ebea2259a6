// Test helper: takes the instance lock of the folder it is given and listens on the folder's
// present channel, as a running app does; prints "held", then "presented N" for the Nth
// request to present, until killed. Prints "refused" and exits 3 when another process holds
// the lock.
//   hold-instance FOLDER

#include "platform/instance_lock.h"
#include "platform/present_channel.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

using namespace mirrowvale;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hold-instance FOLDER\n");
        return 2;
    }
    auto lock = platform::InstanceLock::take(argv[1]);
    if (!lock) {
        std::fprintf(stderr, "%s\n", lock.error().message.c_str());
        return 1;
    }
    if (!*lock) {
        std::printf("refused\n");
        return 3;
    }
    std::atomic<int> presented{0};
    auto listener = platform::PresentListener::start(argv[1], [&presented] {
        std::printf("presented %d\n", ++presented);
        std::fflush(stdout);
    });
    if (!listener) {
        std::fprintf(stderr, "%s\n", listener.error().message.c_str());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
