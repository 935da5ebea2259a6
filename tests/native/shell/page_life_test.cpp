// What the window keeps of its page's life: the library saves it has received and not yet
// answered, which a close waits for, how far a close has come, and the crashes after which
// it loads the page again.

#include "shell/close_progress.h"
#include "shell/page_crashes.h"
#include "shell/pending_saves.h"

#include <gtest/gtest.h>

#include <optional>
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

// What the window does, step by step, as a close hears from the page and its saves. A move
// either asks the close what to do now (with saves pending or not, at a time after its start)
// or tells it what the page did.
TEST(CloseProgress, the_window_asks_until_the_page_has_asked_for_no_save_since_its_last_answer) {
    using Step = CloseProgress::Step;
    enum class Event { Next, Answer, CantAnswer, Gone };
    struct Move {
        Event event;
        bool pending = false; // Next: saves the window received have not landed
        int second = 0;       // Next: seconds since the close began
        uint64_t count = 0;   // Answer: the saves the page has asked for
        Step expect = Step::Wait;
    };
    auto next = [](Step expect, bool pending = false, int second = 0) {
        return Move{Event::Next, pending, second, 0, expect};
    };
    auto answer = [](uint64_t count) { return Move{Event::Answer, false, 0, count}; };
    const Move cant_answer{Event::CantAnswer};
    const Move gone{Event::Gone};
    struct Case {
        const char* name;
        bool page_frozen;
        std::vector<Move> moves;
        bool owed_answer; // at the end
    };
    const Case cases[] = {
        {"nothing_asked_for_meanwhile",
         false,
         {next(Step::AskPage), next(Step::Wait), answer(4), next(Step::AskPage), answer(4),
          next(Step::StopServices), next(Step::AskPage), answer(4), next(Step::Finish)},
         false},
        {"a_save_asked_for_after_an_answer_is_waited_for",
         false,
         {next(Step::AskPage), answer(4), next(Step::AskPage), answer(5), next(Step::Wait, true),
          next(Step::AskPage), answer(5), next(Step::StopServices), next(Step::AskPage), answer(5),
          next(Step::Finish)},
         false},
        {"a_save_the_services_end_brings_is_waited_for",
         false,
         {next(Step::AskPage), answer(4), next(Step::AskPage), answer(4), next(Step::StopServices),
          next(Step::AskPage), answer(5), next(Step::AskPage), answer(5), next(Step::Finish)},
         false},
        {"saves_the_window_received_are_waited_for",
         false,
         {next(Step::AskPage), answer(1), next(Step::Wait, true, 5), next(Step::Wait, true, 29),
          next(Step::AskPage), answer(1), next(Step::StopServices), next(Step::AskPage), answer(1),
          next(Step::Finish)},
         false},
        {"a_page_that_does_not_answer_holds_the_close_until_the_deadline",
         false,
         {next(Step::AskPage), next(Step::Wait, false, 29), next(Step::Finish, false, 30)},
         true},
        {"saves_that_do_not_land_hold_it_until_the_deadline",
         false,
         {next(Step::AskPage), answer(2), next(Step::Wait, true, 29), next(Step::Finish, true, 30)},
         false},
        {"a_page_without_a_bridge_is_not_asked_again",
         false,
         {next(Step::AskPage), cant_answer, next(Step::StopServices), next(Step::Finish)},
         false},
        {"a_page_that_died_is_not_waited_for_but_its_saves_are",
         false,
         {next(Step::AskPage), gone, next(Step::Wait, true), next(Step::StopServices), next(Step::Finish)},
         false},
        {"a_frozen_page_is_not_asked_again",
         true,
         {next(Step::Wait, false, 29), next(Step::Finish, false, 30)},
         true},
    };
    const auto start = CloseProgress::Clock::time_point() + 1h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloseProgress close(start + 30s, c.page_frozen);
        for (size_t i = 0; i < c.moves.size(); ++i) {
            SCOPED_TRACE("move " + std::to_string(i));
            const Move& move = c.moves[i];
            switch (move.event) {
            case Event::Next:
                EXPECT_EQ(close.next(move.pending, start + std::chrono::seconds(move.second)), move.expect);
                break;
            case Event::Answer:
                close.page_answered(move.count);
                break;
            case Event::CantAnswer:
                close.page_answered(std::nullopt);
                break;
            case Event::Gone:
                close.page_gone();
                break;
            }
        }
        EXPECT_EQ(close.page_owed_answer(), c.owed_answer);
    }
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
