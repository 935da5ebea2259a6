/*
 * Takes one request from prompt and reference image to a data URL of the finished picture.
 * generate_image_studio_image trims the prompt, claims the single slot and calls run_generation,
 * which keeps a fixed order: runtime up, queue cleared, reference written, workflow patched, relay
 * opened, job submitted, result awaited. A Generation object travels along with the caller's sinks
 * and, once the job is accepted, its id. A step that fails ends the run with its error, and slot
 * and relay are released on the way out. The format functions write result and progress as compact
 * JSON.
 */
#include "studio/image_generation.h"

#include "platform/files.h"
#include "studio/generation_poll.h"
#include "studio/generation_workflow.h"
#include "studio/image_studio_runtime.h"
#include "studio/studio_outputs.h"
#include "json/record_reader.h"
#include "json/utf8.h"
#include "json/writer.h"

#include <array>
#include <atomic>
#include <thread>

namespace mirrowvale::studio {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// read_generate_request picks the fields by index, so the order here is binding: 0 is the prompt,
// 1 the image.
constexpr std::array<json::FieldRule, 2> kRequestRules{{
    {"prompt", json::Presence::Required},
    {"referenceImageData", json::Presence::Required},
}};

// The id the job is submitted under; the progress relay opens ComfyUI's socket under the
// same one, which is how ComfyUI knows whom to tell about the job.
constexpr std::string_view kClientId = "mirrowvale";

// The figure is fixed text, while the wait itself runs on waits.generation_limit; a change to one
// has to be carried to the other.
constexpr std::string_view kTimeout = "Image Studio did not finish within 15 minutes.";
constexpr std::string_view kNoImage =
    "Image Studio finished the job, but ComfyUI returned no generated image for Mirrowvale to load.";
constexpr std::string_view kVanished = "Image Studio accepted the job, but it is no longer in ComfyUI's queue "
                                       "and no execution result was written to history.";

// Set while a generation runs. Two at once would each clear ComfyUI's queue and so
// interrupt the other's job, so the second is refused instead.
std::atomic<bool> g_generating{false};

// Claims g_generating for one scope. Only the object that took the flag clears it, so a refused
// second request leaves the running one's claim alone; a copy would clear it twice, hence none is
// allowed.
class GenerationSlot {
  public:
    // exchange sets the flag and tells its old value in one step, so of two threads arriving
    // together at a free slot exactly one sees false and gets it.
    GenerationSlot() : m_taken(!g_generating.exchange(true)) {}
    ~GenerationSlot() {
        if (m_taken)
            g_generating.store(false);
    }
    GenerationSlot(const GenerationSlot&) = delete;
    GenerationSlot& operator=(const GenerationSlot&) = delete;
    bool taken() const { return m_taken; }

  private:
    bool m_taken;
};

// Holds the sinks by reference, so it must not outlive the caller's; prompt_id stays empty until
// submit has returned an id.
struct Generation {
    const ProgressSink& report;
    const ComfyMessageSink& comfy_messages;
    std::optional<std::string> prompt_id;

    void emit(std::string_view stage, std::string message) const {
        if (report)
            report(ImageStudioProgress{std::string(stage), std::move(message), prompt_id});
    }
};

Result<void> make_runtime_ready(const ImageStudioConfig& config, const Generation& generation) {
    if (comfy_answers(config)) {
        generation.emit("runtime_ready", "Image Studio is already running. Reusing the active runtime.");
        return {};
    }
    generation.emit("starting_runtime", "Starting Image Studio runtime...");
    TRY(start_image_studio());
    generation.emit("runtime_ready", "Image Studio runtime is ready.");
    return {};
}

// The image is decoded before the input folder is touched, so a bad data URL or bad base64 leaves
// the previous reference file where it was.
Result<void> write_reference(const ImageStudioConfig& config, std::string_view data_url) {
    auto payload = image_data_url_payload(data_url);
    if (!payload)
        return Error{"Mirrowvale received an invalid reference image."};
    auto bytes = decode_image_base64(json::trim_unicode_white_space(*payload));
    if (!bytes)
        return Error{"Mirrowvale could not decode the reference image: " + bytes.error().message};
    if (auto created = platform::create_folders(config.inputDir); !created)
        return Error{"Mirrowvale could not create Image Studio input folder: " + created.error().message};
    const fs::path reference = fs::path(config.inputDir) / kReferenceFileName;
    auto state = platform::probe_path(reference);
    // A failed probe takes this branch too and passes its error on as if the removal had failed;
    // only a clear answer that nothing is there skips it.
    if (!state || *state == platform::PathState::Present) {
        auto removed = state ? platform::remove_file(reference) : Result<void>(state.error());
        if (!removed)
            return Error{"Mirrowvale could not replace the existing Image Studio reference image: " +
                         removed.error().message};
    }
    // Created anew, never opened through a name that already exists: a link planted under
    // the reference's name since the removal makes the write fail rather than land elsewhere.
    if (auto written = platform::write_file_durably(reference, *bytes, fs::perms(0644), platform::IfExists::Fail);
        !written)
        return Error{"Mirrowvale could not write the Image Studio reference image: " + written.error().message};
    return {};
}

// Expects an empty queue although run_generation has just cleared it: a job put in since then by
// another client of ComfyUI makes this stop rather than queue behind it. Returns the id under
// which wait_for_image looks the job up in history and queue.
Result<std::string> submit(const ImageStudioConfig& config, json::Value workflow, Generation& generation) {
    auto queue = TRY(comfy_request(config, "GET", "/queue", std::nullopt));
    const auto counts = count_queue_jobs(queue);
    if (counts.running > 0 || counts.pending > 0)
        return Error{"Image Studio queue was not empty before generation (" + std::to_string(counts.running) +
                     " active, " + std::to_string(counts.pending) +
                     " waiting). Mirrowvale stopped instead of stacking another job."};
    generation.emit("submitting", "Submitting generation to Image Studio...");
    json::Value body = json::Value::object();
    body["client_id"] = std::string(kClientId);
    body["prompt"] = std::move(workflow);
    auto reply = TRY(comfy_request(config, "POST", "/prompt", body, describe_prompt_refusal));
    auto id = reply.is_object() ? reply.find("prompt_id") : reply.end();
    if (!reply.is_object() || id == reply.end() || !id->is_string())
        return Error{"Image Studio did not return a prompt ID. Response: " + json::write_compact(reply)};
    return id->get<std::string>();
}

enum class Polled { None, Waiting, Queued, Running };

// Follows the accepted job until its image lies in the output folder, and answers its path.
Result<fs::path> wait_for_image(const ImageStudioConfig& config, const Generation& generation) {
    const auto& waits = image_studio_runtime_settings().waits;
    // Needs a prompt_id; run_generation sets it from submit before calling.
    const std::string& id = *generation.prompt_id;
    const auto accepted = Clock::now();
    const auto deadline = accepted + waits.generation_limit;
    // When the queue first failed to list the job, since the last time it did list it.
    bool missing = false;
    Clock::time_point missing_since;
    Polled last = Polled::None;
    for (;;) {
        if (Clock::now() >= deadline) {
            generation.emit("timeout", std::string(kTimeout));
            return Error{std::string(kTimeout) + " Job ID: " + id};
        }
        // The app's close ends the pause, and the requests below, at once; the job itself
        // is left to ComfyUI, whose own process the close stops when the app started it.
        if (!pause_image_studio(waits.poll_pause))
            return Error{std::string(kWaitsCancelled)};
        // History is read before the queue. A job that finishes between the two requests can be in
        // neither answer this time round, which the two vanish limits below allow for, and the
        // next round looks in the history again.
        auto history = TRY(comfy_request(config, "GET", "/history/" + id, std::nullopt));
        auto entry = history.is_object() ? history.find(id) : history.end();
        if (history.is_object() && entry != history.end()) {
            if (auto failure = describe_comfyui_failure(*entry)) {
                generation.emit("error", "Generation failed: " + *failure);
                return Error{"Image Studio generation failed: " + *failure};
            }
            auto outputs = entry->is_object() ? entry->find("outputs") : entry->end();
            if (entry->is_object() && outputs != entry->end() && outputs->is_object()) {
                generation.emit("loading_output", "Generation finished. Loading generated image...");
                if (auto image = find_generated_image(*outputs, config.outputDir))
                    return *image;
                // Without an image on disk, only the status "success" is final; otherwise the loop
                // goes on to the queue and reads the history again after the next pause.
                if (history_status_is(*entry, "success")) {
                    generation.emit("error", std::string(kNoImage));
                    return Error{std::string(kNoImage) + " Job ID: " + id};
                }
            }
        }
        auto queue = TRY(comfy_request(config, "GET", "/queue", std::nullopt));
        const auto counts = count_queue_jobs(queue);
        // last keeps the state reported most recently, so these messages go out on a change only:
        // queued, queued, running gives two reports, the first with the counts of the first queued
        // poll.
        switch (find_job_in_queue(queue, id)) {
        case JobPosition::Running:
            missing = false;
            if (last != Polled::Running)
                generation.emit("generating", generating_message(counts));
            last = Polled::Running;
            break;
        case JobPosition::Queued:
            missing = false;
            if (last != Polled::Queued)
                generation.emit("queued", queued_message(counts));
            last = Polled::Queued;
            break;
        case JobPosition::None: {
            const auto now = Clock::now();
            // The clock starts at the first miss and is not moved by later ones; being listed
            // again clears it.
            if (!missing) {
                missing = true;
                missing_since = now;
            }
            // Both times must have passed. With a grace of 10 s and an absence of 5 s, say, a job
            // missing since 3 s is kept at 9 s, as the grace still runs, and given up at 11 s; one
            // listed at 8 s and missing since 9 s is still kept at 11 s.
            if (now - accepted > waits.vanish_grace && now - missing_since > waits.vanish_absence) {
                generation.emit("error", std::string(kVanished));
                return Error{std::string(kVanished) + " Job ID: " + id};
            }
            if (last != Polled::Waiting)
                generation.emit("waiting", "Waiting for Image Studio to begin the accepted job...");
            last = Polled::Waiting;
            break;
        }
        }
    }
}

// Must run under the GenerationSlot: besides the queue, the reference file is shared, under one
// fixed name.
Result<std::string> run_generation(const std::string& prompt, const std::string& reference_data,
                                   Generation& generation) {
    generation.emit("checking_runtime", "Checking Image Studio runtime...");
    const auto config = TRY(load_runtime_config());
    TRY(make_runtime_ready(config, generation));

    generation.emit("clearing_queue", "Preparing a clean Image Studio queue...");
    TRY(clear_image_studio_queue(config));
    generation.emit("queue_ready", "Image Studio queue is clear. Preparing reference image...");
    generation.emit("preparing_reference", "Preparing reference image...");
    TRY(write_reference(config, reference_data));

    generation.emit("preparing_workflow", "Preparing generation workflow...");
    auto workflow = TRY(read_api_workflow(config.workflowPath));
    TRY(patch_api_workflow(workflow, config,
                           WorkflowInputs{prompt, generation_output_prefix(std::chrono::system_clock::now()),
                                          draw_random_seed}));

    // ComfyUI tells a job's progress only to a socket already connected under its client
    // id, so the relay opens before the job goes in; it closes as this returns.
    const auto relay = ComfyProgressRelay::open(ComfyAddress{config.host, config.port}, kClientId,
                                                generation.comfy_messages);
    // From here on each emit carries the id; the reports before it, submit's own included, go out
    // without one.
    generation.prompt_id = TRY(submit(config, std::move(workflow), generation));
    generation.emit("accepted", "Generation accepted by Image Studio. Job ID: " + *generation.prompt_id);

    const auto image = TRY(wait_for_image(config, generation));
    auto bytes = platform::read_whole_file(image);
    if (!bytes)
        return Error{"Mirrowvale could not read the generated image: " + bytes.error().message};
    auto data_url = image_data_url(image, *bytes);
    generation.emit("complete", "Generation complete. Preview loaded.");
    return data_url;
}

} // namespace

Result<ImageStudioGenerateRequest> read_generate_request(json::Value&& value) {
    const auto fields = TRY(json::take_record_fields(value, "ImageStudioGenerateRequest", kRequestRules));
    ImageStudioGenerateRequest request;
    request.prompt = TRY(json::read_text(*fields[0]));
    request.referenceImageData = TRY(json::read_text(*fields[1]));
    return request;
}

std::string format_generate_result(const std::string& image_data) {
    const json::Value value(image_data);
    // The field holds only the address of value, which therefore has to be a named local that
    // outlives the write.
    const json::Field fields[] = {{"imageData", &value}};
    std::string text;
    json::write_record(text, fields, json::Layout::Compact);
    return text;
}

std::string format_image_studio_progress(const ImageStudioProgress& progress) {
    const json::Value stage(progress.stage);
    const json::Value message(progress.message);
    // Before the job is accepted, promptId is handed over as an explicit null, not left out of the
    // record.
    const json::Value prompt_id = progress.promptId ? json::Value(*progress.promptId) : json::Value(nullptr);
    const json::Field fields[] = {{"stage", &stage}, {"message", &message}, {"promptId", &prompt_id}};
    std::string text;
    json::write_record(text, fields, json::Layout::Compact);
    return text;
}

Result<std::string> generate_image_studio_image(const ImageStudioGenerateRequest& request,
                                                const ProgressSink& report,
                                                const ComfyMessageSink& comfy_messages) {
    // The trimmed text is what goes into the workflow, and it is checked before the slot is
    // claimed, so an empty prompt gets its own message even while another generation runs.
    const std::string prompt(json::trim_unicode_white_space(request.prompt));
    if (prompt.empty())
        return Error{"Enter generation instructions first."};
    GenerationSlot slot;
    if (!slot.taken())
        return Error{"Image Studio is already generating an image. Wait for it to finish before starting "
                     "another one."};
    Generation generation{report, comfy_messages, std::nullopt};
    return run_generation(prompt, request.referenceImageData, generation);
}

} // namespace mirrowvale::studio
