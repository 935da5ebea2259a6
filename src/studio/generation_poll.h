#pragma once

// Reading ComfyUI's answers while a generation waits: whether the job failed, where its
// image lies once it has one, and where it stands in the queue meanwhile.

#include "studio/image_studio_runtime.h"
#include "json/value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::studio {

// The failure text of a history entry whose status says "error": the failed node and its
// reason from the last execution error, trimmed, or a general sentence without one.
std::optional<std::string> describe_comfyui_failure(const json::Value& entry);

// Why ComfyUI refused a submitted workflow, from its 400 answer: its own summary, then
// each refused node's class and id with each error's message and details. The reason for
// a missing input image, for one, is only found in the node's errors.
std::optional<std::string> describe_prompt_refusal(const json::Value& body);

// Whether a history entry's status object names this status_str.
bool history_status_is(const json::Value& entry, std::string_view status);

enum class JobPosition { None, Running, Queued };

// Whether a GET /queue reply lists the job as running or as waiting. Entries and lists
// that are not arrays are passed over.
JobPosition find_job_in_queue(const json::Value& queue, std::string_view prompt_id);

// The first listed output image, in the byte order of the output node ids, whose file
// exists inside the output folder. Names that would lead outside it are passed over.
std::optional<std::filesystem::path> find_generated_image(const json::Value& outputs,
                                                          const std::filesystem::path& output_dir);

// What the user reads while the job waits in the queue and while it runs.
std::string queued_message(const QueueCounts& counts);
std::string generating_message(const QueueCounts& counts);

} // namespace mirrowvale::studio
