// A save killed at any moment must leave the previous complete library or the new one.

#include "library/library_store.h"
#include "support/child_process.h"
#include "support/library_snapshots.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace mirrowvale;
using namespace std::chrono_literals;

namespace {

// A child process saves numbered rounds without end and reports each one after its save has
// returned. The file found after a kill must therefore hold the last reported round or the one
// after it, whole.
TEST(LibrarySaveCrash, killed_saves_leave_a_complete_snapshot) {
    mirrowvale::testing::TempFolder data_home;
    mirrowvale::testing::ScopedEnv xdg("XDG_DATA_HOME", data_home.path().string());
    const platform::AppHandle app;
    // The seed is fixed, so each run of the test draws the same delays; where a delay lands within
    // a save still depends on timing.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> delay_us(0, 40000);

    constexpr int kRounds = 50;
    int next_round = 0;
    int renamed_but_not_reported = 0;
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i));
        mirrowvale::testing::ChildProcess saver(MIRROWVALE_SAVE_LOOP, {std::to_string(next_round)},
                                                {"XDG_DATA_HOME=" + data_home.path().string()});
        // Once the first save of this child has finished, the kill lands somewhere in a later one.
        auto first = saver.read_line(30s);
        ASSERT_TRUE(first) << "the saver never finished a save";
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        saver.kill_now();
        int status = saver.wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended on its own: " << status;

        int last_finished = std::stoi(*first);
        // Rounds reported before the kill can still wait in the pipe, so they are read after the
        // child's death; the last one is the newest save known to be finished.
        while (auto line = saver.read_line(100ms))
            last_finished = std::stoi(*line);
        // After a last report of 7 the file holds round 7 or 8, so the next child starts at 9 and
        // no two children write the same round.
        next_round = last_finished + 2;

        auto loaded = library::load_app_data(app);
        ASSERT_TRUE(loaded) << loaded.error().message;
        ASSERT_TRUE(loaded->exists);
        ASSERT_FALSE(loaded->data.characters.empty());
        int round = loaded->data.characters[0]["round"].get<int>();
        EXPECT_TRUE(round == last_finished || round == last_finished + 1)
            << round << " after " << last_finished;
        // A matching round number alone would not show a mixed file, so the whole library is
        // compared with the snapshot built again from that number.
        EXPECT_TRUE(
            mirrowvale::testing::same_library(loaded->data, mirrowvale::testing::make_snapshot(round)))
            << "round " << round;
        if (round == last_finished + 1)
            ++renamed_but_not_reported;
    }
    RecordProperty("kills_after_rename_before_report", renamed_but_not_reported);
}

} // namespace
