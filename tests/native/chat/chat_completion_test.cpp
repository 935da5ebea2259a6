/*
 * Pins the JSON that build_chat_completion_body writes for the local model and the way
 * parse_local_model_response reads the answer. A request supplies the messages and optional
 * overrides, while the run options choose one of six presets by chat style and reasoning. Bodies
 * are compared as text, in full or by fragment, so key order and number formatting are part of
 * what is tested. Parser results are flattened to one string, so that content, missing content and
 * errors fit the same table. The wording of HTTP statuses is checked as well.
 */
#include "chat/chat_completion.h"
#include "platform/http_status.h"

#include <gtest/gtest.h>

using namespace mirrowvale;
using namespace mirrowvale::chat;

namespace {

// The messages hold a quotation mark, which must be escaped in JSON, and an é, which must go out
// as plain UTF-8. An override left empty falls back to the default or preset value.
ModelRequest request_with(std::optional<double> temperature, std::optional<std::uint32_t> max_tokens = {}) {
    ModelRequest request;
    request.messages = {{"system", "Be \"kind\"."}, {"user", "Hi é"}};
    request.temperature = temperature;
    request.maxTokens = max_tokens;
    return request;
}

// Keys are expected in alphabetical order at both levels, so content comes before role although
// the request lists the role first. A change of order or number format fails here even if the JSON
// means the same.
TEST(ChatCompletionBody, is_written_byte_for_byte_in_key_order) {
    const auto body =
        build_chat_completion_body(request_with(std::nullopt), {false, false, false, false, ChatStyle::Wild});
    EXPECT_EQ(
        body,
        R"({"dry_allowed_length":4,"dry_base":1.75,"dry_multiplier":0.25,"dry_penalty_last_n":768,)"
        R"("frequency_penalty":0.03,"max_tokens":700,"messages":[{"content":"Be \"kind\".","role":"system"},)"
        R"({"content":"Hi é","role":"user"}],"min_p":0.02,"model":"wild","presence_penalty":0.22,)"
        R"("repeat_last_n":768,"repeat_penalty":1.09,"stream":false,"temperature":1.0,"top_k":60,"top_p":0.96})");
}

// A requested temperature is limited by bounds that depend on both style and reasoning. Casual
// with reasoning turns 0.8 into 0.7 and 0.2 into 0.55, while the same 0.2 becomes 0.65 without
// reasoning.
TEST(ChatCompletionBody, temperature_is_clamped_into_the_preset_range) {
    struct Case {
        const char* name;
        bool reasoning;
        ChatStyle style;
        std::optional<double> requested;
        // The comma after the number is part of the match; without it, 0.7 would also be found in
        // 0.72.
        const char* sent;
    };
    // 0.8500000000000001 lies just above the lower Wild bound of 0.85, so it must pass unchanged
    // and be printed with all its digits. With no request the preset's own default is sent, which
    // need not be a bound: Echo sends 0.7, although its lower bound is 0.58.
    const Case cases[] = {
        {"casual_reasoning_high", true, ChatStyle::Casual, 0.8, "\"temperature\":0.7,"},
        {"casual_reasoning_low", true, ChatStyle::Casual, 0.2, "\"temperature\":0.55,"},
        {"casual_low", false, ChatStyle::Casual, 0.2, "\"temperature\":0.65,"},
        {"wild_low", false, ChatStyle::Wild, 0.2, "\"temperature\":0.85,"},
        {"echo_low", false, ChatStyle::Echo, 0.2, "\"temperature\":0.58,"},
        {"inside_range_kept_exactly", false, ChatStyle::Wild, 0.8500000000000001,
         "\"temperature\":0.8500000000000001,"},
        {"default_wild_reasoning", true, ChatStyle::Wild, std::nullopt, "\"temperature\":0.72,"},
        {"default_echo", false, ChatStyle::Echo, std::nullopt, "\"temperature\":0.7,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto body = build_chat_completion_body(request_with(c.requested),
                                                     {false, false, false, c.reasoning, c.style});
        EXPECT_NE(body.find(c.sent), std::string::npos) << body;
    }
}

TEST(ChatCompletionBody, max_tokens_default_and_zero) {
    const ModelRunOptions casual{};
    EXPECT_NE(build_chat_completion_body(request_with({}), casual).find("\"max_tokens\":700,"),
              std::string::npos);
    // An explicit zero is a value, not a missing one, so it must not be replaced by 700.
    EXPECT_NE(build_chat_completion_body(request_with({}, 0), casual).find("\"max_tokens\":0,"),
              std::string::npos);
}

TEST(ParseLocalModelResponse, reads_the_first_choice_in_either_form) {
    struct Case {
        const char* name;
        const char* text;
        std::string expected; // the first content, "<none>", or "error: ..."
    };
    // In the array form each bracket stands for one level: response, list of choices, choice,
    // message. Content keeps its surrounding spaces, and null content counts the same as none. The
    // error columns count from 1: the second "choices" key ends at column 23, and in the trailing
    // case the object takes 14 characters and a space follows, so the x is at column 16.
    const Case cases[] = {
        {"object", R"({"choices":[{"message":{"content":" hi ","role":"assistant"},"index":0}],"x":1})",
         " hi "},
        {"arrays", R"([[[[" hi "]]]])", " hi "},
        {"null_content", R"({"choices":[{"message":{"content":null}}]})", "<none>"},
        {"no_content", R"({"choices":[{"message":{"reasoning_content":"thinking"}}]})", "<none>"},
        {"no_choices", R"({"object":"chat.completion"})", "error: missing field `choices`"},
        {"choice_without_message", R"({"choices":[{}]})", "error: missing field `message`"},
        {"content_not_text", R"({"choices":[{"message":{"content":5}}]})",
         "error: invalid type: integer `5`, expected a string"},
        {"repeated_key", R"({"choices":[],"choices":[]})",
         "error: duplicate field `choices` at line 1 column 23"},
        {"trailing", R"({"choices":[]} x)", "error: trailing characters at line 1 column 16"},
        {"not_json", "<html>", "error: expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto response = parse_local_model_response(c.text);
        // Errors are sorted out first, then an empty list, and the first choice is read last,
        // because indexing an empty list would be undefined.
        std::string seen;
        if (!response)
            seen = "error: " + response.error().message;
        else if (response->choices.empty() || !response->choices[0].message.content)
            seen = "<none>";
        else
            seen = *response->choices[0].message.content;
        EXPECT_EQ(seen, c.expected);
    }
}

// Codes without a standard phrase, such as 599 and 299, keep their number and get a placeholder,
// so the text is never just a bare number.
TEST(DescribeHttpStatus, gives_the_standard_reason_phrase) {
    EXPECT_EQ(platform::describe_http_status(500), "500 Internal Server Error");
    EXPECT_EQ(platform::describe_http_status(400), "400 Bad Request");
    EXPECT_EQ(platform::describe_http_status(599), "599 <unknown status code>");
    EXPECT_EQ(platform::describe_http_status(404), "404 Not Found");
    EXPECT_EQ(platform::describe_http_status(503), "503 Service Unavailable");
    EXPECT_EQ(platform::describe_http_status(299), "299 <unknown status code>");
}

} // namespace

namespace {

// Holds the complete body for each pairing of three styles with reasoning on or off. Changing a
// sampling value in a preset means changing its row here too.
TEST(ChatCompletionBody, golden_bodies_of_the_six_presets) {
    struct Case {
        bool reasoning;
        ChatStyle style;
        const char* body;
    };
    const Case
        cases[] =
            {
                {true, ChatStyle::Casual,
                 R"({"dry_allowed_length":3,"dry_base":1.75,"dry_multiplier":0.35,"dry_penalty_last_n":1024,"frequency_penalty":0.0,"max_tokens":700,"messages":[{"content":"Hi","role":"user"}],"min_p":0.0,"model":"casual","presence_penalty":0.8,"repeat_last_n":1024,"repeat_penalty":1.1,"stream":false,"temperature":0.6,"top_k":20,"top_p":0.95})"},
                {true, ChatStyle::Wild,
                 R"({"dry_allowed_length":4,"dry_base":1.75,"dry_multiplier":0.2,"dry_penalty_last_n":768,"frequency_penalty":0.0,"max_tokens":700,"messages":[{"content":"Hi","role":"user"}],"min_p":0.0,"model":"wild","presence_penalty":1.0,"repeat_last_n":768,"repeat_penalty":1.08,"stream":false,"temperature":0.72,"top_k":30,"top_p":0.97})"},
                {true, ChatStyle::Echo,
                 R"({"dry_allowed_length":3,"dry_base":1.75,"dry_multiplier":0.4,"dry_penalty_last_n":1024,"frequency_penalty":0.0,"max_tokens":700,"messages":[{"content":"Hi","role":"user"}],"min_p":0.0,"model":"echo","presence_penalty":0.7,"repeat_last_n":1024,"repeat_penalty":1.11,"stream":false,"temperature":0.58,"top_k":20,"top_p":0.93})"},
                {false, ChatStyle::Casual,
                 R"({"dry_allowed_length":3,"dry_base":1.75,"dry_multiplier":0.55,"dry_penalty_last_n":1024,"frequency_penalty":0.04,"max_tokens":700,"messages":[{"content":"Hi","role":"user"}],"min_p":0.03,"model":"casual","presence_penalty":0.12,"repeat_last_n":1024,"repeat_penalty":1.13,"stream":false,"temperature":0.78,"top_k":40,"top_p":0.92})"},
                {false, ChatStyle::Wild,
                 R"({"dry_allowed_length":4,"dry_base":1.75,"dry_multiplier":0.25,"dry_penalty_last_n":768,"frequency_penalty":0.03,"max_tokens":700,"messages":[{"content":"Hi","role":"user"}],"min_p":0.02,"model":"wild","presence_penalty":0.22,"repeat_last_n":768,"repeat_penalty":1.09,"stream":false,"temperature":1.0,"top_k":60,"top_p":0.96})"},
                {false,
                 ChatStyle::Echo, R"({"dry_allowed_length":3,"dry_base":1.75,"dry_multiplier":0.45,"dry_penalty_last_n":1024,"frequency_penalty":0.03,"max_tokens":700,"messages":[{"content":"Hi","role":"user"}],"min_p":0.04,"model":"echo","presence_penalty":0.08,"repeat_last_n":1024,"repeat_penalty":1.11,"stream":false,"temperature":0.7,"top_k":40,"top_p":0.9})"},
            };
    // Temperature and token limit stay unset, so the rows show the presets' own temperatures and
    // the default of 700.
    ModelRequest request;
    request.messages = {{"user", "Hi"}};
    for (const auto& c : cases) {
        // The rows have no names, so the expected body itself identifies a failing one.
        SCOPED_TRACE(c.body);
        // The first three flags are all true here and all false in the byte-for-byte test above,
        // yet the Wild sampling values agree. Those flags affect how the engine is loaded, not
        // what is sent to it.
        EXPECT_EQ(build_chat_completion_body(request, {true, true, true, c.reasoning, c.style}), c.body);
    }
}

} // namespace
