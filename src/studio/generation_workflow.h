#pragma once

// The add-on's API-format workflow and what a generation writes into it: the reference
// image, the user's instructions, the sizes and sampler settings of the configuration, a
// fresh seed for every sampler and the name under which ComfyUI saves the result.

#include "platform/result.h"
#include "studio/image_studio_config.h"
#include "json/value.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirrowvale::studio {

// The one file name every generation's reference image takes in ComfyUI's input folder;
// each generation replaces the previous one.
inline constexpr std::string_view kReferenceFileName = "__MIRROWVALE_REFERENCE__.png";

// Reads the workflow file and takes the API-format object out of it: the whole document,
// or the object under "prompt" of a saved wrapper. The editor's own format is refused
// with a message that says how to export the right one.
Result<json::Value> read_api_workflow(const std::string& path);

// "Mirrowvale-Image-Studio-" and the Unix time in whole seconds (0 before 1970).
std::string generation_output_prefix(std::chrono::system_clock::time_point now);

struct WorkflowInputs {
    std::string prompt;        // already trimmed
    std::string output_prefix; // generation_output_prefix
    std::function<std::uint64_t()> draw_seed;
};

// Writes the inputs into the nodes, visited in the byte order of their ids. Fails when the
// workflow has no Load Image node or no text encoder that takes both an image and a prompt.
Result<void> patch_api_workflow(json::Value& workflow, const ImageStudioConfig& config,
                                const WorkflowInputs& inputs);

// A fresh unsigned 64-bit value from the system's random source.
std::uint64_t draw_random_seed();

} // namespace mirrowvale::studio
