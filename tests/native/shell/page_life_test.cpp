// What the window keeps of its page's life: the library saves it has received and not yet
// answered, which a close waits for, and the crashes after which it loads the page again.

#include "shell/page_crashes.h"
#include "shell/pending_saves.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace mirrowvale::shell;
using namespace std::chrono_literals;

namespace {

TEST(PendingSaves, a_save_is_pending_until_its_hold_is_let_go_on_any_thread) {
    auto saves = PendingSaves::create();
    EXPECT_TRUE(saves->empty());
    std::vector<PendingSaves::Hold> holds;
    for (int i = 0; i < 8; ++i)
        holds.push_back(saves->hold());
    EXPECT_FALSE(saves->empty());

    // Moving a hold keeps the save pending; letting go twice is letting go once.
    PendingSaves::Hold moved = std::move(holds.back());
    holds.pop_back();
    std::vector<std::thread> threads;
    for (auto& hold : holds)
        threads.emplace_back([hold = std::move(hold)]() mutable { hold.reset(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(saves->empty());
    moved.reset();
    moved.reset();
    EXPECT_TRUE(saves->empty());
}

TEST(PendingSaves, each_pending_save_is_described_with_how_long_ago_it_arrived) {
    auto saves = PendingSaves::create();
    const auto start = PendingSaves::Clock::time_point() + 1h;
    auto first = saves->hold(start);
    auto second = saves->hold(start + 1500ms);
    auto answered = saves->hold(start + 2s);
    answered.reset();
    EXPECT_EQ(saves->describe(start + 31200ms),
              (std::vector<std::string>{"a library save received 31.2 s before",
                                        "a library save received 29.7 s before"}));
}

// A hold outlives the record it belongs to without touching it: the window may go first.
TEST(PendingSaves, a_hold_keeps_its_record) {
    PendingSaves::Hold hold;
    {
        auto saves = PendingSaves::create();
        hold = saves->hold();
    }
    hold.reset();
}

TEST(PageCrashes, the_page_is_loaded_again_unless_it_crashed_three_times_within_a_minute) {
    using Clock = PageCrashes::Clock;
    struct Case {
        const char* name;
        std::vector<int> seconds; // when each crash came
        std::vector<bool> reloads;
    };
    const Case cases[] = {
        {"one_crash", {0}, {true}},
        {"three_quickly", {0, 5, 10}, {true, true, false}},
        {"three_in_just_under_a_minute", {0, 30, 59}, {true, true, false}},
        {"three_over_more_than_a_minute", {0, 30, 60}, {true, true, true}},
        {"a_fourth_soon_after_the_third", {0, 1, 2, 3}, {true, true, false, false}},
        {"spread_out", {0, 45, 90, 135}, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageCrashes crashes;
        std::vector<bool> reloads;
        for (int second : c.seconds)
            reloads.push_back(crashes.note_crash(Clock::time_point() + 1h + std::chrono::seconds(second)));
        EXPECT_EQ(reloads, c.reloads);
    }
}

} // namespace
