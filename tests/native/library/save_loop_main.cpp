// Test helper: saves library snapshots in an endless loop from a given round on, printing
// each finished round, until it is killed. The crash test kills it at random moments.

#include "library/library_store.h"
#include "support/library_snapshots.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    int round = argc > 1 ? std::atoi(argv[1]) : 0;
    const mirrowvale::platform::AppHandle app;
    for (;; ++round) {
        auto saved = mirrowvale::library::save_app_data(app, mirrowvale::testing::make_snapshot(round));
        if (!saved) {
            std::fprintf(stderr, "%s\n", saved.error().message.c_str());
            return 1;
        }
        std::printf("%d\n", round);
        std::fflush(stdout);
    }
}
