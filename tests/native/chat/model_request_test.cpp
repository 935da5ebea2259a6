/*
 * Checks how parsed JSON becomes a model request, and how that request becomes the options of a
 * run. Decoding is tested first on refusals, by exact message, then on input it has to accept, in
 * object and in array form. The options test chains both steps: the text is parsed, decoded and
 * handed to parse_model_run_options, and the outcome is judged by its engine label or its failure
 * message. A row there that does not decode ends the test before its settings are looked at.
 */
#include "chat/model_request.h"

#include <gtest/gtest.h>

using namespace mirrowvale;
using namespace mirrowvale::chat;

namespace {

TEST(DecodeModelRequest, refusals_name_the_first_bad_field) {
    struct Case {
        const char* name;
        const char* input;
        const char* expected;
    };
    // Where several fields are bad, the message shows which was looked at first. Object keys go in
    // byte order, so with messages, maxTokens and contextMode wrong at once the 5 of contextMode
    // is reported, because "c" sorts before "m". In the same way content 2 is reported before role
    // 1. The maxTokens rows sit around the u32 range: 4294967296 is one more than the largest
    // value, 4294967295. A fraction fails by its type, while -1 and the oversized integer fail by
    // their value.
    const Case cases[] = {
        {"no_messages", R"({"temperature": 1})", "missing field `messages`"},
        {"null_messages", R"({"messages": null})", "invalid type: null, expected a sequence"},
        {"message_without_content", R"({"messages": [{"role": "user"}]})", "missing field `content`"},
        {"message_without_role", R"({"messages": [{"content": "hi"}]})", "missing field `role`"},
        {"message_content_not_text", R"({"messages": [{"role": 1, "content": 2}]})",
         "invalid type: integer `2`, expected a string"},
        {"message_array_short", R"({"messages": [["user"]]})",
         "invalid length 1, expected struct ModelMessage with 2 elements"},
        {"message_array_long", R"({"messages": [["user", "a", "b"]]})",
         "invalid length 3, expected fewer elements in array"},
        {"message_scalar", R"({"messages": ["hi"]})",
         "invalid type: string \"hi\", expected struct ModelMessage"},
        {"temperature_text", R"({"messages": [], "temperature": "0.7"})",
         "invalid type: string \"0.7\", expected f64"},
        {"max_tokens_fraction", R"({"messages": [], "maxTokens": 1.5})",
         "invalid type: floating point `1.5`, expected u32"},
        {"max_tokens_negative", R"({"messages": [], "maxTokens": -1})",
         "invalid value: integer `-1`, expected u32"},
        {"max_tokens_too_large", R"({"messages": [], "maxTokens": 4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {"reasoning_as_text", R"({"messages": [], "reasoningEnabled": "on"})",
         "invalid type: string \"on\", expected a boolean"},
        {"style_not_text", R"({"messages": [], "modelId": 3})",
         "invalid type: integer `3`, expected a string"},
        {"first_key_in_byte_order_wins", R"({"messages": 1, "maxTokens": -1, "contextMode": 5})",
         "invalid type: integer `5`, expected a string"},
        {"array_first_not_list", R"([5])", "invalid type: integer `5`, expected a sequence"},
        {"array_one_list", R"([[]])", "invalid length 1, expected struct ModelRequest with 8 elements"},
        {"array_nine", R"([[], null, null, null, null, null, null, null, 1])",
         "invalid length 9, expected fewer elements in array"},
        {"text", R"("hello")", "invalid type: string \"hello\", expected struct ModelRequest"},
        {"null", "null", "invalid type: null, expected struct ModelRequest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = decode_model_request(json::Value::parse(c.input));
        // ASSERT leaves the test at the first row that decodes after all, so error() is not read
        // from a success.
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error().message, c.expected);
    }
}

TEST(DecodeModelRequest, accepts_both_forms_and_leaves_absent_fields_empty) {
    // This input also shows what decoding lets through: a role of any text, an unknown key inside
    // a message, and a message given as a two-element array. The keys model_id and ModelId hold a
    // number that modelId itself would be refused for, so acceptance proves they are ignored as
    // unknown.
    auto full = decode_model_request(json::Value::parse(
        R"({"messages": [{"role": "narrator", "content": "", "extra": 1}, ["user", "hi"]], "temperature": 1,
            "maxTokens": 0, "modelId": " Wild ", "modelPackage": "lite", "contextMode": "16k", "runMode": "cpu",
            "reasoningEnabled": true, "model_id": 5, "ModelId": 5})"));
    ASSERT_TRUE(full) << full.error().message;
    ASSERT_EQ(full->messages.size(), 2u);
    EXPECT_EQ(full->messages[0].role, "narrator");
    EXPECT_EQ(full->messages[1].content, "hi");
    EXPECT_EQ(full->temperature, 1.0);
    // Zero has to arrive as a given value, distinct from a field that was left out.
    EXPECT_EQ(full->maxTokens, 0u);
    // Decoding keeps the blanks and the capital; trimming and case folding wait until
    // parse_model_run_options.
    EXPECT_EQ(full->modelId, " Wild ");
    EXPECT_EQ(full->reasoningEnabled, true);

    // Three elements are enough although the struct has eight, and the five left off count as
    // absent. The refusal rows above mark the limits: one element is too few and nine are too
    // many.
    auto short_array = decode_model_request(json::Value::parse(R"([[], null, null])"));
    ASSERT_TRUE(short_array) << short_array.error().message;
    EXPECT_FALSE(short_array->temperature || short_array->maxTokens || short_array->modelId ||
                 short_array->reasoningEnabled);

    auto only_messages =
        decode_model_request(json::Value::parse(R"({"messages": [], "reasoningEnabled": null})"));
    ASSERT_TRUE(only_messages);
    EXPECT_FALSE(only_messages->reasoningEnabled);
}

TEST(ModelRunOptions, settings_are_read_in_any_case_with_blanks_around_them) {
    struct Case {
        const char* name;
        const char* request;
        const char* label; // or the failure
        bool performance_context;
        bool cpu;
    };
    const Case cases[] = {
        {"defaults", R"({"messages": []})", "Mirrowvale Standard Casual", false, false},
        {"wild_in_capitals", R"({"messages": [], "modelId": "  WILD\t"})", "Mirrowvale Standard Wild", false,
         false},
        {"roleplay", R"({"messages": [], "modelId": "Roleplay"})", "Mirrowvale Standard Echo", false, false},
        {"enhanced_leaves_reasoning", R"({"messages": [], "modelId": "enhanced", "reasoningEnabled": false})",
         "Mirrowvale Standard Casual", false, false},
        {"blank_style", R"({"messages": [], "modelId": " \u00a0 "})", "Mirrowvale Standard Casual", false,
         false},
        {"unknown_style", R"({"messages": [], "modelId": "spicy"})",
         "Mirrowvale received an unknown Chat Style. Choose Casual, Wild, or Echo.", false, false},
        {"non_ascii_style", R"({"messages": [], "modelId": "wİld"})",
         "Mirrowvale received an unknown Chat Style. Choose Casual, Wild, or Echo.", false, false},
        {"lite_padded",
         R"({"messages": [], "modelPackage": "LITE ", "modelId": "wild", "reasoningEnabled": true})",
         "Mirrowvale Lite Wild Reasoning", false, false},
        {"lite_longer", R"({"messages": [], "modelPackage": "lite2"})", "Mirrowvale Standard Casual", false,
         false},
        {"context_16k", R"({"messages": [], "contextMode": "16K"})", "Mirrowvale Standard Casual", true,
         false},
        {"context_16384", R"({"messages": [], "contextMode": " 16384 "})", "Mirrowvale Standard Casual", true,
         false},
        {"context_performance", R"({"messages": [], "contextMode": "performance"})",
         "Mirrowvale Standard Casual", true, false},
        {"context_other", R"({"messages": [], "contextMode": "default"})", "Mirrowvale Standard Casual",
         false, false},
        {"cpu", R"({"messages": [], "runMode": "CPU", "reasoningEnabled": true})",
         "Mirrowvale Standard Casual Reasoning", false, true},
        {"cpu_longer", R"({"messages": [], "runMode": "cpus"})", "Mirrowvale Standard Casual", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = decode_model_request(json::Value::parse(c.request));
        ASSERT_TRUE(request) << request.error().message;
        auto options = parse_model_run_options(*request);
        // For a refused row the label column holds the failure text, and the two flags are skipped
        // because there are no options to read them from.
        if (!options) {
            EXPECT_EQ(options.error().message, c.label);
            continue;
        }
        EXPECT_EQ(local_engine_label(*options), c.label);
        EXPECT_EQ(options->performanceContext, c.performance_context);
        EXPECT_EQ(options->cpu, c.cpu);
    }
}

// Field numbers count from one, so 1 and 8 are the two ends of the eight-field struct. A key that
// differs in case or uses underscores gives no number.
TEST(IdentifyModelRequestField, matches_exact_keys_only) {
    EXPECT_EQ(identify_model_request_field("messages"), 1);
    EXPECT_EQ(identify_model_request_field("reasoningEnabled"), 8);
    EXPECT_EQ(identify_model_request_field("MaxTokens"), std::nullopt);
    EXPECT_EQ(identify_model_request_field("max_tokens"), std::nullopt);
}

} // namespace
