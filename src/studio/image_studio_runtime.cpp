#include "studio/image_studio_runtime.h"

#include "chat/local_engine.h"
#include "config/app_data_folder.h"
#include "platform/files.h"
#include "platform/process.h"
#include "studio/comfy_client.h"
#include "studio/image_studio_cancel.h"
#include "json/writer.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace mirrowvale::studio {

namespace {

namespace fs = std::filesystem;

// The one lock of the runtime. The start holds it from the look at the record to the
// recording of its new process (folders, model path file and launch included), never
// during the engine stop, the readiness wait or the queue clearing; the stop holds it
// while it ends the process and waits for it. No other lock is taken while it is held.
std::mutex g_runtime_lock;
// The ComfyUI process this application started; nothing when none was, or after a stop.
std::optional<platform::ChildProcess> g_runtime;

constexpr std::string_view kNotRunning = "Image Studio is not running yet.";
constexpr std::string_view kNotReady =
    "Image Studio started, but ComfyUI did not become ready within 90 seconds.";
constexpr std::string_view kExited = "Image Studio started, but ComfyUI exited before it became ready";

std::vector<std::string> launch_arguments(const ImageStudioConfig& config) {
    std::vector<std::string> arguments{"-s",
                                       config.comfyMain,
                                       "--windows-standalone-build",
                                       "--disable-auto-launch",
                                       "--input-directory",
                                       config.inputDir,
                                       "--output-directory",
                                       config.outputDir,
                                       "--listen",
                                       config.host,
                                       "--port",
                                       std::to_string(config.port)};
    // No --enable-cors-header: with it, ComfyUI drops its own check of where a request
    // comes from and answers every web page, which could then queue workflows on this PC.
    return arguments;
}

// Where the new ComfyUI's output goes: the app's data folder, beside the library. When
// that folder cannot be found or made, the output goes to nothing rather than the start
// failing for want of a log.
std::optional<fs::path> comfy_log_path() {
    auto folder = config::app_data_folder();
    if (!folder || !platform::create_folders(*folder))
        return std::nullopt;
    return *folder / kComfyLogFileName;
}

// A message about a ComfyUI that did not come up, with where its own account of that is.
std::string naming_the_log(std::string_view message, const std::optional<fs::path>& log) {
    std::string text(message);
    if (log)
        text += " ComfyUI's output is in " + log->string() + ".";
    return text;
}

enum class Launched { Now, Already };

struct Launch {
    Launched how;
    pid_t pid = -1;
    std::optional<fs::path> log{};
};

// Everything of the start that must not run twice at once: the look at the recorded
// process, the folders, the model path file and the launch.
Result<Launch> launch_under_lock(const ImageStudioConfig& config) {
    std::lock_guard lock(g_runtime_lock);
    if (g_runtime) {
        // A recorded process that still runs is left to come up on its own; the caller
        // neither waits for it nor clears its queue.
        if (g_runtime->running())
            return Launch{Launched::Already};
        g_runtime.reset();
    }
    if (auto created = platform::create_folders(config.inputDir); !created)
        return Error{"Mirrowvale could not create Image Studio input folder: " + created.error().message};
    if (auto created = platform::create_folders(config.outputDir); !created)
        return Error{"Mirrowvale could not create Image Studio output folder: " + created.error().message};
    TRY(write_extra_model_paths(config));
    auto log = comfy_log_path();
    auto child = platform::ChildProcess::spawn(
        {config.pythonExe, launch_arguments(config), config.runtimeRoot, log.value_or(fs::path())});
    if (!child)
        return Error{"Mirrowvale could not start Image Studio: " + child.error().message};
    const pid_t pid = child->pid();
    g_runtime.emplace(std::move(*child));
    return Launch{Launched::Now, pid, std::move(log)};
}

// How the ComfyUI launched as `pid` ended, once it has ended while still recorded; nothing
// while it runs, or after a stop (or a later start) has taken it out of the record.
std::optional<platform::ChildEnd> recorded_end(pid_t pid) {
    std::lock_guard lock(g_runtime_lock);
    if (!g_runtime || g_runtime->pid() != pid || g_runtime->running())
        return std::nullopt;
    return g_runtime->end();
}

// Waits for the new ComfyUI to open its port. On the time-out the process stays recorded
// and running: it may still come up, and only a stop ends it. One that ends on its own
// ends the wait at once, since it will never answer.
Result<void> wait_until_ready(const ImageStudioConfig& config, const Launch& launch) {
    const auto& waits = image_studio_runtime_settings().waits;
    const auto deadline = std::chrono::steady_clock::now() + waits.readiness_limit;
    for (;;) {
        if (image_studio_waits_cancelled())
            return Error{std::string(kWaitsCancelled)};
        if (std::chrono::steady_clock::now() >= deadline)
            return Error{naming_the_log(kNotReady, launch.log)};
        if (comfy_answers(config))
            return {};
        if (auto end = recorded_end(launch.pid))
            return Error{naming_the_log(
                std::string(kExited) + " (" + platform::describe_child_end(*end) + ").", launch.log)};
        if (!pause_image_studio(waits.readiness_pause))
            return Error{std::string(kWaitsCancelled)};
    }
}

enum class Reading { Empty, Busy };

Result<Reading> read_queue(const ImageStudioConfig& config, QueueCounts& counts) {
    auto queue = TRY(comfy_request(config, "GET", "/queue", std::nullopt));
    counts = count_queue_jobs(queue);
    return counts.running == 0 && counts.pending == 0 ? Reading::Empty : Reading::Busy;
}

std::size_t list_length(const json::Value& queue, const char* key) {
    if (!queue.is_object())
        return 0;
    auto member = queue.find(key);
    if (member == queue.end() || !member->is_array())
        return 0;
    return member->size();
}

} // namespace

bool comfy_answers(const ImageStudioConfig& config) {
    return probe_image_studio_port(ComfyAddress{config.host, config.port},
                                   image_studio_runtime_settings().waits.probe);
}

Result<json::Value> comfy_request(const ImageStudioConfig& config, std::string_view method,
                                  std::string_view path, const std::optional<json::Value>& body,
                                  const RefusalReader& explain) {
    if (image_studio_waits_cancelled())
        return Error{std::string(kWaitsCancelled)};
    auto reply =
        image_studio_request(ComfyAddress{config.host, config.port}, method, path, body,
                             ComfyTimeouts{image_studio_runtime_settings().waits.request_io}, explain);
    // An exchange the cancel cut short ends with whatever it had read, or with a broken
    // connection; either way the close is the reason, and what was read is not used.
    if (image_studio_waits_cancelled())
        return Error{std::string(kWaitsCancelled)};
    return reply;
}

ImageStudioRuntimeSettings& image_studio_runtime_settings() {
    static ImageStudioRuntimeSettings settings;
    return settings;
}

Result<ImageStudioConfig> load_runtime_config() {
    const auto& search = image_studio_runtime_settings().search;
    return load_image_studio_config(search ? *search : process_image_studio_search());
}

std::string format_image_studio_status(const ImageStudioStatus& status) {
    const json::Value installed(status.installed);
    const json::Value running(status.running);
    const json::Value message(status.message);
    const json::Field fields[] = {{"installed", &installed}, {"running", &running}, {"message", &message}};
    std::string text;
    json::write_record(text, fields, json::Layout::Compact);
    return text;
}

ImageStudioStatus image_studio_status() {
    auto config = load_runtime_config();
    if (!config)
        return ImageStudioStatus{false, false, config.error().message};
    // The paths are checked in this order, so the first missing piece is the one named.
    for (const auto* path :
         {&config->pythonExe, &config->comfyMain, &config->workflowPath, &config->modelsRoot}) {
        if (!platform::is_present(*path))
            return ImageStudioStatus{false, false, "Image Studio is missing: " + *path};
    }
    if (comfy_answers(*config))
        return ImageStudioStatus{true, true, "Image Studio is ready."};
    return ImageStudioStatus{true, false, "Image Studio is installed and ready to start."};
}

Result<void> start_image_studio() {
    // Only one local AI runtime runs at a time, and the engine goes first.
    TRY(chat::stop_local_chat_model());
    auto config = TRY(load_runtime_config());
    // A ComfyUI that already answers is used as it is, whoever started it.
    if (comfy_answers(config))
        return clear_image_studio_queue(config);
    auto launched = TRY(launch_under_lock(config));
    if (launched.how == Launched::Already)
        return {};
    TRY(wait_until_ready(config, launched));
    return clear_image_studio_queue(config);
}

Result<void> prepare_image_studio_session() {
    auto config = TRY(load_runtime_config());
    if (!comfy_answers(config))
        return Error{std::string(kNotRunning)};
    return clear_image_studio_queue(config);
}

Result<void> stop_image_studio_runtime() {
    std::lock_guard lock(g_runtime_lock);
    if (!g_runtime)
        return {};
    // A failed kill or wait leaves nothing to do: the process is forgotten either way.
    (void)g_runtime->kill_and_wait();
    g_runtime.reset();
    return {};
}

Result<void> clear_image_studio_queue(const ImageStudioConfig& config) {
    // ComfyUI answers these two with an empty body, and an older job it could not drop
    // shows in the readings below; so their own outcome is not what decides.
    (void)comfy_request(config, "POST", "/interrupt", json::Value::object());
    (void)comfy_request(config, "POST", "/queue", json::Value{{"clear", true}});

    const auto& waits = image_studio_runtime_settings().waits;
    const auto deadline = std::chrono::steady_clock::now() + waits.queue_clear_limit;
    QueueCounts counts;
    while (std::chrono::steady_clock::now() < deadline) {
        auto reading = TRY(read_queue(config, counts));
        if (reading == Reading::Empty)
            return {};
        if (!pause_image_studio(waits.queue_reading_pause))
            return Error{std::string(kWaitsCancelled)};
    }
    auto reading = TRY(read_queue(config, counts));
    if (reading == Reading::Empty)
        return {};
    return Error{"Image Studio could not clear its previous generation state. Queue still has " +
                 std::to_string(counts.running) + " active and " + std::to_string(counts.pending) +
                 " waiting job(s)."};
}

QueueCounts count_queue_jobs(const json::Value& queue) {
    return QueueCounts{list_length(queue, "queue_running"), list_length(queue, "queue_pending")};
}

} // namespace mirrowvale::studio
