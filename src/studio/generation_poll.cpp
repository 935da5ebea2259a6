/*
 * Turns ComfyUI's JSON replies into plain answers: a failure text, a place in the queue, an image
 * path or a sentence for the user. Nothing here sends a request or keeps state; only
 * find_generated_image looks beyond its arguments, at the disk. Replies are read leniently: a
 * missing member, or one of another type, counts as absent and is passed over rather than
 * reported. The small readers at the top carry that rule, and describe_prompt_refusal keeps it
 * with a reader of its own.
 */
#include "studio/generation_poll.h"

#include "platform/files.h"
#include "json/utf8.h"

namespace mirrowvale::studio {

namespace {

namespace fs = std::filesystem;

// The pointer leads into the object passed in, so it is valid only while that object lives
// unchanged; null stands alike for a missing key and for a value that is no object.
const json::Value* member(const json::Value& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const json::Value& object, const char* key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// A text member trimmed, or nothing when it is missing, not text or only white space.
// ComfyUI ends its exception messages with a line break, which has no place in the
// sentence the user reads, and an exception raised without a message gives one of white
// space alone, which says nothing.
std::optional<std::string> trimmed_text_member(const json::Value& object, const char* key) {
    const auto text = text_member(object, key);
    if (!text)
        return std::nullopt;
    auto trimmed = json::trim_unicode_white_space(*text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

// The message is tried first, then the exception type, then a fixed phrase. With node_type
// KSampler, a message of one line break and the type ValueError, the text is "KSampler failed:
// ValueError".
std::string execution_failure(const json::Value& details) {
    const auto node = text_member(details, "node_type").value_or("Image Studio node");
    auto reason = trimmed_text_member(details, "exception_message");
    if (!reason)
        reason = trimmed_text_member(details, "exception_type");
    return node + " failed: " + reason.value_or("Unknown ComfyUI execution error");
}

bool lists_job(const json::Value& list, std::string_view prompt_id) {
    if (!list.is_array())
        return false;
    for (const auto& entry : list) {
        if (!entry.is_array())
            continue;
        // Any string element may match, so the place of the id within the entry does not matter;
        // the type test comes first because get_ref throws on another type.
        for (const auto& element : entry) {
            if (element.is_string() && element.get_ref<const std::string&>() == prompt_id)
                return true;
        }
    }
    return false;
}

// A name from ComfyUI's answer only ever names something inside the output folder.
bool stays_inside(const fs::path& relative) {
    // Joining a rooted path onto the output folder would replace the folder, or part of it,
    // instead of going below it.
    if (relative.has_root_name() || relative.has_root_directory())
        return false;
    // Refused wherever it stands, so even a/../b, which would stay inside, is turned down.
    for (const auto& part : relative) {
        if (part == "..")
            return false;
    }
    return true;
}

} // namespace

bool history_status_is(const json::Value& entry, std::string_view wanted) {
    const auto* status = member(entry, "status");
    const auto text = status ? text_member(*status, "status_str") : std::nullopt;
    return text && *text == wanted;
}

std::optional<std::string> describe_comfyui_failure(const json::Value& entry) {
    if (!history_status_is(entry, "error"))
        return std::nullopt;
    // The inner member cannot be null here: history_status_is has just found the status in the
    // same entry.
    const auto* messages = member(*member(entry, "status"), "messages");
    if (messages && messages->is_array()) {
        for (auto item = messages->rbegin(); item != messages->rend(); ++item) {
            if (item->is_array() && item->size() >= 2 && (*item)[0].is_string() &&
                (*item)[0].get_ref<const std::string&>() == "execution_error")
                return execution_failure((*item)[1]);
        }
    }
    return std::string("ComfyUI reported that the image workflow failed.");
}

JobPosition find_job_in_queue(const json::Value& queue, std::string_view prompt_id) {
    if (const auto* running = member(queue, "queue_running"); running && lists_job(*running, prompt_id))
        return JobPosition::Running;
    if (const auto* pending = member(queue, "queue_pending"); pending && lists_job(*pending, prompt_id))
        return JobPosition::Queued;
    return JobPosition::None;
}

std::optional<fs::path> find_generated_image(const json::Value& outputs, const fs::path& output_dir) {
    if (!outputs.is_object())
        return std::nullopt;
    for (const auto& node_outputs : outputs) {
        const auto* images = member(node_outputs, "images");
        if (!images || !images->is_array())
            continue;
        for (const auto& image : *images) {
            const auto filename = text_member(image, "filename");
            if (!filename)
                continue;
            const fs::path subfolder = text_member(image, "subfolder").value_or("");
            const fs::path name = *filename;
            // An empty subfolder passes and means the output folder itself, but an empty name
            // would leave the path of a folder, not of a file.
            if (!stays_inside(subfolder) || !stays_inside(name) || name.empty())
                continue;
            const fs::path file = output_dir / subfolder / name;
            // A listed file that is not on disk is skipped, so a later image of the same or
            // another node can still be the answer.
            if (platform::is_present(file))
                return file;
        }
    }
    return std::nullopt;
}

std::optional<std::string> describe_prompt_refusal(const json::Value& body) {
    if (!body.is_object())
        return std::nullopt;
    std::string text;
    // The separator goes in only between two pieces, so a reply without a summary starts straight
    // with the first node's text.
    auto append = [&text](std::string_view separator, const std::string& piece) {
        if (piece.empty())
            return;
        if (!text.empty())
            text.append(separator);
        text.append(piece);
    };
    auto string_at = [](const json::Value& object, const char* key) {
        auto found = object.is_object() ? object.find(key) : object.end();
        return object.is_object() && found != object.end() && found->is_string() ? found->get<std::string>()
                                                                                 : std::string();
    };
    if (auto error = body.find("error"); error != body.end()) {
        append("", string_at(*error, "message"));
        append(": ", string_at(*error, "details"));
    }
    if (auto nodes = body.find("node_errors"); nodes != body.end() && nodes->is_object()) {
        for (const auto& [id, node] : nodes->items()) {
            auto errors = node.is_object() ? node.find("errors") : node.end();
            if (!node.is_object() || errors == node.end() || !errors->is_array())
                continue;
            for (const auto& error : *errors) {
                std::string reason = string_at(error, "message");
                const std::string details = string_at(error, "details");
                if (!details.empty())
                    reason = reason.empty() ? details : reason + ": " + details;
                const std::string type = string_at(node, "class_type");
                // A summary "Invalid prompt" and node 12 of class LoadImage with message "Bad
                // file" and details "a.png" give "Invalid prompt. LoadImage node 12: Bad file:
                // a.png".
                append(". ", (type.empty() ? "Node " : type + " node ") + id + ": " + reason);
            }
        }
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string queued_message(const QueueCounts& counts) {
    if (counts.pending <= 1 && counts.running == 0)
        return "Generation is queued in Image Studio...";
    // One pending job is taken to be the user's own: 3 pending and 1 running read as "1 running, 2
    // ahead in queue." The test for zero keeps the count from wrapping below zero.
    const std::size_t ahead = counts.pending > 0 ? counts.pending - 1 : 0;
    return "Generation is queued in Image Studio... " + std::to_string(counts.running) + " running, " +
           std::to_string(ahead) + " ahead in queue.";
}

std::string generating_message(const QueueCounts& counts) {
    if (counts.pending == 0)
        return "Image Studio is actively generating the image...";
    return "Image Studio is actively generating the image... " + std::to_string(counts.pending) +
           " job(s) still waiting.";
}

} // namespace mirrowvale::studio
