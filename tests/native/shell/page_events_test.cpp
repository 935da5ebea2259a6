/*
 * Checks that events offered while no page is ready wait in order, and that page_ready hands them
 * over once.
 */
#include "shell/page_events.h"

#include <gtest/gtest.h>

using namespace mirrowvale::shell;

namespace {

TEST(PageEventQueue, events_wait_while_no_page_is_ready_and_keep_their_order) {
    PageEventQueue queue;
    EXPECT_FALSE(queue.offer("first"));
    EXPECT_FALSE(queue.offer("second"));
    EXPECT_EQ(queue.page_ready(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(queue.offer("now"), std::optional<std::string>("now"));

    queue.page_gone();
    EXPECT_FALSE(queue.offer("during reload"));
    EXPECT_EQ(queue.page_ready(), (std::vector<std::string>{"during reload"}));
    // The call before emptied the queue, so a second one must not deliver the event again.
    EXPECT_TRUE(queue.page_ready().empty());
}

} // namespace
