#include "remote/desktop_handoff.h"
#include "remote/desktop_stand_in.h"
#include "remote/phone_routes.h"
#include "json/utf8.h"
#include "json/writer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <thread>

using namespace mirrowvale;
using namespace mirrowvale::remote;
using namespace mirrowvale::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kNotPaired =
    R"({"error":"This Mirrowvale companion is not paired with the desktop app."})";
constexpr std::string_view kBadMessage =
    R"({"error":"Mirrowvale needs a non-empty message under 12,000 characters and a valid chat."})";
constexpr std::string_view kUnknownAction = R"({"error":"Mirrowvale received an unknown companion action."})";
constexpr std::string_view kChatNeeded = R"({"error":"Mirrowvale needs a valid chat for this change."})";

RemoteRouteState paired_state(DesktopStandIn& desktop, std::chrono::milliseconds wait = 300ms) {
    auto state = route_state(desktop, wait);
    state.shared->paired_device = std::string(kPairedPhone);
    return state;
}

std::string message_body(std::string_view conversation_id, std::string_view text, int character_index = 0) {
    return json::write_compact(
        {{"characterIndex", character_index}, {"conversationId", conversation_id}, {"text", text}});
}

PhoneAnswer send_message(const RemoteRouteState& state, std::string_view text,
                         std::string_view conversation_id = "c1") {
    return handle_remote_message(state, phone_headers(), message_body(conversation_id, text));
}

PhoneAnswer send_change(const RemoteRouteState& state, const json::Value& body) {
    return handle_remote_mutate(state, phone_headers(), json::write_compact(body));
}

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
    std::vector<PhoneAnswer> answers(count);
    std::vector<std::thread> phones;
    for (size_t i = 0; i < count; ++i)
        phones.emplace_back([&, i] { answers[i] = send(i); });
    auto events = desktop.wait_for_events(count);
    EXPECT_EQ(events.size(), count);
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
    auto state = paired_state(desktop, 5s);
    const auto answers = send_together(
        desktop, kTurns, [&](size_t i) { return send_message(state, "message " + std::to_string(i)); },
        [](const RaisedEvent& event) {
            const std::string text = event.parsed().at("text");
            const bool ok = text.back() % 2 == 0;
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
        DesktopStandIn desktop([](const RaisedEvent& event) { complete_chat(event, true, "fine"); });
        auto state = paired_state(desktop);
        const auto answer = send_message(state, c.text, c.conversation_id);
        EXPECT_EQ(answer.status, c.accepted ? 200 : 400);
        EXPECT_EQ(answer.body, c.accepted ? std::string_view(R"({"content":"fine"})") : kBadMessage);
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
    auto state = paired_state(desktop, 50ms);
    (void)handle_remote_message(state, phone_headers(), message_body(" c1 ", "  Hello \"there\" <b> \n", 3));
    const auto events = desktop.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "remote-chat-request");
    const std::string id = events[0].request_id();
    EXPECT_TRUE(id.starts_with("chat-") && id.size() == 37) << id;
    EXPECT_EQ(events[0].payload,
              R"({"requestId":")" + id +
                  R"(","characterIndex":3,"conversationId":" c1 ","text":"Hello \"there\" <b>"})");
}

TEST(PhoneRouteChanges, event_carries_every_member_in_declaration_order) {
    DesktopStandIn desktop;
    auto state = paired_state(desktop, 50ms);
    const std::string body =
        R"({"sceneCast":[{"name":"Mara","role":"guide"}],"action":" chat-settings ","characterIndex":12,
            "conversationId":"  c1 ","modelId":"wild","reasoningEnabled":false,"personaId":"","canonLocks":{"z":1,"a":[true]},
            "lustScale":null,"unknown":"dropped"})";
    (void)handle_remote_mutate(state, phone_headers(), body);
    const auto events = desktop.events();
    ASSERT_EQ(events.size(), 1u);
    const std::string id = events[0].request_id();
    EXPECT_TRUE(id.starts_with("mutation-") && id.size() == 41) << id;
    EXPECT_EQ(
        events[0].payload,
        R"({"requestId":")" + id +
            R"(","characterIndex":12,"conversationId":"  c1 ","action":"chat-settings","title":null,)"
            R"("modelId":"wild","reasoningEnabled":false,"personaId":"","scenarioId":null,"storyNoteEnabled":null,)"
            R"("storyNote":null,"pinnedMemories":null,"memoryLog":null,"lustScale":null,"isFavorite":null,)"
            R"("canonLocks":{"a":[true],"z":1},"sceneCast":[{"name":"Mara","role":"guide"}]})");
}

TEST(PhoneRouteChatAndChanges, silent_desktop_gives_the_time_out_texts) {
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
        const auto turn = handle_remote_message(state, c.headers, message_body("c1", "hello"));
        const auto change =
            handle_remote_mutate(state, c.headers, R"({"characterIndex":0,"action":"create-chat"})");
        EXPECT_EQ(turn.status, 401);
        EXPECT_EQ(turn.body, kNotPaired);
        EXPECT_EQ(change.status, 401);
        EXPECT_EQ(change.body, kNotPaired);
        EXPECT_TRUE(desktop.events().empty());
    }
}

TEST(PhoneRouteChatAndChanges, body_is_refused_before_authorisation) {
    DesktopStandIn desktop;
    auto state = paired_state(desktop);
    const PhoneHeaders stranger{std::nullopt, std::nullopt};
    const auto change = handle_remote_mutate(state, stranger, R"({"characterIndex":0})");
    EXPECT_EQ(change.status, 422);
    EXPECT_EQ(change.body,
              "Failed to deserialize the JSON body into the target type: missing field `action`");
    const auto turn =
        handle_remote_message(state, stranger, R"({"characterIndex":-1,"conversationId":"c","text":"t"})");
    EXPECT_EQ(turn.status, 422);
    EXPECT_EQ(turn.body,
              "Failed to deserialize the JSON body into the target type: invalid value: integer `-1`, "
              "expected u64");
}

TEST(PhoneRouteChatAndChanges, emitter_failure_answers_500_and_leaves_nothing_behind) {
    DesktopStandIn unused;
    auto state = paired_state(unused);
    state.app.emit = [](std::string, std::string) { throw std::runtime_error("window gone"); };
    EXPECT_EQ(send_message(state, "hello").body,
              R"({"error":"Mirrowvale could not hand this message to the desktop app."})");
    EXPECT_EQ(send_change(state, {{"characterIndex", 0}, {"action", "create-chat"}}).body,
              R"({"error":"Mirrowvale could not hand the companion update to the desktop app."})");
    EXPECT_EQ(pending_chat_replies().waiting_count() + pending_mutations().waiting_count(), 0u);
}

} // namespace
