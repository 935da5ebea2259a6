/*
 * Turns posted JSON bodies and already parsed command arguments into typed requests, and writes a
 * library change out again as event text. A posted body goes through read_body_record, which
 * leaves the parsed tree in the caller's variable and returns pointers to its fields in the order
 * of the rules, so the readers pick fields by position. The guards are then looked up by name in
 * the same tree. One member table drives the rules, the reading and the writing of a library
 * change, which keeps their positions in step. The first failed step ends a reader with its error,
 * so no half-filled request gets out.
 */
#include "remote/phone_requests.h"

#include "json/record_reader.h"
#include "json/strict_reader.h"
#include "json/writer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace mirrowvale::remote {

namespace {

using json::Presence;
using Mutation = RemoteLibraryMutationRequest;

// The kind decides both whether a member is required and how it is checked: Index and Action are
// required, Text and Flag are checked for their type when present, and Any is passed on unchecked.
enum class MemberKind { Index, Action, Text, Flag, Any };

struct MutationMember {
    std::string_view name;
    MemberKind kind;
    // Where an optional member is kept; the index and the action have fields of their own.
    json::Value Mutation::*slot = nullptr;
};

// The members in declaration order, which is also the order of the array form and of the
// event that hands the change to the page.
constexpr std::array<MutationMember, 16> kMutationMembers{{
    {"characterIndex", MemberKind::Index},
    {"conversationId", MemberKind::Text, &Mutation::conversationId},
    {"action", MemberKind::Action},
    {"title", MemberKind::Text, &Mutation::title},
    {"modelId", MemberKind::Text, &Mutation::modelId},
    {"reasoningEnabled", MemberKind::Flag, &Mutation::reasoningEnabled},
    {"personaId", MemberKind::Text, &Mutation::personaId},
    {"scenarioId", MemberKind::Text, &Mutation::scenarioId},
    {"storyNoteEnabled", MemberKind::Flag, &Mutation::storyNoteEnabled},
    {"storyNote", MemberKind::Text, &Mutation::storyNote},
    {"pinnedMemories", MemberKind::Text, &Mutation::pinnedMemories},
    {"memoryLog", MemberKind::Text, &Mutation::memoryLog},
    {"lustScale", MemberKind::Text, &Mutation::lustScale},
    {"isFavorite", MemberKind::Flag, &Mutation::isFavorite},
    {"canonLocks", MemberKind::Any, &Mutation::canonLocks},
    {"sceneCast", MemberKind::Any, &Mutation::sceneCast},
}};

// Built from the member table at compile time, so rule i, and with it field i, belongs to member
// i. Members 0 and 2 come out required, the other 14 optional.
constexpr auto kMutationRules = [] {
    std::array<json::FieldRule, kMutationMembers.size()> rules{};
    for (size_t i = 0; i < rules.size(); ++i) {
        const auto kind = kMutationMembers[i].kind;
        const bool required = kind == MemberKind::Index || kind == MemberKind::Action;
        rules[i] = {kMutationMembers[i].name, required ? Presence::Required : Presence::Optional};
    }
    return rules;
}();

// The order here is a contract with the reader, which takes deviceId from fields[0] and deviceName
// from fields[1]. The same holds for the rule lists below.
constexpr std::array<json::FieldRule, 2> kPairRules{{
    {"deviceId", Presence::Required},
    {"deviceName", Presence::Required},
}};

constexpr std::array<json::FieldRule, 3> kMessageRules{{
    {"characterIndex", Presence::Required},
    {"conversationId", Presence::Required},
    {"text", Presence::Required},
}};

constexpr std::array<json::FieldRule, 4> kCompleteChatRules{{
    {"requestId", Presence::Required},
    {"ok", Presence::Required},
    {"content", Presence::Optional},
    {"error", Presence::Optional},
}};

constexpr std::array<json::FieldRule, 3> kCompleteMutationRules{{
    {"requestId", Presence::Required},
    {"ok", Presence::Required},
    {"error", Presence::Optional},
}};

// Reads a posted body as one record. The reader itself refuses a repeated field, an array
// with too many values and a value that is no record, each with where it stopped; the
// fields are then found in declaration order. The pointers point into `value`.
Result<std::vector<json::Value*>> read_body_record(std::string_view body, json::Value& value,
                                                   std::string_view name,
                                                   std::span<const json::FieldRule> rules) {
    std::vector<json::FieldShape> shape;
    // Each field is declared with kind Any, which leaves the type checks to the reader that asked
    // for the field.
    for (const auto& rule : rules)
        shape.push_back({rule.name, json::FieldKind::Any});
    const json::RecordShape record{name, shape};
    // The tree goes into the caller's variable before any pointer is taken. The caller must keep
    // it alive, and not assign to it, while it uses the fields.
    value = TRY(json::read_strict(body, &record));
    return json::take_record_fields(value, name, rules);
}

// A position in the library's lists: a JSON integer that is not negative.
Result<std::uint64_t> read_index(const json::Value& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    const std::string found = json::describe_found(value);
    // Unsigned numbers have returned by now, so an integer here is negative: -1 is reported as a
    // wrong value, 1.5 or "3" as a wrong type.
    if (value.is_number_integer())
        return Error{"invalid value: " + found + ", expected u64"};
    return Error{"invalid type: " + found + ", expected u64"};
}

// An optional text: left out and null both mean none.
Result<std::optional<std::string>> read_optional_text(const json::Value* value) {
    if (!value || value->is_null())
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(json::read_text(*value)));
}

// An optional member that the page receives as it came, null when it was left out.
Result<json::Value> read_passed_member(json::Value* value, MemberKind kind) {
    if (!value || value->is_null())
        return json::Value();
    // The text is read only to check it; the result is dropped and the JSON value itself is what
    // gets passed on.
    if (kind == MemberKind::Text)
        (void)TRY(json::read_text(*value));
    if (kind == MemberKind::Flag)
        (void)TRY(json::read_flag(*value));
    // Moves the member out of the parsed tree, so the same field must not be read from there
    // again.
    return std::move(*value);
}

// A request id the phone made: short, and only of letters, digits, "-" and "_", so that it
// can never carry anything but itself.
bool is_request_id(std::string_view id) {
    constexpr size_t kLongest = 64;
    return !id.empty() && id.size() <= kLongest && std::ranges::all_of(id, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

// The guards are read from the object form only; the array form keeps its fixed length.
Result<PhoneRequestGuards> read_guards(const json::Value& value) {
    PhoneRequestGuards guards;
    // A body in array form gives empty guards, not an error: no request id, and null for the other
    // two.
    if (!value.is_object())
        return guards;
    if (auto id = value.find("requestId"); id != value.end() && !id->is_null()) {
        guards.requestId = TRY(json::read_text(*id));
        if (!is_request_id(*guards.requestId))
            return Error{"invalid value: string, expected a request id of 1 to 64 letters, digits, - or _"};
    }
    // Checked as a text but kept as a JSON value, so null can stand for none and the event can
    // write it without converting.
    if (auto identity = value.find("characterIdentity"); identity != value.end() && !identity->is_null()) {
        (void)TRY(json::read_text(*identity));
        guards.characterIdentity = *identity;
    }
    if (auto based_on = value.find("basedOn"); based_on != value.end() && !based_on->is_null()) {
        if (!based_on->is_object())
            return Error{"invalid type: " + json::describe_found(*based_on) + ", expected a map"};
        // The names are free, but one fingerprint that is no text fails the whole request. An
        // empty object passes and stays an object, distinct from null.
        for (const auto& [name, fingerprint] : based_on->items())
            (void)TRY(json::read_text(fingerprint));
        guards.basedOn = *based_on;
    }
    return guards;
}

} // namespace

Result<RemotePairRequest> read_pair_request(std::string_view body) {
    json::Value value;
    const auto fields = TRY(read_body_record(body, value, "RemotePairRequest", kPairRules));
    RemotePairRequest request;
    // Both fields are required by the rules, so their pointers are used without a null test. A
    // rule turned Optional would need one, as read_optional_text has.
    request.deviceId = TRY(json::read_text(*fields[0]));
    request.deviceName = TRY(json::read_text(*fields[1]));
    return request;
}

Result<RemoteMessageRequest> read_message_request(std::string_view body) {
    json::Value value;
    const auto fields = TRY(read_body_record(body, value, "RemoteMessageRequest", kMessageRules));
    RemoteMessageRequest request;
    request.characterIndex = TRY(read_index(*fields[0]));
    request.conversationId = TRY(json::read_text(*fields[1]));
    request.text = TRY(json::read_text(*fields[2]));
    // The guards are not among the rules, so they have no position in fields and are looked up in
    // the tree by name.
    request.guards = TRY(read_guards(value));
    return request;
}

Result<RemoteLibraryMutationRequest> read_mutation_request(std::string_view body) {
    json::Value value;
    const auto fields = TRY(read_body_record(body, value, "RemoteLibraryMutationRequest", kMutationRules));
    RemoteLibraryMutationRequest request;
    for (size_t i = 0; i < kMutationMembers.size(); ++i) {
        const auto& member = kMutationMembers[i];
        switch (member.kind) {
        case MemberKind::Index:
            request.characterIndex = TRY(read_index(*fields[i]));
            break;
        case MemberKind::Action:
            request.action = TRY(json::read_text(*fields[i]));
            break;
        default:
            // Text, Flag and Any land here, so each row of those kinds needs a slot; going through
            // a null member pointer would be undefined.
            request.*member.slot = TRY(read_passed_member(fields[i], member.kind));
            break;
        }
    }
    // The members above were moved out of this tree, but the guards have names of their own, so
    // they are still there to read.
    request.guards = TRY(read_guards(value));
    return request;
}

Result<RemoteCompleteChatRequest> read_complete_chat_request(json::Value&& value) {
    // The argument is parsed already, so the strict reader is skipped and the fields are taken
    // straight from the tree, which must outlive the pointers.
    const auto fields = TRY(json::take_record_fields(value, "RemoteCompleteChatRequest", kCompleteChatRules));
    RemoteCompleteChatRequest request;
    request.requestId = TRY(json::read_text(*fields[0]));
    request.ok = TRY(json::read_flag(*fields[1]));
    // The pointer itself is passed, not what it points to, because it may be null for an optional
    // field.
    request.content = TRY(read_optional_text(fields[2]));
    request.error = TRY(read_optional_text(fields[3]));
    return request;
}

Result<RemoteCompleteMutationRequest> read_complete_mutation_request(json::Value&& value) {
    const auto fields =
        TRY(json::take_record_fields(value, "RemoteCompleteMutationRequest", kCompleteMutationRules));
    RemoteCompleteMutationRequest request;
    request.requestId = TRY(json::read_text(*fields[0]));
    request.ok = TRY(json::read_flag(*fields[1]));
    request.error = TRY(read_optional_text(fields[2]));
    return request;
}

std::string format_mutation_event(std::string_view request_id, const RemoteLibraryMutationRequest& request) {
    // Storage for what the request does not hold as JSON. Only three are filled: 0 with the
    // request id, 1 with the character index and 3 with the action. The fields point into this
    // array, so it must last until the record is written.
    std::array<json::Value, kMutationMembers.size() + 1> values;
    std::array<json::Field, kMutationMembers.size() + 3> fields;
    // The id comes from the parameter; the one in the request's guards is not written.
    values[0] = request_id;
    fields[0] = {"requestId", &values[0]};
    for (size_t i = 0; i < kMutationMembers.size(); ++i) {
        const auto& member = kMutationMembers[i];
        if (member.kind == MemberKind::Index)
            values[i + 1] = request.characterIndex;
        else if (member.kind == MemberKind::Action)
            values[i + 1] = request.action;
        // A member with a slot is written straight from the request without a copy, and its entry
        // in values stays unused. Everything sits one place later than in the table, since the
        // request id comes first.
        fields[i + 1] = {member.name, member.slot ? &(request.*member.slot) : &values[i + 1]};
    }
    // With 16 members, fields 0 to 16 are taken, so the two guards go to 17 and 18. They are
    // written even when null, so the event has the same 19 fields each time.
    fields[kMutationMembers.size() + 1] = {"characterIdentity", &request.guards.characterIdentity};
    fields[kMutationMembers.size() + 2] = {"basedOn", &request.guards.basedOn};
    std::string text;
    json::write_record(text, fields, json::Layout::Compact);
    return text;
}

} // namespace mirrowvale::remote
