// Prints how long the native library store takes to save and load a large library
// (about 100 MB: 200 characters with image data URLs and long chats), next to a plain
// write + fsync of the same bytes. Figures only; nothing here passes or fails.

#include "large_library.h"
#include "library/library_store.h"
#include "platform/files.h"
#include "platform/memory_tuning.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace mirrowvale;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int, char** argv) {
    // The store runs with the allocator settings of the app itself.
    platform::prefer_large_memory_pages(argv);
    auto folder = std::filesystem::temp_directory_path() / ("mirrowvale-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    const platform::AppHandle app;

    auto data = bench::make_large_library();
    const double megabytes = static_cast<double>(library::format_library_file(data).size()) / 1e6;
    constexpr int kRuns = 5;
    double save = 0, load = 0, plain = 0;
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        if (auto saved = library::save_app_data(app, data); !saved) {
            std::fprintf(stderr, "%s\n", saved.error().message.c_str());
            return 1;
        }
        save += seconds_since(start);

        start = Clock::now();
        auto loaded = library::load_app_data(app);
        if (!loaded) {
            std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
            return 1;
        }
        load += seconds_since(start);

        // The floor: the same bytes written and flushed with no formatting and no rename.
        auto text = library::format_library_file(data);
        start = Clock::now();
        if (!platform::write_file_durably(folder / "plain.json", text, std::filesystem::perms(0600),
                                          platform::IfExists::Truncate))
            return 1;
        plain += seconds_since(start);
    }
    save /= kRuns;
    load /= kRuns;
    plain /= kRuns;
    std::printf("library size        %.1f MB\n", megabytes);
    std::printf("save (native store) %.3f s  %.0f MB/s\n", save, megabytes / save);
    std::printf("load (native store) %.3f s  %.0f MB/s\n", load, megabytes / load);
    std::printf("plain write + fsync %.3f s  %.0f MB/s\n", plain, megabytes / plain);
    std::printf("save / plain write  %.2f\n", save / plain);
    std::filesystem::remove_all(folder);
    return 0;
}
