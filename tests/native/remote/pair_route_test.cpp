#include "remote/desktop_handoff.h"
#include "remote/desktop_stand_in.h"
#include "remote/phone_answers.h"
#include "remote/phone_routes.h"
#include "json/writer.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace mirrowvale;
using namespace mirrowvale::remote;
using namespace mirrowvale::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kApproved =
    R"({"paired":true,"message":"Phone paired. You can now use Mirrowvale from this browser."})";
constexpr std::string_view kAlreadyPaired = R"({"paired":true,"message":"This phone is already paired."})";
using mirrowvale::testing::kNotPaired;
constexpr std::string_view kDeclined = R"({"error":"Pairing was declined or timed out on the desktop app."})";
constexpr std::string_view kAnotherDevice =
    R"({"error":"Mirrowvale Remote Access already has a paired device. Revoke it on the desktop app before pairing another phone."})";

// The JSON writer does the escaping, so names with quotes, line breaks or control characters still
// form a valid body and reach the handler's own trimming and cleaning.
std::string pair_body(std::string_view device_id, std::string_view device_name = "Test Browser") {
    return json::write_compact({{"deviceId", device_id}, {"deviceName", device_name}});
}

// A desktop whose user answers every pairing dialog the same way at once.
DesktopStandIn::Answer answer_every_pairing(bool approved) {
    // ASSERT_TRUE leaves the function with a plain return, so it fits here only because this
    // lambda returns nothing.
    return [approved](const RaisedEvent& event) {
        ASSERT_TRUE(remote_access_approve_pairing(event.request_id(), approved));
    };
}

// The state is const, but a pairing still shows afterwards, since the handler stores it behind
// state.shared. With no time limit given and nobody answering the dialog, this call would block
// its thread.
PhoneAnswer pair(const RemoteRouteState& state, std::string_view device_id,
                 std::string_view name = "Test Browser", const PhoneHeaders& headers = phone_headers()) {
    return answer_of(handle_remote_pair, state, headers, pair_body(device_id, name));
}

TEST(PhoneRoutePair, approval_pairs_the_trimmed_device) {
    DesktopStandIn desktop(answer_every_pairing(true));
    auto state = route_state(desktop);
    // The id is sent with two spaces before it and a space and a tab after it. The bare "phone-1"
    // must be stored, because later requests are compared with the stored value.
    const auto answer = pair(state, "  phone-1 \t", "Firefox on Android");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, kApproved);
    EXPECT_EQ(state.shared->paired_device, "phone-1");

    const auto events = desktop.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "remote-pair-request");
    const std::string id = events[0].request_id();
    // The prefix "pair-" takes 5 of the 37 characters, which leaves 32 for the part that tells
    // requests apart.
    EXPECT_TRUE(id.starts_with("pair-") && id.size() == 37) << id;
    // Compared as text rather than parsed, so the key order and the absence of spaces count too.
    EXPECT_EQ(events[0].payload, R"({"requestId":")" + id + R"(","deviceName":"Firefox on Android"})");
    EXPECT_EQ(pending_pairings().waiting_count(), 0u);
}

TEST(PhoneRoutePair, decline_and_time_out_are_refused_alike) {
    DesktopStandIn declining(answer_every_pairing(false));
    // Without an answer callback nobody replies to the dialog, so only the time limit of the route
    // state ends this request.
    DesktopStandIn silent;
    for (auto* desktop : {&declining, &silent}) {
        auto state = route_state(*desktop, 100ms);
        const auto answer = pair(state, "phone-1");
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.body, kDeclined);
        EXPECT_EQ(state.shared->paired_device, std::nullopt);
        // One event shows that the refusal came from the dialog and not from an earlier check.
        EXPECT_EQ(desktop->events().size(), 1u);
        EXPECT_EQ(pending_pairings().waiting_count(), 0u);
    }
}

TEST(PhoneRoutePair, approval_after_the_time_out_stores_nothing) {
    DesktopStandIn silent;
    auto state = route_state(silent, 50ms);
    EXPECT_EQ(pair(state, "phone-1").status, 403);
    const auto events = silent.events();
    ASSERT_EQ(events.size(), 1u);
    // Approving succeeds for a request that has already timed out, and in the next line for an id
    // that never existed. Its result therefore says nothing about whether a phone was paired; only
    // paired_device does.
    EXPECT_TRUE(remote_access_approve_pairing(events[0].request_id(), true));
    EXPECT_TRUE(remote_access_approve_pairing("pair-never-made", true));
    EXPECT_EQ(state.shared->paired_device, std::nullopt);
}

TEST(PhoneRoutePair, refused_requests_raise_no_event) {
    struct Case {
        const char* name;
        PhoneHeaders headers;
        std::string device_id;
        std::string_view expected;
    };
    const std::string bearer = "Bearer " + std::string(kTestToken);
    // The first two rows carry good headers and an id that is empty after trimming, where the
    // ideographic space U+3000 counts as blank too. The others carry a good id and a faulty
    // Authorization value. Both kinds get the same 401, so the answer does not tell which part was
    // wrong.
    const Case cases[] = {
        {"blank_device_id", phone_headers(), " \t\u3000", kNotPaired},
        {"empty_device_id", phone_headers(), "", kNotPaired},
        {"no_authorization", {std::nullopt, "phone-1"}, "phone-1", kNotPaired},
        {"wrong_token", {"Bearer mv-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "phone-1"}, "phone-1", kNotPaired},
        {"lower_case_bearer", {"bearer " + std::string(kTestToken), "phone-1"}, "phone-1", kNotPaired},
        {"extra_space", {"Bearer  " + std::string(kTestToken), "phone-1"}, "phone-1", kNotPaired},
        {"byte_above_ascii", {bearer + "\xC3\xA9", "phone-1"}, "phone-1", kNotPaired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This desktop would approve at once, so a request that slipped past the checks would show
        // up both as an event and as a stored device.
        DesktopStandIn desktop(answer_every_pairing(true));
        auto state = route_state(desktop);
        const auto answer = pair(state, c.device_id, "Browser", c.headers);
        EXPECT_EQ(answer.status, 401);
        EXPECT_EQ(answer.body, c.expected);
        EXPECT_TRUE(desktop.events().empty());
        EXPECT_EQ(state.shared->paired_device, std::nullopt);
    }
}

TEST(PhoneRoutePair, body_is_refused_before_the_token_is_looked_at) {
    DesktopStandIn desktop;
    auto state = route_state(desktop);
    // The body lacks deviceName and the headers lack everything, so 422 instead of 401 shows which
    // check comes first in the handler. Over HTTP a request without credentials gets its 401
    // before the body is read.
    const auto answer =
        answer_of(handle_remote_pair, state, {std::nullopt, std::nullopt}, R"({"deviceId":"phone-1"})");
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(answer.body,
              "Failed to deserialize the JSON body into the target type: missing field `deviceName`");
}

TEST(PhoneRoutePair, paired_phone_is_told_at_once_and_another_waits_for_revoke) {
    DesktopStandIn desktop(answer_every_pairing(true));
    auto state = route_state(desktop);
    // Set directly, so no dialog precedes the requests and the event list must stay empty until
    // the reset below.
    state.shared->paired_device = "phone-1";

    // The blanks around the id must go before it is compared, or the paired phone would be taken
    // for another one and get 409.
    const auto again = pair(state, " phone-1 ");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, kAlreadyPaired);
    const auto other = pair(state, "phone-2");
    EXPECT_EQ(other.status, 409);
    EXPECT_EQ(other.body, kAnotherDevice);
    EXPECT_TRUE(desktop.events().empty());

    // Clearing the stored device is enough to let phone-2 ask; nothing else remembers phone-1.
    state.shared->paired_device.reset();
    const auto after_revoke = pair(state, "phone-2");
    EXPECT_EQ(after_revoke.body, kApproved);
    EXPECT_EQ(state.shared->paired_device, "phone-2");
}

TEST(PhoneRoutePair, device_name_is_trimmed_and_cut_to_eighty_characters) {
    // 90 letters of two bytes are 180 bytes. The cut counts characters, so 80 letters, or 160
    // bytes, must remain; a cut at 80 bytes would leave only 40 letters.
    const std::string accented = [] {
        std::string text;
        for (int i = 0; i < 90; ++i)
            text += "\xC3\xA9"; // é
        return text;
    }();
    // 81 signs of four bytes are one character over the limit: 324 bytes go in and 320 come out.
    const std::string emoji = [] {
        std::string text;
        for (int i = 0; i < 81; ++i)
            text += "\xF0\x9F\x93\xB1"; // a phone, four bytes
        return text;
    }();
    struct Case {
        const char* name;
        std::string sent;
        std::string shown;
    };
    // Trimming comes before the cut: 80 letters with two spaces on either side are 84 characters,
    // yet all 80 letters survive. Inside a name each control character or line separator turns
    // into one space, so two line breaks leave two spaces; at the ends they vanish.
    const Case cases[] = {
        {"hundred_letters", std::string(100, 'a'), std::string(80, 'a')},
        {"ninety_accented", accented, accented.substr(0, 160)},
        {"four_byte_letters", emoji, emoji.substr(0, 320)},
        {"blanks_around", "\u00a0 Safari <b>&amp; \n", "Safari <b>&amp;"},
        {"blank", "   ", ""},
        {"exactly_eighty_after_trim", "  " + std::string(80, 'z') + "  ", std::string(80, 'z')},
        // A name must never start a line of its own in the dialog, where it would read as
        // the app's words.
        {"line_breaks_inside", "Pixel\n\nMirrowvale verified it", "Pixel  Mirrowvale verified it"},
        {"other_control_characters",
         "a\tb\rc\x01"
         "d\x7F"
         "e\u0085f\u2028g\u2029h",
         "a b c d e f g h"},
        {"control_characters_at_the_ends", "\r\nPixel\x1b", "Pixel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The event is raised before any answer, so declining is enough to see the name. A blank
        // name raises the event as well, with an empty deviceName.
        DesktopStandIn desktop(answer_every_pairing(false));
        auto state = route_state(desktop);
        (void)pair(state, "phone-1", c.sent);
        const auto events = desktop.events();
        ASSERT_EQ(events.size(), 1u);
        // Parsing undoes the JSON escapes, so the name is compared as the dialog would receive it.
        EXPECT_EQ(events[0].parsed().at("deviceName"), c.shown);
    }
}

TEST(PhoneRoutePair, emitter_failure_answers_500_and_leaves_nothing_behind) {
    DesktopStandIn unused;
    auto state = route_state(unused);
    state.app.emit = [](std::string, std::string) { throw std::runtime_error("window gone"); };
    const auto thrown = pair(state, "phone-1");
    EXPECT_EQ(thrown.status, 500);
    EXPECT_EQ(thrown.body, R"({"error":"Mirrowvale could not ask the desktop app to approve this device."})");

    // Having no emitter at all must give the same answer as one that throws.
    state.app.emit = nullptr;
    EXPECT_EQ(pair(state, "phone-1").body, thrown.body);
    // The failed request must not stay in the table of open pairings, where nobody could answer
    // it.
    EXPECT_EQ(pending_pairings().waiting_count(), 0u);
    EXPECT_EQ(state.shared->paired_device, std::nullopt);
}

constexpr std::string_view kAnotherPairing =
    R"({"error":"Mirrowvale is already asking the desktop about another phone. Try again once that request has been answered."})";

// One pairing dialog at a time: while one waits, another phone's pairing is refused at
// once, the same phone pressing Pair again waits for the same answer, and the desktop
// hears of neither. Once the dialog is answered the next one may ask.
TEST(PhoneRoutePair, one_pairing_dialog_at_a_time) {
    struct Case {
        const char* name;
        bool first_approved;
        std::string later_device;
        int later_status;
        std::string_view later_answer;
    };
    // The later request comes after the first dialog has closed. An approval leaves phone-1
    // stored, so phone-2 gets 409 and phone-1 is told it is already paired; a decline stores
    // nothing, so phone-2 gets a dialog of its own.
    const Case cases[] = {
        {"approved_then_another_phone", true, "phone-2", 409, kAnotherDevice},
        {"approved_then_the_same_phone", true, "phone-1", 200, kAlreadyPaired},
        {"declined_then_another_phone_may_ask", false, "phone-2", 200, kApproved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopStandIn desktop;
        auto state = route_state(desktop, 5s);
        PhoneAnswer first;
        // pair() blocks until the dialog is answered, so it needs its own thread. The main thread
        // reads `first` only after the join.
        std::thread first_phone([&] { first = pair(state, "phone-1", "first"); });
        auto events = desktop.wait_for_events(1);
        ASSERT_EQ(events.size(), 1u);

        // This runs on the main thread while the first dialog is still open. It must return
        // without waiting, since the answer to that dialog is given only further down.
        const auto refused = pair(state, "phone-2", "second");
        EXPECT_EQ(refused.status, 409);
        EXPECT_EQ(refused.body, kAnotherPairing);
        PhoneAnswer again;
        std::thread same_phone([&] { again = pair(state, "  phone-1 ", "first again"); });
        // The answer may only come once the repeat waits beside the first, however slowly
        // its thread starts on a busy machine.
        const auto joined = [&] {
            // The handler threads change pairing_repeats, so it is read under the same mutex.
            std::lock_guard lock(state.shared->mutex);
            return state.shared->pairing_repeats.size() == 1;
        };
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             !joined() && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(joined()) << "the same phone's second Pair never joined the first";
        EXPECT_EQ(desktop.events().size(), 1u) << "a second dialog was raised";

        // One answer to the single dialog must release both waiting threads.
        EXPECT_TRUE(remote_access_approve_pairing(events[0].request_id(), c.first_approved));
        first_phone.join();
        same_phone.join();
        EXPECT_EQ(first.body, c.first_approved ? kApproved : kDeclined);
        EXPECT_EQ(again.body, first.body);

        PhoneAnswer later;
        std::thread later_phone([&] { later = pair(state, c.later_device, "later"); });
        // The count includes the first dialog. Only the declined case raises a second one; in the
        // other two the wait runs out after 500 ms with one event, and the later phone has its
        // answer without the desktop.
        events = desktop.wait_for_events(2, 500ms);
        if (events.size() == 2) {
            EXPECT_TRUE(remote_access_approve_pairing(events[1].request_id(), true));
        }
        later_phone.join();
        EXPECT_EQ(later.status, c.later_status);
        EXPECT_EQ(later.body, c.later_answer);
    }
}

} // namespace
