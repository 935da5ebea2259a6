#pragma once

// The ComfyUI runtime of Image Studio: whether the add-on is installed and answering, the
// start of the ComfyUI process this application owns, the preparation of a ComfyUI that
// already answers, and the stop of the process this application started. "Running" means
// only that something accepts TCP connections on ComfyUI's address; a ComfyUI that was
// answering before the application looked is used as it is and never recorded or stopped.

#include "platform/result.h"
#include "studio/comfy_client.h"
#include "studio/image_studio_cancel.h"
#include "studio/image_studio_config.h"
#include "json/value.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::studio {

// The waits of the runtime. The product uses these values; tests shorten them.
struct ImageStudioWaits {
    // How long a start waits for its new ComfyUI to answer, and the pause between probes.
    std::chrono::milliseconds readiness_limit{std::chrono::seconds(90)};
    std::chrono::milliseconds readiness_pause{500};
    // How long the queue clearing waits for the queue to read empty, and the pause
    // between readings.
    std::chrono::milliseconds queue_clear_limit{std::chrono::seconds(30)};
    std::chrono::milliseconds queue_reading_pause{300};
    // One read or write of a request that makes no progress, and one readiness probe.
    std::chrono::milliseconds request_io{std::chrono::seconds(20)};
    std::chrono::milliseconds probe{350};
    // A generation's pause before each look at its job, how long it follows the job at
    // most, and when a job that shows up nowhere counts as gone: only once this long has
    // passed since ComfyUI accepted it, and it has been missing for longer than that.
    std::chrono::milliseconds poll_pause{std::chrono::seconds(2)};
    std::chrono::milliseconds generation_limit{std::chrono::seconds(900)};
    std::chrono::milliseconds vanish_grace{std::chrono::seconds(10)};
    std::chrono::milliseconds vanish_absence{std::chrono::seconds(20)};
};

struct ImageStudioRuntimeSettings {
    ImageStudioWaits waits;
    // Where the add-on is looked for; the running process's own roots when unset.
    std::optional<ImageStudioSearch> search;
};

// The file in the app's data folder that holds the output of the ComfyUI this application
// started last: without a console window of its own, that output would be lost.
inline constexpr std::string_view kComfyLogFileName = "image-studio-comfyui.log";

// The process-wide settings, set at start-up (or by a test) before any operation runs.
ImageStudioRuntimeSettings& image_studio_runtime_settings();

// Whether ComfyUI answers at the configuration's address, within the probe's wait.
bool comfy_answers(const ImageStudioConfig& config);

// One exchange with ComfyUI at the configuration's address, with the settings' I/O wait.
// Once the app's close has cancelled Image Studio's waits it fails with kWaitsCancelled.
Result<json::Value> comfy_request(const ImageStudioConfig& config, std::string_view method, std::string_view path,
                                  const std::optional<json::Value>& body, const RefusalReader& explain = {});

// The configuration, loaded afresh along the settings' search.
Result<ImageStudioConfig> load_runtime_config();

// The status reply, keys in this order: installed, running, message.
struct ImageStudioStatus {
    bool installed = false;
    bool running = false;
    std::string message;
};
std::string format_image_studio_status(const ImageStudioStatus& status);

// Never fails: a problem becomes the message, with installed false.
ImageStudioStatus image_studio_status();

// Stops the chat engine, then reuses a ComfyUI that answers, or launches the add-on's
// ComfyUI, its output written to the log file (emptied at each launch), and waits until
// it answers; either way its queue is emptied. Blocks; every wait ends when the app's close
// cancels them (image_studio_cancel.h).
Result<void> start_image_studio();

// Empties the queue of a ComfyUI that already answers. Blocks.
Result<void> prepare_image_studio_session();

// Ends the ComfyUI process this application started, if any; never touches another.
Result<void> stop_image_studio_runtime();

// Interrupts ComfyUI's running job, drops its waiting ones and waits until the queue
// reads empty. Blocks, until the app's close cancels the wait at the latest.
Result<void> clear_image_studio_queue(const ImageStudioConfig& config);

// The number of running and waiting jobs of a GET /queue reply; a list that is missing or
// not an array counts as empty.
struct QueueCounts {
    std::size_t running = 0;
    std::size_t pending = 0;
};
QueueCounts count_queue_jobs(const json::Value& queue);

} // namespace mirrowvale::studio
