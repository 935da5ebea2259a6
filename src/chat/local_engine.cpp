#include "chat/local_engine.h"

#include "platform/files.h"
#include "platform/port_probe.h"
#include "platform/process.h"

#include <httplib.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mirrowvale::chat {

namespace {

// Lock order: the start lock before the slot, never the reverse. The slot is held only
// for short steps, never while killing, waiting, probing or starting a process.
std::mutex g_engine_start_lock;

struct EngineProcess {
    platform::ChildProcess child;
    ModelRunOptions options;
};
std::mutex g_engine_slot_lock;
std::optional<EngineProcess> g_engine_slot;
// Also guarded by the slot's lock: how the last engine to leave the slot ended, and how
// many stops are still ending an engine they took out of it. A health wait that finds the
// slot empty reads them to tell the page what became of the engine it was waiting for.
std::optional<EngineEnd> g_departed_engine;
int g_stops_in_progress = 0;

constexpr std::string_view kEngineProgram = "llama-server";
const std::vector<std::string_view> kStandardModels{"Qwen3-14B-Q4_K_M.gguf", "Qwen3-14B-K_M.gguf"};
const std::vector<std::string_view> kLiteModels{"Qwen3-4B-Q4_K_M.gguf"};

struct EngineFiles {
    std::filesystem::path program;
    std::filesystem::path model;
};

std::optional<std::filesystem::path> first_present(const std::filesystem::path& folder,
                                                   const std::vector<std::string_view>& candidates) {
    for (auto candidate : candidates) {
        if (platform::is_present(folder / candidate))
            return folder / candidate;
    }
    return std::nullopt;
}

std::string not_found_message(const ModelRunOptions& options) {
    const std::string separator(1, std::filesystem::path::preferred_separator);
    const auto resources_models = "resources" + separator + "models";
    const auto& candidates = options.lite ? kLiteModels : kStandardModels;
    return "Mirrowvale could not find " + local_engine_label(options) + ". Put " +
           std::string(candidates.front()) + " in build" + separator + resources_models +
           " for development, or " + resources_models + " beside mirrowvale in a portable release.";
}

// The engine and its model are taken together from one place: beside the program, or in
// the resource folder; never one from each.
Result<EngineFiles> locate_engine_files(const platform::AppHandle& app, const ModelRunOptions& options) {
    const auto& candidates = options.lite ? kLiteModels : kStandardModels;
    auto executable = app.paths.executable();
    if (!executable)
        return Error{"Mirrowvale could not determine where its executable is located: " +
                     executable.error().message};
    if (!executable->has_parent_path())
        return Error{"Mirrowvale could not determine its executable folder."};
    const auto beside = executable->parent_path() / "resources";
    if (platform::is_present(beside / "engine" / kEngineProgram)) {
        if (auto model = first_present(beside / "models", candidates))
            return EngineFiles{beside / "engine" / kEngineProgram, *model};
    }
    if (auto resources = app.paths.resource_dir()) {
        if (platform::is_present(*resources / "engine" / kEngineProgram)) {
            if (auto model = first_present(*resources / "models", candidates))
                return EngineFiles{*resources / "engine" / kEngineProgram, *model};
        }
    }
    return Error{not_found_message(options)};
}

std::vector<std::string> engine_arguments(const EngineFiles& files, const ModelRunOptions& options) {
    std::vector<std::string> arguments{"--model",        files.model.string(),
                                       "--n-gpu-layers", options.cpu ? "0" : "999",
                                       "--ctx-size",     options.performanceContext ? "16384" : "32768",
                                       "--host",         "127.0.0.1",
                                       "--port",         std::to_string(engine_port()),
                                       "--reasoning",    options.reasoning ? "on" : "off"};
    if (!options.performanceContext) {
        for (const char* cache : {"--cache-type-k", "--cache-type-v"}) {
            arguments.emplace_back(cache);
            arguments.emplace_back("q8_0");
        }
    }
    return arguments;
}

bool same_load_options(const ModelRunOptions& a, const ModelRunOptions& b) {
    return a.lite == b.lite && a.performanceContext == b.performanceContext && a.cpu == b.cpu &&
           a.reasoning == b.reasoning;
}

// How the engine that a health wait is waiting for has ended; nothing while the recorded
// engine runs, or while a stop is still ending it (its end is known a moment later). The
// wait follows whatever engine is recorded, so it goes on against an engine that a
// request with the same options started in the meantime.
std::optional<EngineEnd> ended_engine() {
    std::lock_guard slot(g_engine_slot_lock);
    if (g_engine_slot) {
        if (g_engine_slot->child.running())
            return std::nullopt;
        return EngineEnd{g_engine_slot->child.end(), false};
    }
    if (g_stops_in_progress > 0)
        return std::nullopt;
    return g_departed_engine.value_or(EngineEnd{});
}

} // namespace

std::uint16_t& engine_port() {
    static std::uint16_t port = kEnginePort;
    return port;
}

EngineTimings& engine_timings() {
    static EngineTimings timings;
    return timings;
}

Result<void> start_local_engine(const platform::AppHandle& app, const ModelRunOptions& options) {
    std::lock_guard start(g_engine_start_lock);
    bool engine_recorded = false;
    {
        std::lock_guard slot(g_engine_slot_lock);
        if (g_engine_slot) {
            if (!g_engine_slot->child.running()) {
                // It ended on its own: replace it without a stop.
                g_departed_engine = EngineEnd{g_engine_slot->child.end(), false};
                g_engine_slot.reset();
            } else if (same_load_options(g_engine_slot->options, options)) {
                return {}; // reuse: the Chat Style alone needs no restart
            } else {
                engine_recorded = true;
            }
        }
    }

    auto files = TRY(locate_engine_files(app, options));
    if (engine_recorded)
        TRY(stop_local_chat_model());
    if (platform::loopback_port_answers(engine_port(), engine_timings().port_probe))
        return Error{
            "Another local AI engine is already using port 8080. Close the other Mirrowvale or llama-server "
            "window, then try again."};
    if (!files.program.has_parent_path())
        return Error{"Mirrowvale could not determine the local AI engine folder."};

    auto child = platform::ChildProcess::spawn(
        {files.program, engine_arguments(files, options), files.program.parent_path()});
    if (!child)
        return Error{"Mirrowvale could not start " + local_engine_label(options) + ": " +
                     child.error().message};
    std::lock_guard slot(g_engine_slot_lock);
    g_engine_slot.emplace(EngineProcess{std::move(*child), options});
    g_departed_engine.reset();
    return {};
}

EngineWait wait_for_local_engine(std::chrono::milliseconds limit) {
    const auto& timings = engine_timings();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (std::chrono::steady_clock::now() - start >= limit)
            return EngineWait{EngineHealth::TimedOut, {}};
        // An engine that has ended will never become healthy: say so now rather than
        // after the whole limit.
        if (auto ended = ended_engine())
            return EngineWait{EngineHealth::Ended, *ended};
        httplib::Client client("127.0.0.1", engine_port());
        client.set_connection_timeout(timings.health_io);
        client.set_read_timeout(timings.health_io);
        client.set_write_timeout(timings.health_io);
        client.set_keep_alive(false);
        auto reply = client.Get("/health");
        if (reply && reply->status == 200)
            return EngineWait{EngineHealth::Healthy, {}};
        std::this_thread::sleep_for(timings.health_retry_pause);
    }
}

Result<void> stop_local_chat_model() {
    std::optional<EngineProcess> engine;
    {
        std::lock_guard slot(g_engine_slot_lock);
        engine.swap(g_engine_slot);
        if (engine)
            ++g_stops_in_progress;
    }
    if (!engine)
        return {};
    const std::string label = local_engine_label(engine->options);
    const bool was_running = engine->child.running();
    Result<void> killed;
    if (was_running)
        killed = engine->child.kill_and_wait();
    {
        std::lock_guard slot(g_engine_slot_lock);
        --g_stops_in_progress;
        g_departed_engine = EngineEnd{engine->child.end(), was_running};
    }
    if (!killed)
        return Error{"Mirrowvale could not stop " + label + ": " + killed.error().message};

    const auto& timings = engine_timings();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const bool past_limit = std::chrono::steady_clock::now() - start >= timings.port_release_limit;
        if (!platform::loopback_port_answers(engine_port(), timings.port_probe))
            return {};
        if (past_limit)
            return Error{
                "A local AI engine is still using port 8080. Close any other Mirrowvale or llama-server "
                "window, then try again."};
        std::this_thread::sleep_for(timings.stop_probe_pause);
    }
}

} // namespace mirrowvale::chat
