#include "remote/pending_replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace mirrowvale::remote;

namespace {

// Records what each entry received: nothing yet, an answer, or an unanswered end; and
// whether it had been claimed by then.
template <typename Outcome> struct Received {
    std::vector<std::optional<Outcome>> calls;
    std::vector<bool> claimed;
    typename PendingReplies<Outcome>::Deliver deliver() {
        return [this](std::optional<Outcome> outcome, bool was_claimed) {
            calls.push_back(std::move(outcome));
            claimed.push_back(was_claimed);
        };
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
    (*deliver)(std::nullopt, false);
    EXPECT_FALSE(table.answer("pair-1", true));
    EXPECT_FALSE(table.claim("pair-1"));
    ASSERT_EQ(timed_out.calls.size(), 1u);
    EXPECT_EQ(timed_out.calls[0], std::nullopt);
    EXPECT_EQ(table.waiting_count(), 0u);
}

// The page claims a request before it applies it. A failed hand-over can no longer take
// it back, but its time limit and the page going away still end it, and the end says it
// was claimed, since the page may have applied it.
TEST(PendingReplies, claimed_entry_still_ends_and_says_it_was_claimed) {
    enum class End { Answer, TimeOut, PageGone };
    for (const End end : {End::Answer, End::TimeOut, End::PageGone}) {
        SCOPED_TRACE(static_cast<int>(end));
        PendingReplies<bool> table;
        Received<bool> claimed, unclaimed;
        table.open("mutation-1", claimed.deliver());
        table.open("mutation-2", unclaimed.deliver());
        EXPECT_TRUE(table.claim("mutation-1"));
        EXPECT_FALSE(table.claim("mutation-1")) << "a request is claimed once";
        EXPECT_FALSE(table.withdraw("mutation-1"))
            << "a failed hand-over must not take back a claimed request";
        if (end == End::Answer)
            EXPECT_TRUE(table.answer("mutation-1", true));
        else if (end == End::TimeOut)
            EXPECT_TRUE(table.time_out("mutation-1"));
        else
            EXPECT_EQ(table.page_gone(), 1u);
        ASSERT_EQ(claimed.calls.size(), 1u);
        EXPECT_EQ(claimed.calls[0], end == End::Answer ? std::optional<bool>(true) : std::nullopt);
        EXPECT_TRUE(claimed.claimed[0]);
        EXPECT_FALSE(table.answer("mutation-1", false)) << "an ended request takes no late answer";
        EXPECT_FALSE(table.time_out("mutation-1"));
        // The request the page had not claimed waits on for the next page.
        EXPECT_TRUE(unclaimed.calls.empty());
        EXPECT_TRUE(table.is_waiting("mutation-2"));
    }
}

TEST(PendingReplies, unclaimed_entry_times_out_as_unclaimed) {
    PendingReplies<bool> table;
    Received<bool> waiting;
    table.open("pair-1", waiting.deliver());
    EXPECT_EQ(table.page_gone(), 0u);
    EXPECT_TRUE(table.time_out("pair-1"));
    ASSERT_EQ(waiting.calls.size(), 1u);
    EXPECT_EQ(waiting.calls[0], std::nullopt);
    EXPECT_FALSE(waiting.claimed[0]);
    EXPECT_FALSE(table.claim("pair-1"));
}

// A claim the old page sent before it went, read once its going was handled, finds the
// request unclaimed: it is refused, and the request ends at once, unclaimed, since the page
// that sent it applies nothing now. Once the next page is ready, its claims are taken.
TEST(PendingReplies, claim_after_its_page_went_is_refused_and_ends_the_request) {
    PendingReplies<bool> table;
    Received<bool> late, next;
    table.open("mutation-1", late.deliver());
    EXPECT_EQ(table.page_gone(), 0u);
    EXPECT_TRUE(late.calls.empty()) << "an unclaimed request waits on for the next page";
    EXPECT_FALSE(table.claim("mutation-1"));
    ASSERT_EQ(late.calls.size(), 1u);
    EXPECT_EQ(late.calls[0], std::nullopt);
    EXPECT_FALSE(late.claimed[0]);
    EXPECT_FALSE(table.is_waiting("mutation-1"));

    table.open("mutation-2", next.deliver());
    table.page_ready();
    EXPECT_TRUE(table.claim("mutation-2"));
    EXPECT_TRUE(next.calls.empty());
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
    table.open("pair-1", [&](std::optional<bool>, bool) { table.open("pair-2", next.deliver()); });
    EXPECT_TRUE(table.answer("pair-1", true));
    EXPECT_TRUE(table.is_waiting("pair-2"));
}

} // namespace
