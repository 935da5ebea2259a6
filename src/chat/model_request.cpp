/*
 * Turns the page's JSON into a ModelRequest, and that into the settings the engine is started
 * with. decode_model_request takes an object or a positional array and passes both through
 * read_request_field, so a field meets the same type checks in either form. The first error ends
 * the decoding, and no partly filled request is returned. parse_model_run_options then reads the
 * free-text settings, where an unknown Chat Style is refused but other unknown words select the
 * default.
 */
#include "chat/model_request.h"

#include "json/record_reader.h"
#include "json/utf8.h"

#include <array>
#include <limits>

namespace mirrowvale::chat {

namespace {

// The order matters twice: an index plus one is the field number that read_request_field switches
// on, and the index is also the position in the array form.
constexpr std::array<std::string_view, 8> kRequestFields{"messages", "temperature",     "maxTokens",
                                                         "modelId",  "modelPackage",    "contextMode",
                                                         "runMode",  "reasoningEnabled"};
// In the array form the first three positions must be there; the rest may be left out.
constexpr size_t kRequiredArrayFields = 3;

using json::invalid_type;

Error invalid_length(size_t length, std::string_view expected) {
    return Error{"invalid length " + std::to_string(length) + ", expected " + std::string(expected)};
}

Result<std::string> read_text(const json::Value& value) {
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.get<std::string>();
}

// Null gives an empty optional, the same as a field left out, so one default covers both.
Result<std::optional<std::string>> read_optional_text(const json::Value& value) {
    if (value.is_null())
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(read_text(value)));
}

// Reads one field's value into the request; `field` is its number from 1 to 8.
Result<void> read_request_field(ModelRequest& request, int field, const json::Value& value) {
    switch (field) {
    case 1: {
        if (!value.is_array())
            return invalid_type(value, "a sequence");
        // Starts from an empty list, so reading the field again replaces the messages instead of
        // adding to them.
        request.messages.clear();
        for (const auto& element : value)
            request.messages.push_back(TRY(decode_model_message(element)));
        return {};
    }
    case 2:
        if (value.is_null())
            return {};
        // Whole numbers pass too: 1 is stored as 1.0. No range is checked here.
        if (!value.is_number())
            return invalid_type(value, "f64");
        request.temperature = value.get<double>();
        return {};
    case 3:
        if (value.is_null())
            return {};
        if (value.is_number_unsigned()) {
            // Compared at 64 bits before the cast: 4294967295 is accepted, while 4294967296 is an
            // error instead of wrapping to 0.
            auto number = value.get<std::uint64_t>();
            if (number > std::numeric_limits<std::uint32_t>::max())
                return Error{"invalid value: " + json::describe_found(value) + ", expected u32"};
            request.maxTokens = static_cast<std::uint32_t>(number);
            return {};
        }
        // A negative integer such as -1 has the right kind but a bad value; 1.5 or a text goes on
        // to the type error below.
        if (value.is_number_integer())
            return Error{"invalid value: " + json::describe_found(value) + ", expected u32"};
        return invalid_type(value, "u32");
    case 8:
        if (value.is_null())
            return {};
        if (!value.is_boolean())
            return invalid_type(value, "a boolean");
        request.reasoningEnabled = value.get<bool>();
        return {};
    default: {
        // Fields 4 to 7 in order, so contextMode, field 6, is index 2. A number outside 1 to 8
        // would index past this table; callers must pass only known field numbers.
        std::optional<std::string>* targets[] = {&request.modelId, &request.modelPackage,
                                                 &request.contextMode, &request.runMode};
        *targets[field - 4] = TRY(read_optional_text(value));
        return {};
    }
    }
}

// The text or its default, without white space around it, with ASCII letters lower-cased.
std::string prepare_setting(const std::optional<std::string>& value, std::string_view fallback) {
    // The fallback stands in for a missing value only. A blank text stays and is empty after
    // trimming.
    const std::string text = value ? *value : std::string(fallback);
    std::string prepared(json::trim_unicode_white_space(text));
    for (auto& c : prepared) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return prepared;
}

} // namespace

std::optional<int> identify_model_request_field(std::string_view key) {
    for (size_t i = 0; i < kRequestFields.size(); ++i) {
        if (kRequestFields[i] == key)
            return static_cast<int>(i + 1);
    }
    return std::nullopt;
}

Result<ModelMessage> decode_model_message(const json::Value& value) {
    ModelMessage message;
    if (value.is_object()) {
        // Flags rather than a test for empty text, because an empty role or content is valid.
        bool has_role = false, has_content = false;
        // Keys in byte order, as the reader visits them: "content" before "role".
        for (const auto& [key, member] : value.items()) {
            if (key != "role" && key != "content")
                continue;
            (key == "role" ? message.role : message.content) = TRY(read_text(member));
            (key == "role" ? has_role : has_content) = true;
        }
        if (!has_role)
            return Error{"missing field `role`"};
        if (!has_content)
            return Error{"missing field `content`"};
        return message;
    }
    if (value.is_array()) {
        // The length is settled before any element is read, so an array of three fails on its
        // length even if its first element is not a text.
        if (value.size() < 2)
            return invalid_length(value.size(), "struct ModelMessage with 2 elements");
        if (value.size() > 2)
            return invalid_length(value.size(), "fewer elements in array");
        auto role = TRY(read_text(value[0]));
        auto content = TRY(read_text(value[1]));
        return ModelMessage{std::move(role), std::move(content)};
    }
    return invalid_type(value, "struct ModelMessage");
}

Result<ModelRequest> decode_model_request(const json::Value& value) {
    ModelRequest request;
    if (value.is_object()) {
        bool has_messages = false;
        for (const auto& [key, member] : value.items()) {
            auto field = identify_model_request_field(key);
            // Unknown keys are skipped without looking at their values.
            if (!field)
                continue;
            TRY(read_request_field(request, *field, member));
            // Records that the key was there; an empty message list is accepted.
            has_messages = has_messages || *field == 1;
        }
        if (!has_messages)
            return Error{"missing field `messages`"};
        return request;
    }
    if (value.is_array()) {
        for (size_t i = 0; i < kRequestFields.size(); ++i) {
            // With two elements the loop stops at index 2 with a length error; with three it
            // returns at index 3 and leaves the other fields unset. Elements before the end are
            // decoded first, so a wrong type among them is reported instead of the length.
            if (i >= value.size()) {
                if (i < kRequiredArrayFields)
                    return invalid_length(value.size(), "struct ModelRequest with 8 elements");
                return request;
            }
            TRY(read_request_field(request, static_cast<int>(i + 1), value[i]));
        }
        // Reached only after all eight fields were read, so a bad field is reported before a
        // surplus element.
        if (value.size() > kRequestFields.size())
            return invalid_length(value.size(), "fewer elements in array");
        return request;
    }
    return invalid_type(value, "struct ModelRequest");
}

Result<ModelRunOptions> parse_model_run_options(const ModelRequest& request) {
    ModelRunOptions options;
    const std::string style = prepare_setting(request.modelId, "casual");
    // A blank style counts as Casual, as do "standard" and "enhanced".
    if (style.empty() || style == "casual" || style == "standard" || style == "enhanced")
        options.chatStyle = ChatStyle::Casual;
    else if (style == "wild")
        options.chatStyle = ChatStyle::Wild;
    else if (style == "echo" || style == "roleplay")
        options.chatStyle = ChatStyle::Echo;
    else
        return Error{"Mirrowvale received an unknown Chat Style. Choose Casual, Wild, or Echo."};

    // Any word but "lite" selects the standard model.
    options.lite = prepare_setting(request.modelPackage, "standard") == "lite";
    const std::string context = prepare_setting(request.contextMode, "default");
    // Other words, "default" among them, keep the larger context of 32768 that engine_arguments
    // passes.
    options.performanceContext = context == "16k" || context == "16384" || context == "performance";
    options.cpu = prepare_setting(request.runMode, "gpu") == "cpu";
    options.reasoning = request.reasoningEnabled.value_or(false);
    return options;
}

std::string local_engine_label(const ModelRunOptions& options) {
    // Indexed by the enum's value, so the names must keep the order of ChatStyle.
    static constexpr std::string_view kStyleNames[] = {"Casual", "Wild", "Echo"};
    std::string label = options.lite ? "Mirrowvale Lite " : "Mirrowvale Standard ";
    label += kStyleNames[static_cast<int>(options.chatStyle)];
    if (options.reasoning)
        label += " Reasoning";
    return label;
}

} // namespace mirrowvale::chat
