#include "library/library_store.h"
#include "remote/library_snapshot.h"
#include "remote/phone_routes.h"
#include "support/library_fixture.h"
#include "support/library_snapshots.h"
#include "json/writer.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace mirrowvale;
using namespace mirrowvale::testing;
using namespace std::string_literals;

namespace {

constexpr const char* kToken = "mv-test-token";
constexpr const char* kDevice = "phone-1";
const std::string kUnreadable = "Mirrowvale could not read its local library for Remote Access: ";
constexpr const char* kEmptySnapshot =
    R"({"characters":[],"chats":[],"lorebooks":[],"personas":[],"profile":{},"scenarios":[]})";

// The library store's temporary home, seen by a phone that has paired.
class RemoteSnapshot : public LibraryStore {
  protected:
    RemoteSnapshot() {
        state.app = app;
        state.pairing_token = kToken;
        state.shared = std::make_shared<remote::RemoteAccessShared>();
        state.shared->paired_device = kDevice;
    }

    remote::PhoneAnswer get_library(const char* device = kDevice) {
        return remote::handle_remote_library(state, {"Bearer "s + kToken, device});
    }

    std::string snapshot_text() {
        auto snapshot = remote::read_remote_library(app);
        EXPECT_TRUE(snapshot) << snapshot.error().message;
        return snapshot ? json::write_compact(*snapshot) : "";
    }

    void write_library_file(const std::string& text) {
        ASSERT_TRUE(library::library_file_path(app));
        write_file(file, text);
    }

    remote::RemoteRouteState state;
};

std::string error_body(const std::string& message) {
    return json::Value{{"error", message}}.dump();
}

TEST_F(RemoteSnapshot, library_is_sent_sorted_indexed_and_reduced_for_the_phone) {
    write_library_file(R"({
  "profile": {"name": "Sam", "weight": 0.1, "age": 30},
  "characters": [
    {"name": "Ava", "index": 5},
    "loose text",
    {"name": "Bo", "index": 7, "avatar": "data:image/png;base64,AAAA"}
  ],
  "chats": [
    {"activeChatId": "chat-1", "conversations": [
      {"title": "First", "id": "chat-1", "messages": [{"text": "Hi", "role": "user"}],
       "checkpoints": [1], "branchOf": null, "lastMemoryLogUpdateAtMessageCount": 1,
       "reasoningEnabled": true}
    ]},
    null
  ],
  "personas": [{"name": "P", "id": "persona-1", "Zone": true}],
  "scenarios": []
})");
    auto answer = get_library();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "application/json");
    EXPECT_EQ(answer.body,
              R"({"characters":[{"index":0,"name":"Ava"},"loose text",)"
              R"({"avatar":"data:image/png;base64,AAAA","index":2,"name":"Bo"}],)"
              R"("chats":[{"characterIndex":0,"conversations":[{"canonLocks":[],"id":"chat-1",)"
              R"("lustScale":"default","memoryLog":"","messages":[{"role":"user","text":"Hi"}],)"
              R"("modelId":"casual","personaId":"","pinnedMemories":"","reasoningEnabled":true,)"
              R"("scenarioId":"","sceneCast":[],"storyNote":"","storyNoteEnabled":false,"title":"First"}]},)"
              R"({"characterIndex":1,"conversations":[]}],)"
              R"("lorebooks":[],"personas":[{"Zone":true,"id":"persona-1","name":"P"}],)"
              R"("profile":{"age":30,"name":"Sam","weight":0.1},"scenarios":[]})");
}

TEST_F(RemoteSnapshot, no_library_file_gives_the_empty_snapshot) {
    EXPECT_EQ(snapshot_text(), kEmptySnapshot);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A link that leads to itself: the system cannot read its metadata, which the phone takes
// as "nothing saved yet" like a missing file.
TEST_F(RemoteSnapshot, file_whose_metadata_cannot_be_read_gives_the_empty_snapshot) {
    ASSERT_TRUE(library::library_file_path(app));
    std::filesystem::create_symlink(file, file);
    EXPECT_EQ(snapshot_text(), kEmptySnapshot);
}

TEST_F(RemoteSnapshot, file_that_is_a_folder_answers_500) {
    ASSERT_TRUE(library::library_file_path(app));
    std::filesystem::create_directory(file);
    auto answer = get_library();
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, error_body(kUnreadable + "Is a directory (os error 21)"));
}

TEST_F(RemoteSnapshot, file_without_profile_or_lorebooks_sends_null_and_empty) {
    write_library_file(R"({"characters": []})");
    EXPECT_EQ(snapshot_text(),
              R"({"characters":[],"chats":[],"lorebooks":[],"personas":[],"profile":null,"scenarios":[]})");
}

TEST_F(RemoteSnapshot, phone_that_is_not_paired_gets_401) {
    write_library_file("not json");
    auto answer = get_library("phone-2");
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.body, error_body("This Mirrowvale companion is not paired with the desktop app."));
}

TEST_F(RemoteSnapshot, broken_library_files_answer_500_with_the_reason) {
    struct Case {
        const char* name;
        std::string contents;
        std::string expected;
    };
    const Case cases[] = {
        {"trailing_text", "{}\n}", kUnreadable + "trailing characters at line 2 column 1"},
        {"invalid_utf8", "{\"profile\": \"\xC0\xAF\"}", kUnreadable + "stream did not contain valid UTF-8"},
        {"repeated_top_level_key", "{\"chats\": [],\n\"chats\": []}",
         kUnreadable + "duplicate field `chats` at line 2 column 7"},
        {"list_that_is_not_a_list", "{\n  \"characters\": null\n}",
         kUnreadable + "invalid type: null, expected a sequence at line 2 column 20"},
        {"empty_file", "", kUnreadable + "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_library_file(c.contents);
        auto answer = get_library();
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.body, error_body(c.expected));
    }
}

TEST_F(RemoteSnapshot, library_folder_that_cannot_be_made_answers_500) {
    std::filesystem::create_directories(folder.parent_path());
    write_file(folder, "a file where the folder belongs");
    auto answer = get_library();
    EXPECT_EQ(answer.status, 500);
    EXPECT_NE(answer.body.find("Mirrowvale could not create its library folder: "), std::string::npos)
        << answer.body;
}

// A stored conversation with every member at its default, in the order the phone reads it.
constexpr const char* kDefaultPhoneChat =
    R"({"canonLocks":[],"id":"","lustScale":"default","memoryLog":"","messages":[],"modelId":"casual",)"
    R"("personaId":"","pinnedMemories":"","reasoningEnabled":false,"scenarioId":"","sceneCast":[],)"
    R"("storyNote":"","storyNoteEnabled":false,"title":"Chat"})";

TEST(RemoteChat, conversation_without_members_gets_every_default) {
    EXPECT_EQ(json::write_compact(remote::normalize_remote_chat(json::Value::object())), kDefaultPhoneChat);
}

TEST(RemoteChat, members_are_taken_only_when_they_have_the_phone_type) {
    struct Case {
        const char* name;
        const char* stored;
        // The members that differ from the defaults.
        const char* changed;
    };
    const Case cases[] = {
        {"not_an_object", "42", "{}"},
        {"an_array", R"(["title", "x"])", "{}"},
        {"empty_title_stays_empty", R"({"title": ""})", R"({"title": ""})"},
        {"reasoning_as_text_is_false", R"({"reasoningEnabled": "true"})", "{}"},
        {"flags_kept", R"({"reasoningEnabled": true, "storyNoteEnabled": true})",
         R"({"reasoningEnabled": true, "storyNoteEnabled": true})"},
        {"null_messages_stay_null", R"({"messages": null})", R"({"messages": null})"},
        {"lists_copied_whatever_they_hold", R"({"canonLocks": "x", "sceneCast": 3, "messages": {"a": 1}})",
         R"({"canonLocks": "x", "sceneCast": 3, "messages": {"a": 1}})"},
        {"texts_of_other_types_default",
         R"({"id": 5, "title": null, "modelId": false, "lustScale": ["high"], "personaId": {}, "memoryLog": 1.5})",
         "{}"},
        {"texts_kept",
         R"({"id": "c", "modelId": "m", "personaId": "p", "scenarioId": "s", "lustScale": "l",
             "storyNote": "n", "pinnedMemories": "pm", "memoryLog": "ml"})",
         R"({"id": "c", "modelId": "m", "personaId": "p", "scenarioId": "s", "lustScale": "l",
             "storyNote": "n", "pinnedMemories": "pm", "memoryLog": "ml"})"},
        {"other_members_dropped",
         R"({"checkpoints": [1], "branchOf": "chat-0", "lastMemoryLogUpdateAtMessageCount": 3, "index": 1})",
         "{}"},
        {"markup_passes_as_text", R"({"title": "<script>alert(1)</script>"})",
         R"({"title": "<script>alert(1)</script>"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto expected = json::Value::parse(kDefaultPhoneChat);
        expected.update(json::Value::parse(c.changed));
        EXPECT_EQ(remote::normalize_remote_chat(json::Value::parse(c.stored)), expected);
    }
}

TEST(RemoteChat, chat_slots_without_a_conversation_list_give_empty_collections) {
    auto collections = remote::collect_remote_chats(json::Value::parse(
        R"([null, 5, {}, {"conversations": null}, {"conversations": {"id": "x"}}, {"conversations": [7]}])"));
    EXPECT_EQ(json::write_compact(collections),
              R"([{"characterIndex":0,"conversations":[]},{"characterIndex":1,"conversations":[]},)"
              R"({"characterIndex":2,"conversations":[]},{"characterIndex":3,"conversations":[]},)"
              R"({"characterIndex":4,"conversations":[]},{"characterIndex":5,"conversations":[)"s +
                  kDefaultPhoneChat + "]}]");
}

TEST(RemoteChat, characters_get_their_position_and_others_pass_unchanged) {
    auto indexed = remote::index_remote_characters(
        json::Value::parse(R"([{"index": 7}, 1, null, {"name": "n", "index": "x"}, [2]])"));
    EXPECT_EQ(json::write_compact(indexed), R"([{"index":0},1,null,{"index":3,"name":"n"},[2]])");
}

// The desktop may save while the phone reads: every read must be one whole library.
TEST_F(RemoteSnapshot, reads_beside_saves_see_one_whole_library) {
    const auto first = make_snapshot(1, 6, 256 * 1024);
    const auto second = make_snapshot(2, 6, 256 * 1024);
    ASSERT_TRUE(library::save_app_data(app, first));
    const std::string first_text = snapshot_text();
    ASSERT_TRUE(library::save_app_data(app, second));
    const std::string second_text = snapshot_text();
    ASSERT_NE(first_text, second_text);

    constexpr int kSaves = 30;
    std::atomic<bool> saving{true};
    std::atomic<int> failed_saves{0};
    std::thread saver([&] {
        for (int i = 0; i < kSaves; ++i) {
            if (!library::save_app_data(app, i % 2 ? second : first))
                ++failed_saves;
        }
        saving = false;
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int reads = 0, mixed = 0;
    while (saving && std::chrono::steady_clock::now() < deadline) {
        const std::string text = snapshot_text();
        if (text != first_text && text != second_text)
            ++mixed;
        ++reads;
    }
    saver.join();
    EXPECT_EQ(failed_saves, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

} // namespace
