/*
 * Sends one chat request to the local engine and returns the trimmed text of the first choice.
 * send_to_local_model drives the steps in a fixed order: check the request, stop the other AI
 * runtime, start the engine, wait until it is healthy, post the body, then read the reply. The
 * body combines the request with a sampling preset picked by reasoning and chat style. A failure
 * at any step ends the request with an error message. The only state kept here between requests is
 * the stop function, guarded by its lock.
 */
#include "chat/chat_completion.h"

#include "chat/local_engine.h"
#include "platform/http_status.h"
#include "json/record_reader.h"
#include "json/strict_reader.h"
#include "json/utf8.h"
#include "json/writer.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace mirrowvale::chat {

namespace {

// Reasoning on, then off; each in Chat Style order: Casual, Wild, Echo.
constexpr std::array<SamplingPreset, 6> kPresets{{
    {0.6, 0.55, 0.7, 0.95, 20, 0.0, 1.1, 1024, 0.8, 0.0, 0.35, 1.75, 3, 1024},
    {0.72, 0.65, 0.85, 0.97, 30, 0.0, 1.08, 768, 1.0, 0.0, 0.2, 1.75, 4, 768},
    {0.58, 0.52, 0.68, 0.93, 20, 0.0, 1.11, 1024, 0.7, 0.0, 0.4, 1.75, 3, 1024},
    {0.78, 0.65, 0.9, 0.92, 40, 0.03, 1.13, 1024, 0.12, 0.04, 0.55, 1.75, 3, 1024},
    {1.0, 0.85, 1.15, 0.96, 60, 0.02, 1.09, 768, 0.22, 0.03, 0.25, 1.75, 4, 768},
    {0.7, 0.58, 0.8, 0.9, 40, 0.04, 1.11, 1024, 0.08, 0.03, 0.45, 1.75, 3, 1024},
}};

// The stop of the other AI runtime, copied out under the lock and called outside it, so
// a slow stop never holds a concurrent request's look at it.
std::mutex g_other_runtime_lock;
StopOtherAiRuntime g_stop_other_runtime;

Result<void> stop_other_ai_runtime() {
    StopOtherAiRuntime stop;
    {
        std::lock_guard lock(g_other_runtime_lock);
        stop = g_stop_other_runtime;
    }
    // With no stop function set there is nothing to stop, which counts as success.
    if (!stop)
        return {};
    return stop();
}

// Indexed by the ChatStyle value, like the rows of kPresets, so both must keep the enum's order.
constexpr std::string_view kStyleIds[] = {"casual", "wild", "echo"};
// Applies only when the request gives no maxTokens.
constexpr std::uint32_t kDefaultMaxTokens = 700;

using json::invalid_type;

// A record of the engine's reply: an object (unknown keys ignored) or an array of its
// fields in order; `fields` names them for the messages.
Result<std::vector<json::Value*>> reply_record(json::Value& value, std::string_view name,
                                               std::initializer_list<json::FieldRule> fields) {
    return json::take_record_fields(value, name, std::vector<json::FieldRule>(fields));
}

// Missing or null content is accepted and leaves the message without any, which
// send_to_local_model later reports as an empty reply. Content of another type, such as a number,
// is an error and makes the whole response unreadable.
Result<LocalModelMessage> read_message(json::Value& value) {
    auto fields = TRY(reply_record(value, "LocalModelMessage", {{"content", json::Presence::Optional}}));
    LocalModelMessage message;
    json::Value* content = fields[0];
    if (content && !content->is_null()) {
        if (!content->is_string())
            return invalid_type(*content, "a string");
        message.content = content->get<std::string>();
    }
    return message;
}

Result<LocalModelChoice> read_choice(json::Value& value) {
    auto fields = TRY(reply_record(value, "LocalModelChoice", {{"message", json::Presence::Required}}));
    // The message is required, so its field is used without the null check that optional content
    // needs.
    return LocalModelChoice{TRY(read_message(*fields[0]))};
}

constexpr std::string_view kEngineHint =
    " Check that the model file is present and that no other local AI engine is using port 8080.";

// Why the engine was not ready. An engine that ended says so, with its exit code or
// signal, at once; only an engine that is still loading after the whole limit is
// reported as not ready in time.
std::string not_ready_message(const std::string& label, const EngineWait& waited,
                              std::chrono::milliseconds limit) {
    const std::string started = "Mirrowvale started " + label + ", but ";
    if (waited.health == EngineHealth::TimedOut) {
        // The cast drops fractions: a limit of 90,500 ms reads as 90 seconds.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        return started + "it was not ready within " + std::to_string(seconds) + " seconds." +
               std::string(kEngineHint);
    }
    const auto& end = waited.end;
    // A stopped engine is told apart from one that ended by itself, and its message leaves out the
    // hint about the model file and port. In both cases the exit details are added only when they
    // are known.
    if (end.stopped)
        return started + "it was stopped before it was ready" +
               (end.how ? " and ended with " + platform::describe_child_end(*end.how) : "") + ".";
    return started + "it ended" + (end.how ? " with " + platform::describe_child_end(*end.how) : "") +
           " before it was ready." + std::string(kEngineHint);
}

// The exchange's failures in the application's words: the HTTP library's names for them
// ("Read", "Write") mean nothing to the person reading the message.
std::string describe_exchange_failure(httplib::Error error) {
    switch (error) {
    case httplib::Error::Connection:
        return "the engine did not accept a connection on 127.0.0.1:8080.";
    case httplib::Error::Read:
        return "the engine closed the connection before it answered.";
    case httplib::Error::Write:
        return "the engine closed the connection while the request was being sent.";
    // Other errors keep the library's own text.
    default:
        return httplib::to_string(error);
    }
}

} // namespace

const SamplingPreset& sampling_preset(bool reasoning, ChatStyle style) {
    // Rows 0 to 2 are for reasoning on and 3 to 5 for reasoning off. A style with value 1 and
    // reasoning off gives 3 + 1 = 4, the fifth row. A new style needs a row in both halves, and
    // the offset 3 must grow with them.
    return kPresets[(reasoning ? 0 : 3) + static_cast<size_t>(style)];
}

std::string build_chat_completion_body(const ModelRequest& request, const ModelRunOptions& options) {
    const auto& preset = sampling_preset(options.reasoning, options.chatStyle);
    // The request's temperature replaces the preset's, but the body clamps it to the preset's
    // range: a value above temperature_max is sent as temperature_max.
    const double wanted = request.temperature.value_or(preset.temperature);
    json::Value messages = json::Value::array();
    for (const auto& message : request.messages)
        messages.push_back({{"content", message.content}, {"role", message.role}});
    // Object keys come out in byte order, which is the order the engine is sent.
    const json::Value body = {
        {"dry_allowed_length", preset.dry_allowed_length},
        {"dry_base", preset.dry_base},
        {"dry_multiplier", preset.dry_multiplier},
        {"dry_penalty_last_n", preset.dry_penalty_last_n},
        {"frequency_penalty", preset.frequency_penalty},
        {"max_tokens", request.maxTokens.value_or(kDefaultMaxTokens)},
        {"messages", std::move(messages)},
        {"min_p", preset.min_p},
        {"model", kStyleIds[static_cast<size_t>(options.chatStyle)]},
        {"presence_penalty", preset.presence_penalty},
        {"repeat_last_n", preset.repeat_last_n},
        {"repeat_penalty", preset.repeat_penalty},
        {"stream", false},
        {"temperature", std::clamp(wanted, preset.temperature_min, preset.temperature_max)},
        {"top_k", preset.top_k},
        {"top_p", preset.top_p},
    };
    return json::write_compact(body);
}

// Reads the engine's reply strictly, then field by field. An empty choices array is still a valid
// response here; the caller decides that it holds no reply.
Result<LocalModelResponse> parse_local_model_response(std::string_view text) {
    static constexpr std::array<json::FieldShape, 1> kShape{{{"choices", json::FieldKind::Sequence}}};
    static constexpr json::RecordShape kResponse{"LocalModelResponse", kShape};
    auto value = TRY(json::read_strict(text, &kResponse));
    auto fields = TRY(reply_record(value, "LocalModelResponse", {{"choices", json::Presence::Required}}));
    LocalModelResponse response;
    // One malformed choice fails the whole response, even a later one whose text would not be
    // used.
    for (auto& element : *fields[0])
        response.choices.push_back(TRY(read_choice(element)));
    return response;
}

void set_stop_other_ai_runtime(StopOtherAiRuntime stop) {
    // A request that has already copied the earlier function still calls that one; the new one
    // applies from the next copy.
    std::lock_guard lock(g_other_runtime_lock);
    g_stop_other_runtime = std::move(stop);
}

Result<ModelReply> send_to_local_model(const platform::AppHandle& app, const ModelRequest& request) {
    if (request.messages.empty())
        return Error{"Mirrowvale cannot send an empty message list to the model."};
    // Options are parsed before anything is stopped or started, so a request with bad options
    // leaves both runtimes as they were.
    auto options = TRY(parse_model_run_options(request));
    const std::string label = local_engine_label(options);

    // Comes before the engine's start: if the stop fails, the request ends here and no engine is
    // started.
    TRY(stop_other_ai_runtime());
    TRY(start_local_engine(app, options));
    // The same limit bounds the wait and is quoted in the message when it runs out.
    const auto limit =
        options.lite ? engine_timings().lite_health_limit : engine_timings().standard_health_limit;
    if (auto waited = wait_for_local_engine(limit); waited.health != EngineHealth::Healthy)
        return Error{not_ready_message(label, waited, limit)};

    // The engine takes as long as it takes: no time-out bounds the exchange itself.
    httplib::Client client("127.0.0.1", engine_port());
    // Post blocks the calling thread until the whole reply is in, since the body asks for no
    // streaming.
    client.set_connection_timeout(std::chrono::hours(24));
    client.set_read_timeout(std::chrono::hours(24));
    client.set_write_timeout(std::chrono::hours(24));
    auto reply =
        client.Post("/v1/chat/completions", build_chat_completion_body(request, options), "application/json");
    if (!reply)
        return Error{"Mirrowvale could not reach " + label +
                     ". Details: " + describe_exchange_failure(reply.error())};
    // Repaired before either use, so the error message and the parser both get valid UTF-8.
    const std::string body = json::replace_invalid_utf8(reply->body);
    // Any status outside 200 to 299 is an error, and the engine's own body is quoted to give the
    // reason.
    if (reply->status < 200 || reply->status > 299)
        return Error{label + " returned an error (" + platform::describe_http_status(reply->status) +
                     "): " + body};

    auto response = parse_local_model_response(body);
    if (!response)
        return Error{"Mirrowvale received an unreadable response from " + label + ": " +
                     response.error().message};
    // Only the first choice counts. The checks run in this order because front() needs a choice to
    // exist, and the content is dereferenced below.
    if (response->choices.empty() || !response->choices.front().message.content)
        return Error{label + " returned an empty reply."};
    const auto content = json::trim_unicode_white_space(*response->choices.front().message.content);
    // A reply of nothing but white space, such as a lone line break, is empty once trimmed and
    // gets the same error as missing content.
    if (content.empty())
        return Error{label + " returned an empty reply."};
    return ModelReply{std::string(content)};
}

} // namespace mirrowvale::chat
