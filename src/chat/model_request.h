#pragma once

// One chat request as the page sends it, and the engine settings read from it.

#include "platform/result.h"
#include "json/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirrowvale::chat {

struct ModelMessage {
    std::string role;
    std::string content;
};

struct ModelRequest {
    std::vector<ModelMessage> messages;
    std::optional<double> temperature;
    std::optional<std::uint32_t> maxTokens;
    std::optional<std::string> modelId;
    std::optional<std::string> modelPackage;
    std::optional<std::string> contextMode;
    std::optional<std::string> runMode;
    std::optional<bool> reasoningEnabled;
};

enum class ChatStyle { Casual, Wild, Echo };

struct ModelRunOptions {
    bool lite = false;
    bool performanceContext = false;
    bool cpu = false;
    bool reasoning = false;
    ChatStyle chatStyle = ChatStyle::Casual;
};

Result<ModelRequest> decode_model_request(const json::Value& value);
Result<ModelMessage> decode_model_message(const json::Value& value);
// The field number (1 to 8, in declaration order) of a request key; nothing for an unknown key.
std::optional<int> identify_model_request_field(std::string_view key);

Result<ModelRunOptions> parse_model_run_options(const ModelRequest& request);

// "Mirrowvale Standard Casual", "Mirrowvale Lite Echo Reasoning": the engine's name in
// every message about it.
std::string local_engine_label(const ModelRunOptions& options);

} // namespace mirrowvale::chat
