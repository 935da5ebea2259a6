#pragma once

// Image Studio is an optional add-on folder, addons/Mirrowvale-Image-Studio, holding
// ComfyUI with its own Python runtime, the models, the workflow and the add-on's
// configuration file config/image-studio.json. Every Image Studio operation loads the
// configuration anew, so an edited file counts from the next operation on and a removed
// add-on is noticed at once.

#include "platform/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::studio {

// The add-on's configuration. After loading, the eight path fields hold the places below
// the add-on folder that was found, whatever the file said; the other nine stay as read.
struct ImageStudioConfig {
    std::string runtimeRoot;
    std::string comfyRoot;
    std::string pythonExe;
    std::string comfyMain;
    std::string workflowPath;
    std::string modelsRoot;
    std::string inputDir;
    std::string outputDir;
    std::string host = "127.0.0.1";
    std::uint16_t port = 8188;
    std::uint64_t defaultWidth = 640;
    std::uint64_t defaultHeight = 896;
    std::uint64_t defaultSteps = 25;
    double defaultCfg = 3.0;
    std::string defaultSampler = "euler";
    std::string defaultScheduler = "simple";
    double defaultDenoise = 1.0;
};

// Where the search for the add-on looks: the folder of the running program and then each of
// its ancestors, and after them the working folder itself (never its ancestors). A root
// that is not known is skipped.
struct ImageStudioSearch {
    std::optional<std::filesystem::path> working_folder;
    std::optional<std::filesystem::path> executable_folder;
};

// The two roots of the running process.
ImageStudioSearch process_image_studio_search();

// The file's text as stored, path fields not yet replaced, or the JSON reader's message.
Result<ImageStudioConfig> parse_image_studio_config(std::string_view text);

// Finds, reads and parses the first config/image-studio.json of an add-on folder along the
// search and points the path fields below that add-on folder. The add-on folder, the file
// and the interpreter must each be the user's own (or root's) and writable by no one else,
// judged by what a symbolic link leads to; otherwise the add-on is refused, unread, with
// a message naming the piece. Changes nothing on disk.
Result<ImageStudioConfig>
load_image_studio_config(const ImageStudioSearch& search = process_image_studio_search());

// The text of ComfyUI's extra model path file for this configuration.
std::string format_extra_model_paths(const ImageStudioConfig& config);

// Creates comfyRoot and writes extra_model_paths.yaml into it, replacing an older one.
Result<void> write_extra_model_paths(const ImageStudioConfig& config);

} // namespace mirrowvale::studio
