// Saves and loads called from several threads at once, as the runtime's blocking pool
// calls them.

#include "library/library_store.h"
#include "support/library_fixture.h"
#include "support/library_snapshots.h"

#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

using namespace mirrowvale;
using namespace mirrowvale::testing;
namespace fs = std::filesystem;

namespace {

// Only the first save of a run asks the copy clock for the time, and it asks while it holds
// the save lock, so the thread that asked is the one that saved first.
std::mutex g_asked_lock;
std::vector<std::thread::id> g_asked;

std::chrono::system_clock::time_point clock_that_notes_the_thread() {
    std::lock_guard lock(g_asked_lock);
    g_asked.push_back(std::this_thread::get_id());
    return std::chrono::system_clock::now();
}

TEST_F(LibraryStore, two_saves_started_together_leave_the_later_library_and_no_temporary_file) {
    constexpr int kRounds = 12;
    ASSERT_TRUE(library::load_app_data(app));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A library from an earlier run, so the first save of this run asks the clock.
        write_file(file, "{}");
        {
            std::lock_guard lock(g_asked_lock);
            g_asked.clear();
        }
        library::begin_run_for_testing(&clock_that_notes_the_thread);

        const std::array snapshots{make_snapshot(2 * round, 8, 64 * 1024),
                                   make_snapshot(2 * round + 1, 8, 64 * 1024)};
        std::array<std::thread::id, 2> savers;
        std::array<bool, 2> saved{};
        std::array<std::string, 2> messages;
        std::latch start(2);
        {
            std::array<std::jthread, 2> threads;
            for (size_t i = 0; i < threads.size(); ++i) {
                threads[i] = std::jthread([&, i] {
                    savers[i] = std::this_thread::get_id();
                    start.arrive_and_wait();
                    auto result = library::save_app_data(app, snapshots[i]);
                    saved[i] = static_cast<bool>(result);
                    if (!result)
                        messages[i] = result.error().message;
                });
            }
        }
        ASSERT_TRUE(saved[0]) << messages[0];
        ASSERT_TRUE(saved[1]) << messages[1];

        std::vector<std::thread::id> asked;
        {
            std::lock_guard lock(g_asked_lock);
            asked = g_asked;
        }
        ASSERT_EQ(asked.size(), 1u);
        const size_t later = asked[0] == savers[0] ? 1 : 0;
        ASSERT_EQ(asked[0], savers[1 - later]);

        auto loaded = library::load_app_data(app);
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_TRUE(same_library(loaded->data, snapshots[later]));
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    }
}

TEST_F(LibraryStore, load_during_saves_reads_the_whole_old_or_new_library) {
    constexpr int kSaves = 16;
    // Enough loads to overlap every save many times over; the bound keeps the loop finite.
    constexpr int kMostLoads = 100000;
    const std::array snapshots{make_snapshot(1, 8, 128 * 1024), make_snapshot(2, 8, 128 * 1024)};
    ASSERT_TRUE(library::save_app_data(app, snapshots[0]));

    std::atomic<bool> saving{true};
    std::atomic<int> failed_saves{0};
    int loads = 0;
    {
        std::jthread saver([&] {
            for (int i = 1; i <= kSaves; ++i) {
                if (!library::save_app_data(app, snapshots[i % 2]))
                    ++failed_saves;
            }
            saving = false;
        });
        do {
            ++loads;
            auto loaded = library::load_app_data(app);
            ASSERT_TRUE(loaded) << "load " << loads << ": " << loaded.error().message;
            ASSERT_TRUE(loaded->exists);
            ASSERT_TRUE(same_library(loaded->data, snapshots[0]) || same_library(loaded->data, snapshots[1]))
                << "load " << loads << " read neither library whole";
        } while (saving && loads < kMostLoads);
    }
    EXPECT_EQ(failed_saves, 0);
    auto last = library::load_app_data(app);
    ASSERT_TRUE(last) << last.error().message;
    EXPECT_TRUE(same_library(last->data, snapshots[kSaves % 2]));
    EXPECT_FALSE(fs::exists(temporary));
}

} // namespace
