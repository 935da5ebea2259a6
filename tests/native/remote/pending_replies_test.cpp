#include "remote/pending_replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace mirrowvale::remote;

namespace {

// Records what each entry received: nothing yet, an answer, or an unanswered end.
template <typename Outcome> struct Received {
    std::vector<std::optional<Outcome>> calls;
    typename PendingReplies<Outcome>::Deliver deliver() {
        return [this](std::optional<Outcome> outcome) { calls.push_back(std::move(outcome)); };
    }
};

TEST(PendingReplies, answer_reaches_only_its_own_entry_once) {
    PendingReplies<std::string> table;
    Received<std::string> first, second;
    table.open("chat-1", first.deliver());
    table.open("chat-2", second.deliver());
    EXPECT_TRUE(table.answer("chat-2", "second reply"));
    EXPECT_FALSE(table.answer("chat-2", "again"));
    ASSERT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(second.calls[0], "second reply");
    EXPECT_TRUE(first.calls.empty());
    EXPECT_TRUE(table.is_waiting("chat-1"));
    EXPECT_FALSE(table.is_waiting("chat-2"));
}

TEST(PendingReplies, ids_are_compared_exactly) {
    PendingReplies<bool> table;
    Received<bool> waiting;
    table.open("pair-Ab", waiting.deliver());
    for (const char* other : {"pair-ab", "pair-Ab ", " pair-Ab", "pair-A", ""}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(table.answer(other, true));
        EXPECT_FALSE(table.claim(other));
        EXPECT_FALSE(table.withdraw(other));
    }
    EXPECT_TRUE(table.is_waiting("pair-Ab"));
    EXPECT_TRUE(waiting.calls.empty());
}

TEST(PendingReplies, withdrawn_entry_takes_no_late_answer) {
    PendingReplies<bool> table;
    Received<bool> timed_out;
    table.open("pair-1", timed_out.deliver());
    auto deliver = table.withdraw("pair-1");
    ASSERT_TRUE(deliver);
    (*deliver)(std::nullopt);
    EXPECT_FALSE(table.answer("pair-1", true));
    EXPECT_FALSE(table.claim("pair-1"));
    ASSERT_EQ(timed_out.calls.size(), 1u);
    EXPECT_EQ(timed_out.calls[0], std::nullopt);
    EXPECT_EQ(table.waiting_count(), 0u);
}

// The page claims a request before it applies it: from then on the time-out cannot end
// it, and only the page's answer does.
TEST(PendingReplies, claimed_entry_outlasts_its_time_out_and_takes_the_answer) {
    PendingReplies<bool> table;
    Received<bool> claimed;
    table.open("mutation-1", claimed.deliver());
    EXPECT_TRUE(table.claim("mutation-1"));
    EXPECT_FALSE(table.claim("mutation-1")) << "a request is claimed once";
    EXPECT_FALSE(table.withdraw("mutation-1")) << "the time-out must not end a claimed request";
    EXPECT_TRUE(claimed.calls.empty());
    EXPECT_TRUE(table.answer("mutation-1", true));
    ASSERT_EQ(claimed.calls.size(), 1u);
    EXPECT_EQ(claimed.calls[0], true);
}

TEST(PendingReplies, reopened_id_ends_the_older_entry_as_unanswered) {
    PendingReplies<bool> table;
    Received<bool> older, newer;
    table.open("pair-1", older.deliver());
    table.open("pair-1", newer.deliver());
    ASSERT_EQ(older.calls.size(), 1u);
    EXPECT_EQ(older.calls[0], std::nullopt);
    EXPECT_TRUE(table.answer("pair-1", true));
    ASSERT_EQ(newer.calls.size(), 1u);
    EXPECT_EQ(newer.calls[0], true);
}

// An answer is handed over outside the table's lock, so what receives it may use the
// table again (a route that opens its next request at once) without a deadlock.
TEST(PendingReplies, receiver_may_use_the_table_again) {
    PendingReplies<bool> table;
    Received<bool> next;
    table.open("pair-1", [&](std::optional<bool>) { table.open("pair-2", next.deliver()); });
    EXPECT_TRUE(table.answer("pair-1", true));
    EXPECT_TRUE(table.is_waiting("pair-2"));
}

} // namespace
