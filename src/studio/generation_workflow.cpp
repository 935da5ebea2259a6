#include "studio/generation_workflow.h"

#include "platform/files.h"
#include "json/strict_reader.h"

#include <random>

namespace mirrowvale::studio {

namespace {

constexpr std::string_view kTextEncoderMarker = "TextEncodeQwenImageEdit";

std::string class_of(const json::Value& node) {
    if (!node.is_object())
        return {};
    auto type = node.find("class_type");
    return type != node.end() && type->is_string() ? type->get<std::string>() : std::string();
}

// The key a text encoder takes the instructions under, when it also takes the reference
// image; empty otherwise. The negative encoder of the usual workflow has no image input,
// which is how the positive one is told apart.
std::string_view prompt_key(const json::Value& inputs) {
    const bool takes_image = inputs.contains("image1") || inputs.contains("image") || inputs.contains("image_1");
    if (!takes_image)
        return {};
    if (inputs.contains("prompt"))
        return "prompt";
    if (inputs.contains("text"))
        return "text";
    return {};
}

} // namespace

Result<json::Value> read_api_workflow(const std::string& path) {
    auto text = platform::read_whole_file(path);
    if (!text)
        return Error{"Mirrowvale could not read the Image Studio workflow: " + text.error().message};
    auto document = json::read_strict(*text);
    if (!document)
        return Error{"Mirrowvale could not parse the Image Studio workflow: " + document.error().message};
    if (document->is_object() && document->contains("nodes"))
        return Error{"The saved workflow is the normal ComfyUI editor format. Mirrowvale needs an API-format "
                     "workflow export before Generate Image can run."};
    json::Value workflow = document->is_object() && document->contains("prompt")
                               ? std::move((*document)["prompt"])
                               : std::move(*document);
    if (!workflow.is_object())
        return Error{"Mirrowvale needs a ComfyUI API-format workflow object."};
    return workflow;
}

std::string generation_output_prefix(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return "Mirrowvale-Image-Studio-" + std::to_string(seconds < 0 ? 0 : seconds);
}

Result<void> patch_api_workflow(json::Value& workflow, const ImageStudioConfig& config,
                                const WorkflowInputs& inputs) {
    bool found_load_image = false;
    bool patched_prompt = false;
    // nlohmann keeps object members in byte order of their keys, so "10" comes before "9"
    // here exactly as it does in the submitted text.
    for (auto& node : workflow) {
        const std::string type = class_of(node);
        if (!node.is_object())
            continue;
        auto found = node.find("inputs");
        if (found == node.end() || !found->is_object())
            continue;
        auto& in = *found;
        if (type == "LoadImage") {
            in["image"] = std::string(kReferenceFileName);
            found_load_image = true;
        } else if (type == "EmptyLatentImage") {
            in["width"] = config.defaultWidth;
            in["height"] = config.defaultHeight;
            in["batch_size"] = std::uint64_t{1};
        } else if (type == "KSampler") {
            in["steps"] = config.defaultSteps;
            in["cfg"] = config.defaultCfg;
            in["sampler_name"] = config.defaultSampler;
            in["scheduler"] = config.defaultScheduler;
            in["denoise"] = config.defaultDenoise;
            in["seed"] = inputs.draw_seed();
        }
        if (!patched_prompt && type.find(kTextEncoderMarker) != std::string::npos) {
            if (auto key = prompt_key(in); !key.empty()) {
                in[std::string(key)] = inputs.prompt;
                patched_prompt = true;
            }
        }
        if (type == "SaveImage")
            in["filename_prefix"] = inputs.output_prefix;
    }
    if (!found_load_image)
        return Error{"Mirrowvale could not find the Load Image node in the API workflow."};
    if (!patched_prompt)
        return Error{"Mirrowvale could not find the positive Qwen Image Edit prompt input in the API workflow."};
    return {};
}

std::uint64_t draw_random_seed() {
    // One engine per thread, seeded once from the system's source: generations on the
    // blocking pool never share it, and each draw is still a fresh value.
    thread_local std::mt19937_64 engine = [] {
        std::random_device source;
        std::seed_seq seeds{source(), source(), source(), source(), source(), source(), source(), source()};
        return std::mt19937_64(seeds);
    }();
    return engine();
}

} // namespace mirrowvale::studio
