#pragma once

// The local AI engine: at most one llama-server process, started with the request's load
// options, reused while they stay the same, restarted when they change, and stopped on
// demand. It listens on 127.0.0.1:8080.

#include "chat/model_request.h"
#include "platform/app_handle.h"
#include "platform/process.h"
#include "platform/result.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace mirrowvale::chat {

inline constexpr std::uint16_t kEnginePort = 8080;

// The port the engine is started on and reached at: kEnginePort. Only the test host moves
// it, so that browser suites with engines of their own can run side by side.
std::uint16_t& engine_port();

// The waits of the engine's life. The product uses these values; tests shorten them.
struct EngineTimings {
    std::chrono::milliseconds port_probe{250};
    std::chrono::milliseconds stop_probe_pause{250};
    std::chrono::milliseconds port_release_limit{15000};
    std::chrono::milliseconds health_io{2000};
    std::chrono::milliseconds health_retry_pause{500};
    // How long a chat request waits for the engine to load its model.
    std::chrono::milliseconds lite_health_limit{120000};
    std::chrono::milliseconds standard_health_limit{240000};
};
EngineTimings& engine_timings();

Result<void> start_local_engine(const platform::AppHandle& app, const ModelRunOptions& options);

enum class EngineHealth {
    Healthy,
    TimedOut,
    // The engine ended, or was stopped, before it was ready.
    Ended,
};

// How an engine that was waited for ended: its exit code or signal (unknown when nothing
// could see it end), and whether Mirrowvale stopped it itself, to restart it with other
// options, to make room for Image Studio, or because the page left the chat.
struct EngineEnd {
    std::optional<platform::ChildEnd> how;
    bool stopped = false;
};

struct EngineWait {
    EngineHealth health = EngineHealth::TimedOut;
    EngineEnd end; // when the health is Ended
};
EngineWait wait_for_local_engine(std::chrono::milliseconds limit);

Result<void> stop_local_chat_model();

} // namespace mirrowvale::chat
