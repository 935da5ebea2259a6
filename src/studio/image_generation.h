#pragma once

// One image generation: the user's instructions and a reference image of a character go
// in, ComfyUI is made ready and given the patched workflow, the job is followed until its
// image lies in the output folder, and that image comes back as a data URL. Each stage is
// reported as it is reached, so the page can show where the work stands.

#include "platform/result.h"
#include "studio/comfy_progress_relay.h"
#include "json/value.h"

#include <functional>
#include <optional>
#include <string>

namespace mirrowvale::studio {

struct ImageStudioGenerateRequest {
    std::string prompt;
    std::string referenceImageData;
};

// The command argument, as an object (other keys are skipped) or an array in field order.
Result<ImageStudioGenerateRequest> read_generate_request(json::Value&& value);

// The reply, {"imageData": ...}.
std::string format_generate_result(const std::string& image_data);

struct ImageStudioProgress {
    std::string stage;
    std::string message;
    std::optional<std::string> promptId; // from the job's acceptance on
};

// The event payload, keys in this order: stage, message, promptId.
std::string format_image_studio_progress(const ImageStudioProgress& progress);

using ProgressSink = std::function<void(const ImageStudioProgress&)>;

// Runs a whole generation and answers the generated image's data URL. Blocks for as long
// as ComfyUI takes, up to the generation limit of the runtime's waits. Only one runs at a
// time: a second call while one runs is refused at once and leaves the first alone. With
// a message sink, ComfyUI's progress socket is relayed to it while the generation runs.
Result<std::string> generate_image_studio_image(const ImageStudioGenerateRequest& request,
                                                const ProgressSink& report,
                                                const ComfyMessageSink& comfy_messages = {});

} // namespace mirrowvale::studio
