// Who gives way in the phone server's full table, read off the table itself with stand-in
// connections: each says what it does with its place and since when, and notes whether
// the table closed it.

#include "remote/phone_places.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace mirrowvale::remote;
using namespace std::chrono_literals;

namespace {

constexpr auto kUnread = 1000ms;

class StandInConnection : public PlaceHolder {
  public:
    explicit StandInConnection(Place place) : m_place(place) {}
    Place place() const override { return m_place; }
    void close_for_room() override { closed = true; }
    void close_if_idle() override {}
    bool closed = false;

  private:
    Place m_place;
};

} // namespace

TEST(PhonePlaces, only_connections_that_only_hold_their_place_may_give_way) {
    const auto now = PlaceClock::now();
    struct Case {
        const char* name;
        PlaceUse use;
        std::chrono::milliseconds since;
        bool gives_way;
    };
    const Case cases[] = {
        {"waiting for a head", PlaceUse::AwaitingHead, 0ms, true},
        {"waiting for a body", PlaceUse::ReadingBody, 0ms, true},
        {"dropping a refused body", PlaceUse::DroppingBody, 0ms, true},
        {"winding down", PlaceUse::WindingDown, 0ms, true},
        {"with its route a long time", PlaceUse::Routing, 600'000ms, false},
        {"answer taken a moment ago", PlaceUse::Writing, 200ms, false},
        {"answer taken just within the bound", PlaceUse::Writing, kUnread - 1ms, false},
        {"answer not taken for the bound", PlaceUse::Writing, kUnread, true},
        {"answer not taken for long", PlaceUse::Writing, 60'000ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(only_holds_its_place({c.use, now - c.since}, now, kUnread), c.gives_way);
    }
}

TEST(PhonePlaces, full_table_closes_the_connection_that_has_only_held_its_place_longest) {
    PhonePlaces places(4, 2, kUnread);
    const auto now = PlaceClock::now();
    std::vector<std::shared_ptr<StandInConnection>> open;
    const auto come = [&](const std::string& client, PlaceUse use, std::chrono::milliseconds ago) {
        const auto admission = places.admit(client);
        if (admission == PhonePlaces::Admission::Admitted) {
            open.push_back(std::make_shared<StandInConnection>(Place{use, now - ago}));
            places.enter(open.back(), client);
        }
        return admission;
    };
    using Admission = PhonePlaces::Admission;
    ASSERT_EQ(come("10.0.0.2", PlaceUse::Routing, 9000ms), Admission::Admitted);
    ASSERT_EQ(come("10.0.0.3", PlaceUse::DroppingBody, 3000ms), Admission::Admitted);
    ASSERT_EQ(come("10.0.0.3", PlaceUse::Writing, 5000ms), Admission::Admitted);
    EXPECT_EQ(come("10.0.0.3", PlaceUse::AwaitingHead, 0ms), Admission::OverClientLimit);
    ASSERT_EQ(come("10.0.0.4", PlaceUse::Writing, 100ms), Admission::Admitted);
    auto& waiting = *open[0];
    auto& no_body = *open[1];
    auto& unread = *open[2];
    auto& reading = *open[3];

    // Full: the answer nobody has read for 5 s goes first, then the body that has not come
    // for 3 s.
    ASSERT_EQ(come("10.0.0.5", PlaceUse::AwaitingHead, 0ms), Admission::Admitted);
    EXPECT_TRUE(unread.closed);
    EXPECT_FALSE(no_body.closed);
    ASSERT_EQ(come("10.0.0.5", PlaceUse::Routing, 0ms), Admission::Admitted);
    EXPECT_TRUE(no_body.closed);
    auto& awaiting_head = *open[4];
    EXPECT_FALSE(awaiting_head.closed);

    // A place given away is counted once: its connection's leaving frees nothing more, and
    // its address may come again, for which the newcomer waiting for its head gives way.
    EXPECT_FALSE(places.leave(&unread));
    EXPECT_FALSE(places.leave(&no_body));
    ASSERT_EQ(come("10.0.0.3", PlaceUse::Routing, 0ms), Admission::Admitted);
    EXPECT_TRUE(awaiting_head.closed);

    // Nothing left but requests with their routes and an answer being read: the newcomer is
    // turned away, and nobody is closed.
    EXPECT_EQ(come("10.0.0.6", PlaceUse::AwaitingHead, 0ms), Admission::TableFull);
    EXPECT_FALSE(waiting.closed);
    EXPECT_FALSE(reading.closed);
    EXPECT_FALSE(open[5]->closed);
    EXPECT_FALSE(open[6]->closed);
    // A connection that leaves frees its place.
    EXPECT_FALSE(places.leave(&waiting));
    EXPECT_EQ(come("10.0.0.6", PlaceUse::AwaitingHead, 0ms), Admission::Admitted);
}

// Once a crowd has gone, the table says so once, so the memory it took is handed back once.
TEST(PhonePlaces, the_end_of_a_crowd_is_told_once) {
    PhonePlaces places(kCrowd * 2, kCrowd * 2, kUnread);
    std::vector<std::shared_ptr<StandInConnection>> crowd;
    for (size_t i = 0; i < kCrowd + 10; ++i) {
        ASSERT_EQ(places.admit("10.0.0.2"), PhonePlaces::Admission::Admitted);
        crowd.push_back(
            std::make_shared<StandInConnection>(Place{PlaceUse::AwaitingHead, PlaceClock::now()}));
        places.enter(crowd.back(), "10.0.0.2");
    }
    std::vector<size_t> told_when_left;
    for (size_t left = crowd.size(); left-- > 0;)
        if (places.leave(crowd[left].get()))
            told_when_left.push_back(left);
    EXPECT_EQ(told_when_left, std::vector<size_t>{kFewLeft});
}
