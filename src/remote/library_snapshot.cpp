#include "remote/library_snapshot.h"

#include "library/library_data.h"
#include "library/library_store.h"
#include "platform/files.h"
#include "json/strict_reader.h"
#include "json/valid_utf8.h"

#include <string_view>
#include <utility>

namespace mirrowvale::remote {

namespace {

constexpr std::string_view kUnreadable = "Mirrowvale could not read its local library for Remote Access: ";

Error unreadable(std::string_view cause) {
    return Error{std::string(kUnreadable) + std::string(cause)};
}

// Before the desktop's first save there is no file: the phone is shown an empty library,
// with an empty profile rather than none.
json::Value empty_snapshot() {
    json::Value snapshot = json::Value::object();
    for (const char* key : {"characters", "chats", "lorebooks", "personas", "scenarios"})
        snapshot[key] = json::Value::array();
    snapshot["profile"] = json::Value::object();
    return snapshot;
}

// A stored member that the phone takes only when it has the expected JSON type; anything
// else, absence included, gives the phone's default.
template <typename Is>
json::Value member_of_type(const json::Value& stored, const char* key, json::Value fallback, Is is_type) {
    if (!stored.is_object())
        return fallback;
    auto found = stored.find(key);
    return found != stored.end() && is_type(*found) ? *found : std::move(fallback);
}

// A stored member that the phone takes whatever it holds (null and scalars included); only
// a missing key becomes an empty list. The member is moved out, since the stored
// conversation is a copy made for this snapshot.
json::Value member_as_stored(json::Value& stored, const char* key) {
    if (!stored.is_object())
        return json::Value::array();
    auto found = stored.find(key);
    return found != stored.end() ? std::move(*found) : json::Value::array();
}

json::Value text_member(const json::Value& stored, const char* key, const char* fallback) {
    return member_of_type(stored, key, fallback, [](const json::Value& v) { return v.is_string(); });
}

json::Value flag_member(const json::Value& stored, const char* key) {
    return member_of_type(stored, key, false, [](const json::Value& v) { return v.is_boolean(); });
}

json::Value phone_chat(json::Value stored) {
    json::Value chat = json::Value::object();
    chat["id"] = text_member(stored, "id", "");
    chat["title"] = text_member(stored, "title", "Chat");
    chat["modelId"] = text_member(stored, "modelId", "casual");
    chat["reasoningEnabled"] = flag_member(stored, "reasoningEnabled");
    chat["personaId"] = text_member(stored, "personaId", "");
    chat["scenarioId"] = text_member(stored, "scenarioId", "");
    chat["lustScale"] = text_member(stored, "lustScale", "default");
    chat["storyNoteEnabled"] = flag_member(stored, "storyNoteEnabled");
    chat["storyNote"] = text_member(stored, "storyNote", "");
    chat["pinnedMemories"] = text_member(stored, "pinnedMemories", "");
    chat["memoryLog"] = text_member(stored, "memoryLog", "");
    chat["messages"] = member_as_stored(stored, "messages");
    chat["canonLocks"] = member_as_stored(stored, "canonLocks");
    chat["sceneCast"] = member_as_stored(stored, "sceneCast");
    return chat;
}

// The workers below take their input by value: the public functions hand them a copy,
// the snapshot hands them the freshly parsed lists, so a library's images and messages are
// moved into the answer rather than copied once more.
json::Value indexed_characters(json::Value characters) {
    if (!characters.is_array())
        return json::Value::array();
    size_t position = 0;
    for (auto& character : characters) {
        if (character.is_object())
            character["index"] = position;
        ++position;
    }
    return characters;
}

json::Value phone_chat_collections(json::Value chats) {
    json::Value collections = json::Value::array();
    if (!chats.is_array())
        return collections;
    size_t position = 0;
    for (auto& slot : chats) {
        json::Value conversations = json::Value::array();
        if (slot.is_object()) {
            auto stored = slot.find("conversations");
            if (stored != slot.end() && stored->is_array()) {
                for (auto& conversation : *stored)
                    conversations.push_back(phone_chat(std::move(conversation)));
            }
        }
        collections.push_back({{"characterIndex", position}, {"conversations", std::move(conversations)}});
        ++position;
    }
    return collections;
}

} // namespace

Result<json::Value> read_remote_library(const platform::AppHandle& app) {
    auto path = TRY(library::library_file_path(app));

    // The phone only reads what the desktop saved. A file that is missing, or whose
    // metadata cannot be read, is taken as "nothing saved yet", since the phone can do
    // nothing about either and the desktop still holds its library.
    auto state = platform::probe_path(path);
    if (!state || *state == platform::PathState::Missing)
        return empty_snapshot();

    // The store replaces the file whole by a rename, so this read, which takes no lock, gets
    // either the library before a save running beside it or the one after, never a mixture.
    auto text = platform::read_whole_file(path, json::kReadPadding);
    if (!text)
        return unreadable(text.error().message);
    if (!json::is_valid_utf8(*text))
        return unreadable("stream did not contain valid UTF-8");

    auto data = library::parse_library_file(*text);
    if (!data)
        return unreadable(data.error().message);

    json::Value snapshot = json::Value::object();
    snapshot["characters"] = indexed_characters(std::move(data->characters));
    snapshot["chats"] = phone_chat_collections(std::move(data->chats));
    snapshot["lorebooks"] = std::move(data->lorebooks);
    snapshot["personas"] = std::move(data->personas);
    snapshot["profile"] = std::move(data->profile);
    snapshot["scenarios"] = std::move(data->scenarios);
    return snapshot;
}

json::Value index_remote_characters(const json::Value& characters) {
    return indexed_characters(characters);
}

json::Value collect_remote_chats(const json::Value& chats) {
    return phone_chat_collections(chats);
}

json::Value normalize_remote_chat(const json::Value& conversation) {
    return phone_chat(conversation);
}

} // namespace mirrowvale::remote
