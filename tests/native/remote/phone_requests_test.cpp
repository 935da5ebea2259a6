/*
 * Checks how JSON sent by the phone or handed over by the page becomes typed requests, and the
 * exact wording when it is refused. Phone bodies are read from text, completions from an already
 * parsed value, and both may be objects with named members or arrays in a fixed order. Tables of
 * cases compare error messages in full, so a change of wording in a reader fails here. The
 * remaining tests look at the values of requests that were read.
 */
#include "remote/phone_requests.h"

#include <functional>
#include <gtest/gtest.h>

using namespace mirrowvale;
using namespace mirrowvale::remote;

namespace {

// Reads one body with one of the phone's readers; empty when it reads.
using Reader = std::function<std::string(std::string_view)>;

// The readers return different request types, so this wraps each in one signature that keeps only
// the error message. A body that reads gives an empty string, which lets one table hold both
// accepted and refused bodies.
template <typename Read> Reader refusal_of(Read read) {
    return [read](std::string_view body) {
        auto request = read(body);
        return request ? std::string() : request.error().message;
    };
}

// These live at namespace level because the cases keep pointers to them, not copies.
const Reader kPair = refusal_of(read_pair_request);
const Reader kMessage = refusal_of(read_message_request);
const Reader kMutation = refusal_of(read_mutation_request);

// One body, the reader it goes to and the full message expected. The body is a std::string because
// some cases are put together from pieces.
struct Case {
    const char* name;
    const Reader* reader;
    std::string body;
    std::string expected; // empty: the body reads
};

// Runs every body through its reader. Unknown members are skipped, even when repeated, while a
// known member given twice is refused.
TEST(PhoneRequests, bodies_are_read_or_refused_with_the_readers_wording) {
    // The thirteen optional members that follow the action.
    const std::string null13 = "null,null,null,null,null,null,null,null,null,null,null,null,null";
    // Where a message names a column, it counts from 1 to the last character of the offending
    // part: in pair_repeated_key the second "deviceId" fills columns 34 to 43, hence 43. An index
    // must be written as a whole number from 0 to 18446744073709551615, so 1e2 is refused as 100.0
    // although its value is whole. A change sent as an array needs exactly 16 values: three up to
    // the action, then the thirteen. Cutting the first 5 characters, "null,", from those leaves 12
    // and so 15 values; adding ",null" makes 17, with the closing bracket at column 82.
    const Case cases[] = {
        {"pair_object", &kPair, R"({"deviceId":"d","deviceName":"n","extra":[1]})", ""},
        {"pair_array", &kPair, R"(["d","n"])", ""},
        {"pair_repeated_key", &kPair, R"({"deviceId":"a","deviceName":"n","deviceId":"b"})",
         "duplicate field `deviceId` at line 1 column 43"},
        {"pair_repeated_unknown_key_is_skipped", &kPair, R"({"deviceId":"a","deviceName":"n","x":1,"x":2})",
         ""},
        {"pair_missing_name", &kPair, R"({"deviceId":"d"})", "missing field `deviceName`"},
        {"pair_id_not_text", &kPair, R"({"deviceId":7,"deviceName":"n"})",
         "invalid type: integer `7`, expected a string"},
        {"pair_null_name", &kPair, R"({"deviceId":"d","deviceName":null})",
         "invalid type: null, expected a string"},
        {"pair_short_array", &kPair, R"(["d"])",
         "invalid length 1, expected struct RemotePairRequest with 2 elements"},
        {"pair_long_array", &kPair, R"(["d","n","x"])",
         "invalid length 3, expected fewer elements in array at line 1 column 13"},
        {"pair_text", &kPair, R"("d")",
         "invalid type: string \"d\", expected struct RemotePairRequest at line 1 column 3"},

        {"message_object", &kMessage, R"({"characterIndex":0,"conversationId":"c","text":"t"})", ""},
        {"message_array", &kMessage, R"([18446744073709551615,"c","t"])", ""},
        {"message_negative_index", &kMessage, R"({"characterIndex":-1,"conversationId":"c","text":"t"})",
         "invalid value: integer `-1`, expected u64"},
        {"message_fractional_index", &kMessage, R"({"characterIndex":1.5,"conversationId":"c","text":"t"})",
         "invalid type: floating point `1.5`, expected u64"},
        {"message_exponent_index", &kMessage, R"({"characterIndex":1e2,"conversationId":"c","text":"t"})",
         "invalid type: floating point `100.0`, expected u64"},
        {"message_index_as_text", &kMessage, R"({"characterIndex":"1","conversationId":"c","text":"t"})",
         "invalid type: string \"1\", expected u64"},
        {"message_missing_text", &kMessage, R"({"characterIndex":1,"conversationId":"c"})",
         "missing field `text`"},
        {"message_repeated_text", &kMessage,
         R"({"characterIndex":1,"conversationId":"c","text":"a","text":"b"})",
         "duplicate field `text` at line 1 column 58"},

        {"mutation_least", &kMutation, R"({"characterIndex":2,"action":"delete-chat"})", ""},
        {"mutation_array", &kMutation, "[0,null,\"create-chat\"," + null13 + "]", ""},
        {"mutation_missing_action", &kMutation, R"({"characterIndex":2})", "missing field `action`"},
        {"mutation_missing_index", &kMutation, R"({"action":"delete-chat"})",
         "missing field `characterIndex`"},
        {"mutation_action_null", &kMutation, R"({"characterIndex":2,"action":null})",
         "invalid type: null, expected a string"},
        {"mutation_repeated_title", &kMutation,
         R"({"characterIndex":2,"action":"rename-chat","title":"a","title":"b"})",
         "duplicate field `title` at line 1 column 62"},
        {"mutation_text_for_flag", &kMutation,
         R"({"characterIndex":2,"action":"x","reasoningEnabled":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {"mutation_number_for_text", &kMutation, R"({"characterIndex":2,"action":"x","storyNote":5})",
         "invalid type: integer `5`, expected a string"},
        {"mutation_negative_index", &kMutation, R"({"characterIndex":-3,"action":"x"})",
         "invalid value: integer `-3`, expected u64"},
        {"mutation_fractional_index", &kMutation, R"({"characterIndex":0.5,"action":"x"})",
         "invalid type: floating point `0.5`, expected u64"},
        {"mutation_fifteen_values", &kMutation, "[0,null,\"x\"," + null13.substr(5) + "]",
         "invalid length 15, expected struct RemoteLibraryMutationRequest with 16 elements"},
        {"mutation_seventeen_values", &kMutation, "[0,null,\"x\"," + null13 + ",null]",
         "invalid length 17, expected fewer elements in array at line 1 column 82"},
        {"mutation_any_json_story_tools", &kMutation,
         R"({"characterIndex":1,"action":"x","canonLocks":{"b":1},"sceneCast":"anything"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty `expected` passes only if the body was read, since a refusal brings its
        // message.
        EXPECT_EQ((*c.reader)(c.body), c.expected);
    }
}

// A sender may leave out an optional member or send it as null, and the event made from the change
// must not tell the two apart.
TEST(PhoneRequests, left_out_and_null_members_of_a_change_read_alike) {
    // Also carries an unknown member, which must leave no trace in the event compared below.
    auto least = read_mutation_request(R"({"characterIndex":4,"action":" rename-chat ","ignored":true})");
    auto nulls = read_mutation_request(
        R"({"characterIndex":4,"action":" rename-chat ","conversationId":null,"title":null,"isFavorite":null,
            "canonLocks":null,"sceneCast":null})");
    ASSERT_TRUE(least) << least.error().message;
    ASSERT_TRUE(nulls) << nulls.error().message;
    // Both events get the same id, so a difference could only come from the requests themselves.
    EXPECT_EQ(format_mutation_event("mutation-1", *least), format_mutation_event("mutation-1", *nulls));
    EXPECT_EQ(least->characterIndex, 4u);
    // The spaces around the action survive reading, so code that compares actions can't count on
    // trimmed text.
    EXPECT_EQ(least->action, " rename-chat ");
    // These members hold a JSON null when left out, so they are asked with is_null().
    EXPECT_TRUE(least->conversationId.is_null() && least->sceneCast.is_null());
}

// The members come in another order than the array form uses, which shows that objects are matched
// by name. The spaces around the texts must stay.
TEST(PhoneRequests, message_fields_are_kept_as_sent) {
    auto request = read_message_request(R"({"text":"  hi  ","conversationId":" c ","characterIndex":3})");
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->characterIndex, 3u);
    EXPECT_EQ(request->conversationId, " c ");
    EXPECT_EQ(request->text, "  hi  ");
}

// Covers both kinds of completion, first those that read, then those refused.
TEST(PhoneRequests, page_completions_are_read_from_the_command_argument) {
    auto chat =
        read_complete_chat_request(json::Value::parse(R"({"requestId":"chat-1","ok":true,"content":"hi"})"));
    ASSERT_TRUE(chat) << chat.error().message;
    EXPECT_EQ(chat->requestId, "chat-1");
    EXPECT_TRUE(chat->ok);
    EXPECT_EQ(chat->content, "hi");
    EXPECT_EQ(chat->error, std::nullopt);

    // The array order is id, ok, content, error. The null in third place reads as no content, just
    // as a left-out member does in the object form.
    auto chat_array = read_complete_chat_request(json::Value::parse(R"(["chat-2",false,null,"Error: no"])"));
    ASSERT_TRUE(chat_array) << chat_array.error().message;
    EXPECT_FALSE(chat_array->ok);
    EXPECT_EQ(chat_array->content, std::nullopt);
    EXPECT_EQ(chat_array->error, "Error: no");

    // The answer to a change has no content, so its array form takes 3 values where a chat's takes
    // 4. A failed change may come without an error text.
    auto change =
        read_complete_mutation_request(json::Value::parse(R"({"requestId":"mutation-1","ok":false})"));
    ASSERT_TRUE(change) << change.error().message;
    EXPECT_EQ(change->error, std::nullopt);

    // `chat` picks the reader: true for a chat completion, false for a change.
    struct Refusal {
        const char* name;
        const char* argument;
        bool chat;
        const char* expected;
    };
    // None of these messages names a line or column, unlike some for phone bodies, because the
    // argument is parsed before the reader sees it. A short array is refused even when only the
    // optional error at its end is absent, though an object may leave that out.
    const Refusal refusals[] = {
        {"chat_without_ok", R"({"requestId":"chat-1"})", true, "missing field `ok`"},
        {"chat_ok_as_text", R"({"requestId":"chat-1","ok":"true"})", true,
         "invalid type: string \"true\", expected a boolean"},
        {"chat_content_number", R"({"requestId":"chat-1","ok":true,"content":1})", true,
         "invalid type: integer `1`, expected a string"},
        {"chat_short_array", R"(["chat-1",true,null])", true,
         "invalid length 3, expected struct RemoteCompleteChatRequest with 4 elements"},
        {"change_without_id", R"({"ok":true})", false, "missing field `requestId`"},
        {"change_short_array", R"(["mutation-1",true])", false,
         "invalid length 2, expected struct RemoteCompleteMutationRequest with 3 elements"},
        {"change_scalar", R"("mutation-1")", false,
         "invalid type: string \"mutation-1\", expected struct RemoteCompleteMutationRequest"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        auto argument = json::Value::parse(r.argument);
        // Generic because the two readers return different types; both come down to a message,
        // empty when the argument reads.
        const auto message_of = [](const auto& read) { return read ? std::string() : read.error().message; };
        // Only the chosen branch runs, so the argument is moved from once, and each round parses a
        // new one.
        const std::string message = r.chat ? message_of(read_complete_chat_request(std::move(argument)))
                                           : message_of(read_complete_mutation_request(std::move(argument)));
        EXPECT_EQ(message, r.expected);
    }
}

} // namespace
