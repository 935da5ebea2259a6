#pragma once

// One chat turn with the local engine: the sampling preset of the request's Chat Style
// and reasoning setting, the chat-completion request, and the reply's text.

#include "chat/model_request.h"
#include "platform/app_handle.h"
#include "platform/result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirrowvale::chat {

struct ModelReply {
    std::string content;
};

struct SamplingPreset {
    double temperature, temperature_min, temperature_max;
    double top_p;
    int top_k;
    double min_p, repeat_penalty;
    int repeat_last_n;
    double presence_penalty, frequency_penalty, dry_multiplier, dry_base;
    int dry_allowed_length, dry_penalty_last_n;
};

const SamplingPreset& sampling_preset(bool reasoning, ChatStyle style);

// The compact JSON body of the chat-completion request, keys in byte order.
std::string build_chat_completion_body(const ModelRequest& request, const ModelRunOptions& options);

struct LocalModelMessage {
    std::optional<std::string> content;
};
struct LocalModelChoice {
    LocalModelMessage message;
};
struct LocalModelResponse {
    std::vector<LocalModelChoice> choices;
};

Result<LocalModelResponse> parse_local_model_response(std::string_view text);

// Only one local AI runtime runs at a time, so a chat request stops Image Studio before
// it starts the engine. Image Studio's library sits above chat's (its start stops the
// engine), so the application hands chat that stop once at start-up; until then there is
// nothing to stop.
using StopOtherAiRuntime = std::function<Result<void>()>;
void set_stop_other_ai_runtime(StopOtherAiRuntime stop);

// The command body: checks the request, stops the other AI runtime, brings up the engine
// and asks it for one reply.
Result<ModelReply> send_to_local_model(const platform::AppHandle& app, const ModelRequest& request);

} // namespace mirrowvale::chat
