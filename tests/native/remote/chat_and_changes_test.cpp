#include "remote/desktop_handoff.h"
#include "remote/desktop_stand_in.h"
#include "remote/phone_answers.h"
#include "remote/phone_limits.h"
#include "remote/phone_routes.h"
#include "json/utf8.h"
#include "json/writer.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <thread>

using namespace mirrowvale;
using namespace mirrowvale::remote;
using namespace mirrowvale::testing;
using namespace std::chrono_literals;

namespace {

using mirrowvale::testing::kNotPaired;
// Compared as a whole body, so a change of wording fails the tests. The limit they hold the route
// to is 12,000 bytes after trimming, with exactly 12,000 still accepted.
constexpr std::string_view kBadMessage =
    R"({"error":"Mirrowvale needs a non-empty message under 12,000 characters and a valid chat."})";
constexpr std::string_view kUnknownAction = R"({"error":"Mirrowvale received an unknown companion action."})";
constexpr std::string_view kChatNeeded = R"({"error":"Mirrowvale needs a valid chat for this change."})";

// Pairs the phone in advance, so requests with the default headers get past authorisation. `wait`
// is how long a request waits for the desktop: short where nobody will answer, seconds where other
// threads must act in time.
RemoteRouteState paired_state(DesktopStandIn& desktop, std::chrono::milliseconds wait = 300ms) {
    auto state = route_state(desktop, wait);
    state.shared->paired_device = std::string(kPairedPhone);
    return state;
}

// Carries no requestId, so sending the same turn twice makes two separate requests;
// guarded_message below is the variant with an id.
std::string message_body(std::string_view conversation_id, std::string_view text, int character_index = 0) {
    return json::write_compact(
        {{"characterIndex", character_index}, {"conversationId", conversation_id}, {"text", text}});
}

// Blocks until the route answers. The desktop must therefore reply from its event callback or from
// another thread, or the call lasts for the whole wait.
PhoneAnswer send_message(const RemoteRouteState& state, std::string_view text,
                         std::string_view conversation_id = "c1") {
    return answer_of(handle_remote_message, state, phone_headers(), message_body(conversation_id, text));
}

PhoneAnswer send_change(const RemoteRouteState& state, const json::Value& body) {
    return answer_of(handle_remote_mutate, state, phone_headers(), json::write_compact(body));
}

// The assertion shows only that the completion was taken, not that a request was waiting: an id
// that was never made is accepted as well. ASSERT_TRUE returns from this helper alone, and the
// calling test runs on.
void complete_chat(const RaisedEvent& event, bool ok, std::optional<std::string> content,
                   std::optional<std::string> error = std::nullopt) {
    ASSERT_TRUE(remote_access_complete_chat({event.request_id(), ok, std::move(content), std::move(error)}));
}

void complete_change(const RaisedEvent& event, bool ok, std::optional<std::string> error = std::nullopt) {
    ASSERT_TRUE(remote_access_complete_mutation({event.request_id(), ok, std::move(error)}));
}

// Sends `count` requests from their own threads at once, then answers the events the
// desktop heard in a shuffled order; each request's answer is at its own position.
std::vector<PhoneAnswer> send_together(DesktopStandIn& desktop, size_t count,
                                       const std::function<PhoneAnswer(size_t)>& send,
                                       const std::function<void(const RaisedEvent&)>& complete) {
    // Sized before the threads start, so each thread writes to its own slot and no lock is needed.
    // The slots are read only after the joins.
    std::vector<PhoneAnswer> answers(count);
    std::vector<std::thread> phones;
    for (size_t i = 0; i < count; ++i)
        phones.emplace_back([&, i] { answers[i] = send(i); });
    // Nothing is completed until all `count` events have arrived, so all the requests are waiting
    // at the same moment and a mixed-up answer would show.
    auto events = desktop.wait_for_events(count);
    // EXPECT rather than ASSERT: the function returns a value, and leaving here would destroy
    // threads that are still joinable, which ends the program.
    EXPECT_EQ(events.size(), count);
    // The fixed seed repeats the same order on every run with the same library, so a failure can
    // be reproduced.
    std::shuffle(events.begin(), events.end(), std::mt19937(19));
    for (const auto& event : events)
        complete(event);
    for (auto& phone : phones)
        phone.join();
    return answers;
}

TEST(PhoneRouteChat, fifty_turns_completed_in_any_order_each_get_their_own_reply) {
    constexpr size_t kTurns = 50;
    DesktopStandIn desktop;
    // Long enough for all fifty events to gather before the first is completed; a turn whose wait
    // ran out earlier would get the time-out text instead.
    auto state = paired_state(desktop, 5s);
    const auto answers = send_together(
        desktop, kTurns, [&](size_t i) { return send_message(state, "message " + std::to_string(i)); },
        [](const RaisedEvent& event) {
            const std::string text = event.parsed().at("text");
            // Uses the character code of the last digit, which is even exactly when the digit is,
            // as '0' is 48. "message 12" ends in '2' (50) and succeeds; "message 7" ends in '7'
            // (55) and fails. The loop below works out the same rule from the position, so a
            // swapped answer can't match.
            const bool ok = text.back() % 2 == 0;
            // Reply and error are both given, and the route has to pick the one that fits `ok`.
            complete_chat(event, ok, "reply to " + text, "Error: no reply to " + text);
        });
    for (size_t i = 0; i < kTurns; ++i) {
        SCOPED_TRACE(i);
        const std::string text = "message " + std::to_string(i);
        const bool ok = text.back() % 2 == 0;
        EXPECT_EQ(answers[i].status, ok ? 200 : 500);
        EXPECT_EQ(answers[i].body, ok ? R"({"content":"reply to )" + text + "\"}"
                                      : R"({"error":"Error: no reply to )" + text + "\"}");
    }
    // An answered turn must also leave the table of waiting ones; an entry left behind would keep
    // this above 0.
    EXPECT_EQ(pending_chat_replies().waiting_count(), 0u);
}

TEST(PhoneRouteChanges, fifty_changes_completed_in_any_order_each_get_their_own_outcome) {
    constexpr size_t kChanges = 50;
    DesktopStandIn desktop;
    auto state = paired_state(desktop, 5s);
    const auto answers = send_together(
        desktop, kChanges,
        [&](size_t i) {
            return send_change(state,
                               {{"characterIndex", i}, {"action", "rename-chat"}, {"conversationId", "c1"}});
        },
        [](const RaisedEvent& event) {
            // The fifty changes differ only in characterIndex, so it alone tells which request an
            // event belongs to. Every third one fails, 0, 3 and so on up to 48, with its own
            // number in the error.
            const auto index = event.parsed().at("characterIndex").get<size_t>();
            if (index % 3 == 0)
                complete_change(event, false, "Chat " + std::to_string(index) + " is gone.");
            else
                complete_change(event, true);
        });
    for (size_t i = 0; i < kChanges; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i].status, i % 3 == 0 ? 500 : 200);
        EXPECT_EQ(answers[i].body, i % 3 == 0 ? R"({"error":"Chat )" + std::to_string(i) + R"( is gone."})"
                                              : R"({"ok":true})");
    }
    EXPECT_EQ(pending_mutations().waiting_count(), 0u);
}

TEST(PhoneRouteChat, message_length_counts_bytes_of_the_trimmed_text) {
    // 4000 letters of three bytes are exactly 12,000 bytes and pass. One more makes 12,003 and is
    // refused, although that is only 4001 characters.
    std::string three_byte_4000, three_byte_4001;
    for (int i = 0; i < 4000; ++i)
        three_byte_4000 += "\xE8\xAA\x9E"; // 語
    three_byte_4001 = three_byte_4000 + "\xE8\xAA\x9E";
    struct Case {
        const char* name;
        std::string text;
        std::string conversation_id;
        bool accepted;
    };
    // The row with blanks around is 12,005 bytes as sent, two in front and three for U+3000
    // behind, and passes because trimming comes before counting. U+00A0 is trimmed too, so a text
    // of blanks alone counts as empty. The chat id must hold something besides blanks.
    const Case cases[] = {
        {"twelve_thousand_letters", std::string(12'000, 'a'), "c1", true},
        {"one_letter_more", std::string(12'001, 'a'), "c1", false},
        {"blanks_around_twelve_thousand", " \n" + std::string(12'000, 'a') + "\u3000", "c1", true},
        {"four_thousand_three_byte_letters", three_byte_4000, "c1", true},
        {"one_three_byte_letter_more", three_byte_4001, "c1", false},
        {"only_blanks", " \t\n\u00a0", "c1", false},
        {"empty", "", "c1", false},
        {"blank_chat", "hello", " \t ", false},
        {"empty_chat", "hello", "", false},
        {"chat_with_blanks_around", "hello", " c1 ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The desktop answers from inside its event callback, so the blocking send below needs no
        // second thread.
        DesktopStandIn desktop([](const RaisedEvent& event) { complete_chat(event, true, "fine"); });
        auto state = paired_state(desktop);
        const auto answer = send_message(state, c.text, c.conversation_id);
        EXPECT_EQ(answer.status, c.accepted ? 200 : 400);
        EXPECT_EQ(answer.body, c.accepted ? std::string_view(R"({"content":"fine"})") : kBadMessage);
        // The refusal has to come before the event: the page must never hear of a message the
        // phone was told is bad.
        EXPECT_EQ(desktop.events().size(), c.accepted ? 1u : 0u);
    }
}

TEST(PhoneRouteChat, desktop_completions_reach_the_phone) {
    struct Case {
        const char* name;
        bool ok;
        std::optional<std::string> content, error;
        int status;
        std::string_view body;
    };
    // `ok` alone decides which text is used. Success sends the content, or an empty one when it is
    // absent, and drops the error; failure sends the error, or a standard text when it is absent,
    // and drops the content. Markup goes through unescaped.
    const Case cases[] = {
        {"reply", true, "Hello <b>there</b>", std::nullopt, 200, R"({"content":"Hello <b>there</b>"})"},
        {"empty_reply", true, std::nullopt, std::nullopt, 200, R"({"content":""})"},
        {"ok_wins_over_error", true, "kept", "ignored", 200, R"({"content":"kept"})"},
        {"page_error", false, std::nullopt, "Error: That chat is already generating a reply on Mirrowvale.",
         500, R"({"error":"Error: That chat is already generating a reply on Mirrowvale."})"},
        {"failure_without_text", false, "ignored", std::nullopt, 500,
         R"({"error":"Mirrowvale could not generate a remote reply."})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopStandIn desktop(
            [&](const RaisedEvent& event) { complete_chat(event, c.ok, c.content, c.error); });
        auto state = paired_state(desktop);
        const auto answer = send_message(state, "hello");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        // The turn is answered already: a second completion finds nothing and changes nothing.
        EXPECT_TRUE(remote_access_complete_chat({desktop.events().at(0).request_id(), false, {}, "late"}));
    }
    // An id nobody waits for is no error either, so a page that answers late isn't told that it
    // failed.
    EXPECT_TRUE(remote_access_complete_chat({"chat-never-made", true, "x", {}}));
    EXPECT_EQ(pending_chat_replies().waiting_count(), 0u);
}

TEST(PhoneRouteChanges, desktop_completions_reach_the_phone) {
    struct Case {
        const char* name;
        bool ok;
        std::optional<std::string> error;
        int status;
        std::string_view body;
    };
    // An absent error gets the standard text, but an empty one is passed on as it is: the two are
    // different cases and must not be merged.
    const Case cases[] = {
        {"saved", true, std::nullopt, 200, R"({"ok":true})"},
        {"ok_wins_over_error", true, "ignored", 200, R"({"ok":true})"},
        {"page_error", false, "That chat no longer exists on this PC.", 500,
         R"({"error":"That chat no longer exists on this PC."})"},
        {"failure_without_text", false, std::nullopt, 500,
         R"({"error":"Mirrowvale could not save the companion update."})"},
        {"failure_with_empty_text", false, "", 500, R"({"error":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopStandIn desktop([&](const RaisedEvent& event) { complete_change(event, c.ok, c.error); });
        auto state = paired_state(desktop);
        const auto answer =
            send_change(state, {{"characterIndex", 0}, {"action", "delete-chat"}, {"conversationId", "c1"}});
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_TRUE(remote_access_complete_mutation({desktop.events().at(0).request_id(), true, {}}));
    }
    EXPECT_TRUE(remote_access_complete_mutation({"mutation-never-made", false, {}}));
    EXPECT_EQ(pending_mutations().waiting_count(), 0u);
}

TEST(PhoneRouteChanges, action_and_chat_reference_are_checked_before_the_desktop_hears) {
    struct Case {
        const char* name;
        json::Value body;
        std::string_view refusal; // empty: handed to the desktop
    };
    // The action is trimmed, Unicode blanks included, and then compared with its letter case.
    // Renaming, deleting, settings, memory and story tools need a chat id that isn't blank, while
    // creating a chat and marking a favourite do without. An unknown action is reported first,
    // even when the chat is missing as well.
    const Case cases[] = {
        {"unknown", {{"action", "rename"}, {"conversationId", "c1"}}, kUnknownAction},
        {"letter_case", {{"action", "Rename-chat"}, {"conversationId", "c1"}}, kUnknownAction},
        {"blank", {{"action", " \t "}}, kUnknownAction},
        {"empty", {{"action", ""}}, kUnknownAction},
        {"rename_blank_chat", {{"action", "rename-chat"}, {"conversationId", "  "}}, kChatNeeded},
        {"rename_null_chat", {{"action", "rename-chat"}, {"conversationId", nullptr}}, kChatNeeded},
        {"rename_without_chat", {{"action", "rename-chat"}}, kChatNeeded},
        {"delete_without_chat", {{"action", "delete-chat"}}, kChatNeeded},
        {"settings_without_chat", {{"action", "chat-settings"}}, kChatNeeded},
        {"memory_without_chat", {{"action", "chat-memory"}}, kChatNeeded},
        {"story_tools_without_chat", {{"action", "story-tools"}}, kChatNeeded},
        {"memory_with_blanks_around", {{"action", "\u2003chat-memory \n"}, {"conversationId", "c1"}}, ""},
        {"create_without_chat", {{"action", "create-chat"}}, ""},
        {"favorite_with_empty_chat", {{"action", "toggle-character-favorite"}, {"conversationId", ""}}, ""},
        {"story_tools", {{"action", "story-tools"}, {"conversationId", "c1"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopStandIn desktop([](const RaisedEvent& event) { complete_change(event, true); });
        auto state = paired_state(desktop);
        auto body = c.body;
        // Added here for all rows, so that a refusal can only come from the action or the chat.
        body["characterIndex"] = 7;
        const auto answer = send_change(state, body);
        const auto events = desktop.events();
        if (c.refusal.empty()) {
            EXPECT_EQ(answer.body, R"({"ok":true})");
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].name, "remote-library-mutation");
            const std::string sent = c.body.at("action");
            EXPECT_EQ(events[0].parsed().at("action").get<std::string>(),
                      json::trim_unicode_white_space(sent));
        } else {
            EXPECT_EQ(answer.status, 400);
            EXPECT_EQ(answer.body, c.refusal);
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST(PhoneRouteChat, event_carries_the_turn_as_the_page_reads_it) {
    DesktopStandIn desktop;
    // Nobody answers in this test, so the short wait only lets the call return. The answer is
    // discarded and the event is what counts.
    auto state = paired_state(desktop, 50ms);
    (void)answer_of(handle_remote_message, state, phone_headers(),
                    message_body(" c1 ", "  Hello \"there\" <b> \n", 3));
    const auto events = desktop.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "remote-chat-request");
    const std::string id = events[0].request_id();
    // "chat-" is 5 characters and the generated part 32, which makes 37.
    EXPECT_TRUE(id.starts_with("chat-") && id.size() == 37) << id;
    // The payload is compared as text, so the order of the members counts too. The message loses
    // its outer blanks but the chat id keeps them, and an absent characterIdentity is sent as
    // null.
    EXPECT_EQ(
        events[0].payload,
        R"({"requestId":")" + id +
            R"(","characterIndex":3,"conversationId":" c1 ","text":"Hello \"there\" <b>","characterIdentity":null})");
}

TEST(PhoneRouteChanges, event_carries_every_member_in_declaration_order) {
    DesktopStandIn desktop;
    auto state = paired_state(desktop, 50ms);
    // The members come in another order than the event's, with one unknown among them and many
    // left out. The event puts them in its fixed order, drops the unknown one and writes null for
    // the absent ones. An empty personaId stays empty rather than null, and the keys inside
    // canonLocks come out sorted, "a" before "z".
    const std::string body =
        R"({"sceneCast":[{"name":"Mara","role":"guide"}],"action":" chat-settings ","characterIndex":12,
            "conversationId":"  c1 ","modelId":"wild","reasoningEnabled":false,"personaId":"","canonLocks":{"z":1,"a":[true]},
            "lustScale":null,"unknown":"dropped"})";
    (void)answer_of(handle_remote_mutate, state, phone_headers(), body);
    const auto events = desktop.events();
    ASSERT_EQ(events.size(), 1u);
    const std::string id = events[0].request_id();
    // "mutation-" is 9 characters, and with the same 32 generated ones that makes 41.
    EXPECT_TRUE(id.starts_with("mutation-") && id.size() == 41) << id;
    EXPECT_EQ(
        events[0].payload,
        R"({"requestId":")" + id +
            R"(","characterIndex":12,"conversationId":"  c1 ","action":"chat-settings","title":null,)"
            R"("modelId":"wild","reasoningEnabled":false,"personaId":"","scenarioId":null,"storyNoteEnabled":null,)"
            R"("storyNote":null,"pinnedMemories":null,"memoryLog":null,"lustScale":null,"isFavorite":null,)"
            R"("canonLocks":{"a":[true],"z":1},"sceneCast":[{"name":"Mara","role":"guide"}],)"
            R"("characterIdentity":null,"basedOn":null})");
}

TEST(PhoneRouteChatAndChanges, silent_desktop_gives_the_time_out_texts) {
    // Has no callback, so each request below runs through its whole wait of 100 ms. They are sent
    // one after the other, which is why the turn is event 0 and the change event 1.
    DesktopStandIn silent;
    auto state = paired_state(silent, 100ms);
    const auto turn = send_message(state, "hello");
    EXPECT_EQ(turn.status, 500);
    EXPECT_EQ(
        turn.body,
        R"({"error":"Mirrowvale did not receive a desktop reply before the remote request timed out."})");
    const auto change = send_change(state, {{"characterIndex", 0}, {"action", "create-chat"}});
    EXPECT_EQ(change.status, 500);
    EXPECT_EQ(
        change.body,
        R"({"error":"Mirrowvale did not receive a desktop confirmation before the companion update timed out."})");

    // The desktop finishes after the phone gave up: nothing waits for it any more.
    const auto events = silent.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(remote_access_complete_chat({events[0].request_id(), true, "too late", {}}));
    EXPECT_TRUE(remote_access_complete_mutation({events[1].request_id(), true, {}}));
    EXPECT_EQ(pending_chat_replies().waiting_count() + pending_mutations().waiting_count(), 0u);
}

TEST(PhoneRouteChatAndChanges, phone_that_is_not_paired_raises_no_event) {
    struct Case {
        const char* name;
        PhoneHeaders headers;
    };
    const std::string bearer = "Bearer " + std::string(kTestToken);
    // The device must match the paired one exactly: another letter case or a trailing space makes
    // it a stranger. The last row has the right device with a wrong token, so neither half is
    // enough by itself.
    const Case cases[] = {
        {"other_device", phone_headers("phone-2")},
        {"device_in_other_case", phone_headers("Phone-1")},
        {"device_with_trailing_space", phone_headers("phone-1 ")},
        {"no_device", {bearer, std::nullopt}},
        {"wrong_token", {"Bearer mv-other", std::string(kPairedPhone)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopStandIn desktop;
        auto state = paired_state(desktop);
        const auto turn = answer_of(handle_remote_message, state, c.headers, message_body("c1", "hello"));
        const auto change = answer_of(handle_remote_mutate, state, c.headers,
                                      R"({"characterIndex":0,"action":"create-chat"})");
        EXPECT_EQ(turn.status, 401);
        EXPECT_EQ(turn.body, kNotPaired);
        EXPECT_EQ(change.status, 401);
        EXPECT_EQ(change.body, kNotPaired);
        // The 401 must be given before anything is raised, or a stranger could still make the
        // desktop act.
        EXPECT_TRUE(desktop.events().empty());
    }
}

TEST(PhoneRouteChatAndChanges, body_is_refused_before_authorisation) {
    DesktopStandIn desktop;
    auto state = paired_state(desktop);
    // Has neither token nor device, so with a readable body it would get 401. The 422 below shows
    // that the body is parsed first.
    const PhoneHeaders stranger{std::nullopt, std::nullopt};
    const auto change = answer_of(handle_remote_mutate, state, stranger, R"({"characterIndex":0})");
    EXPECT_EQ(change.status, 422);
    EXPECT_EQ(change.body,
              "Failed to deserialize the JSON body into the target type: missing field `action`");
    const auto turn = answer_of(handle_remote_message, state, stranger,
                                R"({"characterIndex":-1,"conversationId":"c","text":"t"})");
    EXPECT_EQ(turn.status, 422);
    EXPECT_EQ(turn.body,
              "Failed to deserialize the JSON body into the target type: invalid value: integer `-1`, "
              "expected u64");
}

TEST(PhoneRouteChatAndChanges, emitter_failure_answers_500_and_leaves_nothing_behind) {
    DesktopStandIn unused;
    auto state = paired_state(unused);
    // Replaces the emitter after the state is built, so the throw happens while the route is
    // handing over its event. The route must catch it, answer, and take its waiting entry out
    // again, since no completion will ever come for it.
    state.app.emit = [](std::string, std::string) { throw std::runtime_error("window gone"); };
    EXPECT_EQ(send_message(state, "hello").body,
              R"({"error":"Mirrowvale could not hand this message to the desktop app."})");
    EXPECT_EQ(send_change(state, {{"characterIndex", 0}, {"action", "create-chat"}}).body,
              R"({"error":"Mirrowvale could not hand the companion update to the desktop app."})");
    EXPECT_EQ(pending_chat_replies().waiting_count() + pending_mutations().waiting_count(), 0u);
}

} // namespace

namespace {

// The guards are the phone's own requestId, the characterIdentity and the basedOn values. Tests
// that need a fresh id go through guarded_change, because an id that was answered or claimed once
// is answered from memory afterwards.
const json::Value kGuardedChange = json::Value::parse(
    R"({"characterIndex":1,"conversationId":"c1","action":"story-tools","canonLocks":[],"requestId":"req-1",
        "characterIdentity":"0011aabbccddeeff","basedOn":{"canonLocks":"00aa","sceneCast":"00bb"}})");

std::string guarded_change(std::string_view request_id) {
    json::Value change = kGuardedChange;
    change["requestId"] = request_id;
    return json::write_compact(change);
}

std::string guarded_message(std::string_view request_id) {
    return json::write_compact({{"characterIndex", 0},
                                {"conversationId", "c1"},
                                {"text", "hello"},
                                {"requestId", request_id},
                                {"characterIdentity", "ffee"}});
}

} // namespace

TEST(PhoneRouteChatAndChanges, guards_reach_the_page_and_the_phones_own_id_stays_here) {
    DesktopStandIn desktop;
    // Nobody claims these two requests, so they expire as never applied and their ids stay free
    // for a new try.
    auto state = paired_state(desktop, 50ms);
    (void)send_change(state, kGuardedChange);
    (void)answer_of(handle_remote_message, state, phone_headers(), guarded_message("req-2"));
    const auto events = desktop.events();
    ASSERT_EQ(events.size(), 2u);
    const auto change = events[0].parsed();
    EXPECT_EQ(change.at("characterIdentity"), "0011aabbccddeeff");
    EXPECT_EQ(change.at("basedOn"), json::Value::parse(R"({"canonLocks":"00aa","sceneCast":"00bb"})"));
    // The event has a requestId as well, but it is the generated one by which the page claims and
    // completes. The phone's id serves only to recognise repeats.
    EXPECT_TRUE(change.at("requestId").get<std::string>().starts_with("mutation-"));
    EXPECT_EQ(events[1].parsed().at("characterIdentity"), "ffee");
    // Searches the raw payload, so the phone's id would be found under whatever member it had
    // slipped into.
    EXPECT_EQ(events[1].payload.find("req-2"), std::string::npos);
}

TEST(PhoneRouteChatAndChanges, malformed_guards_are_refused_before_the_desktop_hears) {
    // A requestId must be a non-empty string without blanks, characterIdentity a string, and
    // basedOn an object whose values are strings. One row breaks each rule while the rest of its
    // body is good, so the 422 can only come from the guard.
    const char* bodies[] = {
        R"({"characterIndex":0,"action":"create-chat","requestId":"has space"})",
        R"({"characterIndex":0,"action":"create-chat","requestId":""})",
        R"({"characterIndex":0,"action":"create-chat","requestId":7})",
        R"({"characterIndex":0,"action":"create-chat","characterIdentity":["x"]})",
        R"({"characterIndex":0,"action":"create-chat","basedOn":"x"})",
        R"({"characterIndex":0,"action":"create-chat","basedOn":{"storyNote":5}})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        DesktopStandIn desktop;
        auto state = paired_state(desktop, 50ms);
        const auto answer = answer_of(handle_remote_mutate, state, phone_headers(), body);
        EXPECT_EQ(answer.status, 422) << answer.body;
        EXPECT_TRUE(desktop.events().empty());
    }
    // Only letters, so the id is refused for its length of 65 and nothing else.
    const std::string too_long =
        "{\"characterIndex\":0,\"action\":\"create-chat\",\"requestId\":\"" + std::string(65, 'a') + "\"}";
    DesktopStandIn desktop;
    EXPECT_EQ(answer_of(handle_remote_mutate, paired_state(desktop, 50ms), phone_headers(), too_long).status,
              422);
}

// The phone sends a change again after losing the answer (or two copies cross): the
// desktop hears of it once, and every copy gets the first one's outcome, also a copy that
// arrives after the answer went out.
TEST(PhoneRouteChatAndChanges, repeated_request_id_is_handed_to_the_desktop_once) {
    struct Case {
        const char* name;
        RouteBody route;
        std::string body;
        std::string_view answer;
    };
    const Case cases[] = {
        {"change", handle_remote_mutate, json::write_compact(kGuardedChange), R"({"ok":true})"},
        {"chat_turn", handle_remote_message, guarded_message("req-turn"), R"({"content":"only once"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopStandIn desktop;
        auto state = paired_state(desktop, 5s);
        // Two copies at once: the second joins the first while it waits.
        PhoneAnswer first, copy;
        std::thread first_phone([&] { first = answer_of(c.route, state, phone_headers(), c.body); });
        // The copy starts only once the first request has raised its event, so it is certain which
        // of the two is the repeat.
        ASSERT_EQ(desktop.wait_for_events(1).size(), 1u);
        std::thread copy_phone([&] { copy = answer_of(c.route, state, phone_headers(), c.body); });
        // Gives the copy time to arrive while the first still waits. A copy that raised an event
        // of its own would show in the count below.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(desktop.events().size(), 1u);
        const auto event = desktop.events()[0];
        ASSERT_TRUE(remote_access_claim_request(event.request_id()));
        // Chat turns and changes wait in separate tables, so the completion has to match the
        // route.
        if (c.route == handle_remote_message)
            complete_chat(event, true, "only once");
        else
            complete_change(event, true);
        first_phone.join();
        copy_phone.join();
        // And a copy long after.
        const auto late = answer_of(c.route, state, phone_headers(), c.body);
        // The waiting copy gets its answer together with the first, and the late one from what was
        // remembered. All three must be equal, as the phone can't tell which of its tries got
        // through.
        for (const PhoneAnswer* answer : std::initializer_list<const PhoneAnswer*>{&first, &copy, &late}) {
            EXPECT_EQ(answer->status, 200);
            EXPECT_EQ(answer->body, c.answer);
        }
        EXPECT_EQ(desktop.events().size(), 1u) << "the desktop heard of a repeat";
        // The same id from another device is another request.
        state.shared->paired_device = "phone-2";
        // Phone-2 was paired just above, so it passes authorisation with the very same body. That
        // a second event follows shows that repeats are recognised by device and id together.
        std::thread other([&] { (void)answer_of(c.route, state, phone_headers("phone-2"), c.body); });
        EXPECT_EQ(desktop.wait_for_events(2).size(), 2u);
        // The code serves both routes, so both completions are called; the one whose table doesn't
        // hold the id does nothing.
        const auto other_event = desktop.events().back();
        (void)remote_access_complete_chat({other_event.request_id(), true, "x", std::nullopt});
        (void)remote_access_complete_mutation({other_event.request_id(), true, std::nullopt});
        other.join();
    }
}

// A request whose wait ran out before the page took it was never applied: the page can
// no longer claim it, and the phone's retry with the same id is a new try.
TEST(PhoneRouteChatAndChanges, expired_request_is_never_applied) {
    DesktopStandIn desktop;
    // The retry must be claimed within the wait, from another thread, also in the sanitizer
    // build on a busy machine; the first request simply waits it out.
    auto state = paired_state(desktop, 1s);
    // An id of its own: the repeat table outlives each test, and other tests answer theirs.
    const auto change = guarded_change("req-expired");
    const auto expired = answer_of(handle_remote_mutate, state, phone_headers(), change);
    EXPECT_EQ(expired.status, 500);
    const auto first_event = desktop.events().at(0);
    // The refused claim is what makes the retry harmless: a page that reads the event late learns
    // it must not apply it, so the change can't happen twice.
    EXPECT_FALSE(remote_access_claim_request(first_event.request_id()));

    // The main thread is blocked in the retry below, so this one plays the page. It waits for the
    // second event and claims it before completing it, as a page does.
    std::thread retry([&] {
        desktop.wait_for_events(2);
        const auto second_event = desktop.events().at(1);
        EXPECT_TRUE(remote_access_claim_request(second_event.request_id()));
        complete_change(second_event, true);
    });
    const auto retried = answer_of(handle_remote_mutate, state, phone_headers(), change);
    retry.join();
    EXPECT_EQ(retried.status, 200) << retried.body;
}

// A request the page claimed may have been applied, yet it ends like any other: at the end
// of its wait, or at once when the page that claimed it goes away (a reload, a crash, a
// close). The phone hears the time-out; a retry with the same id gets the same answer at
// once and never reaches the desktop again, and a late answer from the page changes nothing.
TEST(PhoneRouteChatAndChanges, claimed_request_ends_by_its_wait_or_when_its_page_goes) {
    constexpr std::string_view kChatTimeOut =
        R"({"error":"Mirrowvale did not receive a desktop reply before the remote request timed out."})";
    constexpr std::string_view kChangeTimeOut = R"({"error":"Mirrowvale did not receive a desktop )"
                                                R"(confirmation before the companion update timed out."})";
    struct Case {
        const char* name;
        RouteBody route;
        std::string body;
        std::string_view time_out;
        bool page_goes;
    };
    const Case cases[] = {
        {"turn_waited_out", handle_remote_message, guarded_message("req-claimed-1"), kChatTimeOut, false},
        {"turn_page_gone", handle_remote_message, guarded_message("req-claimed-2"), kChatTimeOut, true},
        {"change_waited_out", handle_remote_mutate, guarded_change("req-claimed-3"), kChangeTimeOut, false},
        {"change_page_gone", handle_remote_mutate, guarded_change("req-claimed-4"), kChangeTimeOut, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tells the other thread that the claim has been made. It can be set only once per case,
        // which fits the single event a case may raise.
        std::promise<void> claimed;
        // Claims the request but never completes it, so only the wait or the page's going can end
        // it.
        DesktopStandIn desktop([&claimed](const RaisedEvent& event) {
            EXPECT_TRUE(remote_access_claim_request(event.request_id()));
            claimed.set_value();
        });
        // Gone at once must not mean "by the end of the wait".
        auto state = paired_state(desktop, c.page_goes ? 60s : 200ms);
        std::thread page_goes;
        if (c.page_goes)
            page_goes = std::thread([&] {
                // The page must not go before the claim, or the claim would be refused and the
                // request would count as never applied. The limit of 5 s lets the thread finish
                // even if no event comes.
                if (claimed.get_future().wait_for(5s) == std::future_status::ready)
                    desktop_page_gone();
            });
        const auto ended = answer_of(c.route, state, phone_headers(), c.body);
        if (page_goes.joinable()) {
            page_goes.join();
            // The page's presence is shared by the whole process, so it has to be restored before
            // the retry and the next case.
            desktop_page_ready();
        }
        EXPECT_EQ(ended.status, 500);
        EXPECT_EQ(ended.body, c.time_out);

        const auto event = desktop.events().at(0);
        (void)remote_access_complete_chat({event.request_id(), true, "too late", std::nullopt});
        (void)remote_access_complete_mutation({event.request_id(), true, std::nullopt});
        // Answered with the remembered time-out, unlike an unclaimed request, whose retry starts
        // anew: after a claim nobody can tell whether the change was made.
        const auto retried = answer_of(c.route, state, phone_headers(), c.body);
        EXPECT_EQ(retried.status, 500);
        EXPECT_EQ(retried.body, c.time_out);
        EXPECT_EQ(desktop.events().size(), 1u) << "a retry reached the desktop again";
    }
}

// Whatever becomes of its event, a request ends: a claim its page sent before it went,
// read only after, ends it with the time-out at once (nothing was applied, so a retry is a
// new try, which the next page takes); a request the page claimed while its event failed
// to reach the page still ends by its wait, and a retry gets the same answer.
TEST(PhoneRouteChatAndChanges, request_ends_whatever_became_of_its_event) {
    constexpr std::string_view kChatTimeOut =
        R"({"error":"Mirrowvale did not receive a desktop reply before the remote request timed out."})";
    constexpr std::string_view kChangeTimeOut = R"({"error":"Mirrowvale did not receive a desktop )"
                                                R"(confirmation before the companion update timed out."})";
    enum class Fate { ClaimedAfterItsPageWent, ClaimedButNotSent };
    struct Case {
        const char* name;
        Fate fate;
        RouteBody route;
        std::string body;
        std::string_view time_out;
    };
    const Case cases[] = {
        {"turn_claimed_late", Fate::ClaimedAfterItsPageWent, handle_remote_message,
         guarded_message("req-fate-1"), kChatTimeOut},
        {"change_claimed_late", Fate::ClaimedAfterItsPageWent, handle_remote_mutate,
         guarded_change("req-fate-2"), kChangeTimeOut},
        {"turn_not_sent", Fate::ClaimedButNotSent, handle_remote_message, guarded_message("req-fate-3"),
         kChatTimeOut},
        {"change_not_sent", Fate::ClaimedButNotSent, handle_remote_mutate, guarded_change("req-fate-4"),
         kChangeTimeOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool late = c.fate == Fate::ClaimedAfterItsPageWent;
        // A late case leaves the event unread for the page thread. The other claims it and then
        // throws, so the route sees a failed hand-over of a request the page already has. It can't
        // answer that the hand-over failed, as it does for an unclaimed one, and has to wait
        // instead.
        DesktopStandIn desktop([&](const RaisedEvent& event) {
            if (late)
                return;
            EXPECT_TRUE(remote_access_claim_request(event.request_id()));
            throw std::runtime_error("the page went away while its event was on the way");
        });
        // Long for a claim read late, so only the claim can end the wait in time.
        auto state = paired_state(desktop, late ? 60s : 300ms);
        std::thread page([&] {
            if (!late)
                return;
            const auto events = desktop.wait_for_events(1);
            ASSERT_EQ(events.size(), 1u);
            // The order matters: the page goes first and its claim is read afterwards. The claim
            // is then refused, which is also what ends the request.
            desktop_page_gone();
            EXPECT_FALSE(remote_access_claim_request(events[0].request_id()));
        });
        const auto started = std::chrono::steady_clock::now();
        const auto ended = answer_of(c.route, state, phone_headers(), c.body);
        page.join();
        // The late cases have a wait of 60 s, so an answer within 5 s can only come from the
        // refused claim. The others end by their own 300 ms.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(ended.status, 500);
        EXPECT_EQ(ended.body, c.time_out);
        // Must come before the retry, whose event has to be claimed by a page that is present.
        desktop_page_ready();

        if (late) {
            // Not applied: the retry goes to the desktop again, and the next page answers it.
            std::thread next_page([&] {
                const auto events = desktop.wait_for_events(2);
                ASSERT_EQ(events.size(), 2u);
                EXPECT_TRUE(remote_access_claim_request(events[1].request_id()));
                // Both completions are called for either route; the one for the other table finds
                // nothing.
                complete_chat(events[1], true, "after the reload");
                complete_change(events[1], true);
            });
            const auto retried = answer_of(c.route, state, phone_headers(), c.body);
            next_page.join();
            EXPECT_EQ(retried.status, 200) << retried.body;
        } else {
            const auto retried = answer_of(c.route, state, phone_headers(), c.body);
            EXPECT_EQ(retried.body, c.time_out);
            // One event in total, because the claim made the time-out the final answer for this
            // id.
            EXPECT_EQ(desktop.events().size(), 1u) << "a retry reached the desktop again";
        }
    }
}

// A phone that keeps retrying while its request is with the desktop holds only a few
// waits: the oldest repeats are told the server is busy, the newest get the outcome.
TEST(PhoneRouteChatAndChanges, repeats_of_a_waiting_request_hold_a_few_waits) {
    DesktopStandIn desktop;
    // Far longer than the test runs, so no request ends by its wait and a 503 can only mean that a
    // repeat was crowded out.
    auto state = paired_state(desktop, 30s);
    const auto body = guarded_change("req-retried");
    // Three more than may wait together, so the repeats 1 to 3 are pushed out and the rest stay,
    // whatever the limit is.
    constexpr size_t kRepeats = kJoinedLimit + 3;
    std::vector<std::promise<PhoneAnswer>> answers(kRepeats + 1);
    // Calls the route with a callback instead of through answer_of, so sending doesn't block. One
    // thread can then send them all in a known order, which decides which repeats are the oldest.
    auto send = [&](size_t i) {
        handle_remote_mutate(state, phone_headers(), body,
                             [&answers, i](PhoneAnswer answer) { answers[i].set_value(std::move(answer)); });
    };
    // Slot 0 is the original request. Its event is awaited before the repeats are sent, so they
    // join it and none takes its place.
    send(0);
    const auto event = desktop.wait_for_events(1).at(0);
    for (size_t i = 1; i <= kRepeats; ++i)
        send(i);
    // The crowded-out repeats are answered before the desktop is.
    for (size_t i = 1; i <= kRepeats - kJoinedLimit; ++i) {
        // A promise gives out its future only once, so this loop takes the slots 1 to 3 and the
        // later one takes others.
        auto answered = answers[i].get_future();
        ASSERT_EQ(answered.wait_for(5s), std::future_status::ready) << i;
        EXPECT_EQ(answered.get().status, 503) << i;
    }
    ASSERT_TRUE(remote_access_claim_request(event.request_id()));
    complete_change(event, true);
    // Checks the original, the oldest repeat that was kept (number 4) and the newest, which are
    // the two edges of the group that stayed.
    for (size_t i : {size_t{0}, kRepeats - kJoinedLimit + 1, kRepeats}) {
        auto answered = answers[i].get_future();
        ASSERT_EQ(answered.wait_for(5s), std::future_status::ready) << i;
        EXPECT_EQ(answered.get().body, R"({"ok":true})") << i;
    }
    EXPECT_EQ(desktop.events().size(), 1u);
}
