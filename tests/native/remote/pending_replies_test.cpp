#include "remote/pending_replies.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace mirrowvale::remote;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

TEST(PendingReplies, answer_reaches_only_its_own_waiter) {
    PendingReplies<std::string> table;
    auto first = table.open("chat-1");
    auto second = table.open("chat-2");
    std::thread page([&] { EXPECT_TRUE(table.answer("chat-2", "second reply")); });
    EXPECT_EQ(second.wait_for(2s), "second reply");
    page.join();
    EXPECT_EQ(first.wait_for(20ms), std::nullopt);
    EXPECT_TRUE(table.is_waiting("chat-1"));
    EXPECT_FALSE(table.is_waiting("chat-2"));
}

TEST(PendingReplies, answer_given_before_the_wait_is_kept) {
    PendingReplies<bool> table;
    auto waiter = table.open("pair-1");
    ASSERT_TRUE(table.answer("pair-1", true));
    EXPECT_EQ(waiter.wait_for(0ms), true);
}

TEST(PendingReplies, ids_are_compared_exactly) {
    PendingReplies<bool> table;
    auto waiter = table.open("pair-Ab");
    for (const char* other : {"pair-ab", "pair-Ab ", " pair-Ab", "pair-A", ""}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(table.answer(other, true));
    }
    EXPECT_TRUE(table.is_waiting("pair-Ab"));
}

TEST(PendingReplies, late_answer_finds_nothing) {
    PendingReplies<bool> table;
    {
        auto waiter = table.open("pair-1");
        EXPECT_EQ(waiter.wait_for(10ms), std::nullopt);
    }
    EXPECT_FALSE(table.answer("pair-1", true));
    EXPECT_EQ(table.waiting_count(), 0u);
}

TEST(PendingReplies, second_answer_for_one_id_finds_nothing) {
    PendingReplies<bool> table;
    auto waiter = table.open("pair-1");
    EXPECT_TRUE(table.answer("pair-1", false));
    EXPECT_FALSE(table.answer("pair-1", true));
    EXPECT_EQ(waiter.wait_for(0ms), false);
}

TEST(PendingReplies, waiter_leaving_by_an_exception_removes_its_entry) {
    PendingReplies<bool> table;
    EXPECT_THROW(
        {
            auto waiter = table.open("pair-1");
            ASSERT_TRUE(table.is_waiting("pair-1"));
            throw std::runtime_error("connection dropped");
        },
        std::runtime_error);
    EXPECT_FALSE(table.is_waiting("pair-1"));
    EXPECT_FALSE(table.answer("pair-1", true));
}

TEST(PendingReplies, moved_waiter_removes_its_entry_once) {
    PendingReplies<bool> table;
    {
        auto waiter = table.open("pair-1");
        auto moved = std::move(waiter);
        EXPECT_TRUE(table.is_waiting("pair-1"));
    }
    EXPECT_EQ(table.waiting_count(), 0u);
}

TEST(PendingReplies, replaced_sender_ends_the_older_wait_as_unanswered) {
    PendingReplies<bool> table;
    auto older = table.open("pair-1");
    auto newer = table.open("pair-1");
    const auto started = Clock::now();
    EXPECT_EQ(older.wait_for(5s), std::nullopt);
    EXPECT_LT(Clock::now() - started, 1s);
    EXPECT_TRUE(table.answer("pair-1", true));
    EXPECT_EQ(newer.wait_for(0ms), true);
}

TEST(PendingReplies, replaced_waiter_leaving_keeps_the_newer_entry) {
    PendingReplies<bool> table;
    auto newer = [&table] {
        auto older = table.open("pair-1");
        return table.open("pair-1");
    }();
    EXPECT_TRUE(table.is_waiting("pair-1"));
    EXPECT_TRUE(table.answer("pair-1", true));
    EXPECT_EQ(newer.wait_for(0ms), true);
}

TEST(PendingReplies, wait_ends_at_its_limit_without_an_answer) {
    PendingReplies<bool> table;
    auto waiter = table.open("pair-1");
    const auto started = Clock::now();
    EXPECT_EQ(waiter.wait_for(50ms), std::nullopt);
    EXPECT_GE(Clock::now() - started, 50ms);
    EXPECT_TRUE(table.is_waiting("pair-1"));
}

} // namespace
