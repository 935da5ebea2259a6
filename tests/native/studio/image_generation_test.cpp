#include "studio/image_generation.h"

#include "studio/studio_fixture.h"
#include "studio/studio_outputs.h"
#include "support/file_text.h"

#include <charconv>
#include <fstream>
#include <future>
#include <mutex>
#include <numeric>

using namespace mirrowvale;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using mirrowvale::testing::log_events;

// The stand-in takes any file that starts like a PNG for an image.
const std::string kReferenceBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "reference pixels";
// Built from the bytes above during static initialisation, which relies on the order of the two
// declarations: within one file, the earlier one is initialised first.
const std::string kReference = "data:image/png;base64," + studio::encode_image_base64(kReferenceBytes);

using mirrowvale::testing::read_file;

// What one run left behind, in the order it arrived, so that tests can compare sequences after the
// call has returned.
struct Generated {
    // Starts as an error, so a run whose result was never stored cannot pass for a success.
    Result<std::string> image{Error{"not run"}};
    std::vector<studio::ImageStudioProgress> events;
    std::vector<json::Value> comfy_messages; // the relayed frames of ComfyUI's socket

    std::vector<std::string> stages() const {
        std::vector<std::string> stages;
        for (const auto& event : events)
            stages.push_back(event.stage);
        return stages;
    }
    // Empty on success, so comparing it with an expected message also catches a run that should
    // have failed and did not.
    std::string message() const { return image ? std::string() : image.error().message; }
};

// Generations against the stand-in, which the runtime launches with the environment of
// the test, and which is stopped again after each test. The waits are short, so a
// vanished job counts as gone after 0.4 s instead of 20 s.
class ImageGeneration : public mirrowvale::testing::ImageStudioAddonTest {
  public:
    void SetUp() override {
        ImageStudioAddonTest::SetUp();
        // Taken by reference, because these are the settings the runtime itself reads; changing a
        // copy would leave its long waits in force.
        auto& waits = studio::image_studio_runtime_settings().waits;
        waits.poll_pause = 50ms;
        waits.generation_limit = 20s;
        waits.vanish_grace = 200ms;
        waits.vanish_absence = 400ms;
    }

    bool prepare(const std::string& config_extra = "") {
        if (!prepare_launchable_addon())
            return false;
        write_config(config().port, config_extra);
        // Loops call prepare() once per case, and an earlier case may have left a workflow here;
        // without overwriting, the copy would fail on the existing file.
        fs::copy_file(fs::path(MIRROWVALE_COMFY_STANDIN_DIR) / "qwen-image-edit-api.json",
                      config().workflowPath, fs::copy_options::overwrite_existing);
        return true;
    }

    Generated generate(const std::string& prompt, const std::string& reference = kReference) {
        Generated run;
        // Both callbacks take the same lock, so events and frames may come from different threads.
        // The tests read the vectors without it afterwards, which needs both callbacks to be
        // finished when the generation returns.
        std::mutex lock;
        run.image = studio::generate_image_studio_image(
            {prompt, reference},
            [&](const studio::ImageStudioProgress& progress) {
                std::lock_guard guard(lock);
                run.events.push_back(progress);
            },
            [&](std::string message) {
                std::lock_guard guard(lock);
                // Each relayed frame is parsed as JSON, so the relay is expected to pass on text
                // frames alone.
                run.comfy_messages.push_back(json::Value::parse(message));
            });
        return run;
    }

    fs::path prompt_file() const { return m_root.path() / "prompt.json"; }

    // As members, both variables are set before SetUp and stay until after TearDown, so they cover
    // any launch within a test. The base class is constructed first, which makes its folder
    // available to the two paths.
    mirrowvale::testing::ScopedEnv m_log{"MIRROWVALE_COMFY_LOG", log_file().string()};
    mirrowvale::testing::ScopedEnv m_prompt{"MIRROWVALE_COMFY_PROMPT_FILE", prompt_file().string()};
};

// The digits of the number after `"seed":`, as the request's text has them.
std::vector<std::string> seeds_in(const std::string& text) {
    std::vector<std::string> seeds;
    for (auto at = text.find("\"seed\":"); at != std::string::npos; at = text.find("\"seed\":", at + 1)) {
        // Seven is the length of "seed": with its quotes and colon. In {"seed":42,"steps":1} the
        // match is at 1, the digits start at 8 and the comma is at 10, which gives 42. Working on
        // the text avoids any change a number type could make to a large seed.
        const auto start = at + 7;
        seeds.push_back(text.substr(start, text.find_first_not_of("0123456789", start) - start));
    }
    return seeds;
}

TEST_F(ImageGeneration, starts_comfy_reports_each_stage_and_returns_the_generated_file) {
    REQUIRE_STANDIN(prepare());
    const auto run = generate("  \n make her smile\t ");
    ASSERT_TRUE(run.image) << run.message();

    // The stages before the job and after it are fixed; the poll stages between them depend
    // on how far the job got at each look, but each appears only on a change.
    auto stages = run.stages();
    const std::vector<std::string> before{"checking_runtime",   "starting_runtime", "runtime_ready",
                                          "clearing_queue",     "queue_ready",      "preparing_reference",
                                          "preparing_workflow", "submitting",       "accepted"};
    // Nine fixed stages before and two after are the least a successful run can have. Stopping
    // here on fewer keeps the indexing below within bounds.
    ASSERT_GE(stages.size(), before.size() + 2);
    EXPECT_EQ(std::vector<std::string>(stages.begin(), stages.begin() + before.size()), before);
    EXPECT_EQ(stages[stages.size() - 2], "loading_output");
    EXPECT_EQ(stages.back(), "complete");
    // The bound leaves out the last two stages. The first one looked at is compared with accepted,
    // so the look one back is in range from the start.
    for (auto at = before.size(); at + 2 < stages.size(); ++at) {
        EXPECT_TRUE(stages[at] == "waiting" || stages[at] == "queued" || stages[at] == "generating")
            << stages[at];
        EXPECT_NE(stages[at], stages[at - 1]);
    }
    EXPECT_EQ(run.events[2].message, "Image Studio runtime is ready.");
    const auto& accepted = run.events[before.size() - 1];
    ASSERT_TRUE(accepted.promptId);
    EXPECT_EQ(accepted.message, "Generation accepted by Image Studio. Job ID: " + *accepted.promptId);
    // The id is known once ComfyUI accepts the job: events 0 to 7 carry none, and from index 8,
    // accepted, onwards each carries the same one.
    for (std::size_t at = 0; at < run.events.size(); ++at)
        EXPECT_EQ(run.events[at].promptId, at + 1 < before.size() ? std::nullopt : accepted.promptId) << at;
    // Compared as text because the key order is part of the format: stage, message, promptId, not
    // the sorted order that dump() gives elsewhere.
    EXPECT_EQ(studio::format_image_studio_progress(run.events.back()),
              R"({"stage":"complete","message":"Generation complete. Preview loaded.","promptId":")" +
                  *accepted.promptId + "\"}");

    // The reply is the stand-in's output file, whole.
    const auto done = log_events(log_file(), "job_done");
    // A single finished job makes it certain that the file compared below belongs to this run.
    // Node 60 is the one that saves the image.
    ASSERT_EQ(done.size(), 1u);
    const auto& image = done[0]["outputs"]["60"]["images"][0];
    const auto file = fs::path(config().outputDir) / image["subfolder"].get<std::string>() /
                      image["filename"].get<std::string>();
    EXPECT_EQ(*run.image, "data:image/png;base64," + studio::encode_image_base64(read_file(file)));
    EXPECT_EQ(file.filename().string().rfind("Mirrowvale-Image-Studio-", 0), 0u);
    // The reference went in as base64 and has to arrive in the input folder as the original bytes,
    // under the name the workflow is patched with.
    EXPECT_EQ(read_file(fs::path(config().inputDir) / "__MIRROWVALE_REFERENCE__.png"), kReferenceBytes);

    // What was submitted, as ComfyUI received it: the client id first, the nodes in id
    // order, the trimmed instructions, the configuration's sizes and a full 64-bit seed.
    const auto body = read_file(prompt_file());
    // Ids are ordered as text, so 10 comes ahead of 3 and the body starts with it. Searching
    // backwards from position 0 can match only there, which makes this a test of the beginning.
    EXPECT_EQ(body.rfind(R"({"client_id":"mirrowvale","prompt":{"10":)", 0), 0u) << body;
    const auto submitted = json::Value::parse(body)["prompt"];
    EXPECT_EQ(submitted["6"]["inputs"]["prompt"], "make her smile");
    EXPECT_EQ(submitted["7"]["inputs"]["prompt"], "");
    EXPECT_EQ(submitted["9"]["inputs"]["image"], "__MIRROWVALE_REFERENCE__.png");
    EXPECT_EQ(submitted["5"]["inputs"].dump(), R"({"batch_size":1,"height":896,"width":640})");
    EXPECT_EQ(submitted["3"]["inputs"]["steps"], 25);
    EXPECT_EQ(
        submitted["60"]["inputs"]["filename_prefix"].get<std::string>().rfind("Mirrowvale-Image-Studio-", 0),
        0u);
    const auto first_seeds = seeds_in(body);
    ASSERT_EQ(first_seeds.size(), 1u);
    std::uint64_t seed = 0;
    const auto& digits = first_seeds[0];
    EXPECT_EQ(std::from_chars(digits.data(), digits.data() + digits.size(), seed).ptr,
              digits.data() + digits.size());

    // A second generation reuses the running ComfyUI, with a seed of its own.
    const auto again = generate("make her smile");
    ASSERT_TRUE(again.image) << again.message();
    // The second event is already runtime_ready: with ComfyUI running, starting_runtime is left
    // out. The single start in the log confirms that no second process was launched.
    EXPECT_EQ(again.events.at(1).stage, "runtime_ready");
    EXPECT_EQ(again.events.at(1).message, "Image Studio is already running. Reusing the active runtime.");
    EXPECT_EQ(log_events(log_file(), "start").size(), 1u);
    EXPECT_NE(seeds_in(read_file(prompt_file())), first_seeds);
}

TEST_F(ImageGeneration, bad_input_fails_with_its_message_before_anything_is_submitted) {
    REQUIRE_STANDIN(prepare());
    struct Case {
        std::string name;
        std::string prompt;
        std::string reference;
        std::string workflow; // written over the add-on's workflow when not empty
        std::string message;
        std::string last_stage; // empty: no event at all
    };
    // Read before the loop, since the cases overwrite the file and both the later cases and the
    // final run need the good text back.
    const std::string valid_workflow = read_file(config().workflowPath);
    // The last stage shows how far each run got: empty instructions are refused before any event,
    // the reference is decoded next, and the workflow is read after that. In ab$d the offset
    // counts from behind the comma, so $ (0x24) is at 2.
    const std::vector<Case> cases{
        {"instructions of white space only", " \n\t ", kReference, "", "Enter generation instructions first.",
         ""},
        {"a reference without a comma", "x", "data:image/png;base64", "",
         "Mirrowvale received an invalid reference image.", "preparing_reference"},
        {"a reference that is not base64", "x", "data:image/png;base64,ab$d", "",
         "Mirrowvale could not decode the reference image: invalid byte 0x24 at offset 2",
         "preparing_reference"},
        {"the editor's workflow format", "x", kReference, R"({"nodes":[],"links":[]})",
         "The saved workflow is the normal ComfyUI editor format. Mirrowvale needs an API-format workflow "
         "export "
         "before Generate Image can run.",
         "preparing_workflow"},
        {"a workflow without a load image node", "x", kReference,
         R"({"1":{"class_type":"TextEncodeQwenImageEdit","inputs":{"image":1,"prompt":""}}})",
         "Mirrowvale could not find the Load Image node in the API workflow.", "preparing_workflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for each case, so a broken workflow from one case cannot decide the result of
        // the next.
        std::ofstream(config().workflowPath, std::ios::trunc)
            << (c.workflow.empty() ? valid_workflow : c.workflow);
        const auto run = generate(c.prompt, c.reference);
        EXPECT_EQ(run.message(), c.message);
        EXPECT_EQ(run.events.empty() ? "" : run.events.back().stage, c.last_stage);
    }
    // A reference whose base64 has white space around it is taken.
    std::ofstream(config().workflowPath, std::ios::trunc) << valid_workflow;
    // Takes the payload behind the comma and puts a space and line breaks around it; the prefix
    // stays as it was.
    const auto padded =
        generate("x", "data:image/png;base64, \n" + kReference.substr(kReference.find(',') + 1) + "\n");
    EXPECT_TRUE(padded.image) << padded.message();
    // The log covers the whole test, so one finished job, the padded one, means that none of the
    // bad cases ran.
    EXPECT_EQ(log_events(log_file(), "job_done").size(), 1u) << "only that one was submitted";
}

TEST_F(ImageGeneration, each_failure_of_comfy_or_its_job_ends_with_its_message) {
    struct Case {
        std::string name;
        std::vector<std::pair<const char*, std::string>> environment;
        std::string message; // " Job ID: " and the id are added where the case says so
        bool with_job_id;
        std::string event; // the last event's "stage: message", or only its stage when the failure has none
        bool outside = false;                  // a ComfyUI the test starts, which the generation only reuses
        std::chrono::milliseconds limit = 20s; // how long the generation follows its job
    };
    // Two cases share this text: a job gone from the queue without a trace and one that finished
    // without outputs look the same to the generation.
    const std::string vanished =
        "Image Studio accepted the job, but it is no longer in ComfyUI's queue and no "
        "execution result was written to history.";
    const std::string no_image =
        "Image Studio finished the job, but ComfyUI returned no generated image for Mirrowvale to load.";
    // The cases differ in whether a last event is sent. Failures of the job itself end with an
    // error or timeout event, while a failing history request or a foreign job leaves the previous
    // stage as the last one. The limit case needs at least 25 s for its 25 steps of 1000 ms
    // against a limit of 1 s, and its message says 15 minutes whatever the limit is.
    const std::vector<Case> cases{
        {"an execution error",
         {{"MIRROWVALE_COMFY_FAIL", "execution_error"}},
         "Image Studio generation failed: KSampler failed: stand-in failure",
         false,
         "error: Generation failed: KSampler failed: stand-in failure"},
        {"an execution error without a message",
         {{"MIRROWVALE_COMFY_FAIL", "execution_error"}, {"MIRROWVALE_COMFY_FAIL_MESSAGE", ""}},
         "Image Studio generation failed: KSampler failed: RuntimeError",
         false,
         "error: Generation failed: KSampler failed: RuntimeError"},
        {"a failure without an execution error",
         {{"MIRROWVALE_COMFY_FAIL", "interrupted"}},
         "Image Studio generation failed: ComfyUI reported that the image workflow failed.",
         false,
         "error: Generation failed: ComfyUI reported that the image workflow failed."},
        {"a job that vanishes", {{"MIRROWVALE_COMFY_VANISH", "1"}}, vanished, true, "error: " + vanished},
        {"a finished job without outputs",
         {{"MIRROWVALE_COMFY_NO_OUTPUTS", "1"}},
         vanished,
         true,
         "error: " + vanished},
        {"outputs whose files are missing",
         {{"MIRROWVALE_COMFY_MISSING_FILES", "all"}},
         no_image,
         true,
         "error: " + no_image},
        {"outputs outside the output folder",
         {{"MIRROWVALE_COMFY_SUBFOLDER", "../elsewhere"}},
         no_image,
         true,
         "error: " + no_image},
        {"a history that fails",
         {{"MIRROWVALE_COMFY_HISTORY_500_AT", "1"}},
         "Image Studio returned HTTP/1.1 500 Internal Server Error: 500 Internal Server Error\n\nServer got "
         "itself "
         "in trouble",
         false,
         "accepted"},
        {"a job still running at the limit",
         {{"MIRROWVALE_COMFY_STEP_MS", "1000"}},
         "Image Studio did not finish within 15 minutes.",
         true,
         "timeout: Image Studio did not finish within 15 minutes.",
         false,
         1s},
        {"a job of someone else that turns up after the clear",
         {{"MIRROWVALE_COMFY_FOREIGN_JOBS", "0,1"}, {"MIRROWVALE_COMFY_FOREIGN_FROM", "after_clear"}},
         "Image Studio queue was not empty before generation (0 active, 1 waiting). Mirrowvale stopped "
         "instead of "
         "stacking another job.",
         false,
         "preparing_workflow",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REQUIRE_STANDIN(prepare());
        // Declared inside the loop, so the variables are held for this case alone.
        std::vector<std::unique_ptr<mirrowvale::testing::ScopedEnv>> environment;
        std::unique_ptr<mirrowvale::testing::ChildProcess> outside;
        if (c.outside) {
            // Only the generation's own clear comes before the jobs of someone else.
            std::vector<std::string> variables;
            for (const auto& [name, value] : c.environment)
                variables.push_back(std::string(name) + "=" + value);
            const auto folders = config();
            // Given the add-on's own input and output folders, so that the reused ComfyUI works on
            // the same files as one launched by the runtime.
            outside = start_outside_comfy(
                variables, {"--input-directory", folders.inputDir, "--output-directory", folders.outputDir});
        }
        // An outside ComfyUI got its variables when it was started, so nothing is set for the test
        // process then. The conditional yields a temporary vector, which the range-based loop
        // keeps alive until it ends.
        for (const auto& [name, value] : c.outside ? decltype(c.environment){} : c.environment)
            environment.push_back(std::make_unique<mirrowvale::testing::ScopedEnv>(name, value));
        // Set for each case, because SetUp runs once per test and the 1 s limit would otherwise
        // carry over to the cases after it.
        studio::image_studio_runtime_settings().waits.generation_limit = c.limit;

        const auto run = generate("x");
        // The job id is made up anew for each run, so the expected message takes it from the last
        // event; a missing id turns into "?" and fails the comparison.
        const auto& id = run.events.empty() ? std::nullopt : run.events.back().promptId;
        EXPECT_EQ(run.message(), c.message + (c.with_job_id ? " Job ID: " + id.value_or("?") : ""));
        const auto& last = run.events.back();
        // The separator in the expected text decides what is compared: accepted is checked against
        // the stage alone, "timeout: ..." against stage and message together.
        EXPECT_EQ(c.event.find(": ") == std::string::npos ? last.stage : last.stage + ": " + last.message,
                  c.event);

        // The next case needs a fresh launch, since a ComfyUI that is still running would be
        // reused with this case's variables.
        ASSERT_TRUE(studio::stop_image_studio_runtime());
    }
}

TEST_F(ImageGeneration, a_refused_workflow_reports_comfys_reason) {
    // Two settings are wrong at once, the sampler for node 3 and a width of 8 for node 5, so the
    // message has to join the reasons of several nodes. The last stage is submitting because the
    // job was never accepted.
    REQUIRE_STANDIN(prepare(R"(,"defaultWidth":8,"defaultSampler":"nonesuch")"));
    const auto run = generate("x");
    EXPECT_EQ(
        run.message(),
        "Image Studio returned HTTP/1.1 400 Bad Request: Prompt outputs failed validation. KSampler node 3: "
        "Value not in list: sampler_name: 'nonesuch' not in " +
            std::string(R"(["euler","euler_cfg_pp","euler_ancestral","euler_ancestral_cfg_pp","heun",)") +
            R"("heunpp2","dpm_2","dpm_2_ancestral","lms","dpm_fast","dpm_adaptive","dpmpp_2s_ancestral",)" +
            R"("dpmpp_sde","dpmpp_sde_gpu","dpmpp_2m","dpmpp_2m_sde","dpmpp_2m_sde_gpu","dpmpp_3m_sde",)" +
            R"("dpmpp_3m_sde_gpu","ddpm","lcm","ipndm","ipndm_v","deis","res_multistep","ddim","uni_pc",)" +
            R"("uni_pc_bh2"]. EmptyLatentImage node 5: Value 8 smaller than min of 16: width)");
    EXPECT_EQ(run.events.back().stage, "submitting");
}

TEST_F(ImageGeneration, a_second_generation_while_one_runs_is_refused_and_the_first_goes_on) {
    REQUIRE_STANDIN(prepare());
    // With 25 steps of 60 ms the first job samples for about 1.5 s, which leaves time to try a
    // second generation while it runs.
    mirrowvale::testing::ScopedEnv slow("MIRROWVALE_COMFY_STEP_MS", "60");
    std::mutex lock;
    bool accepted = false;
    // Declared after the lock and the flag its callback uses. If the wait below fails and the test
    // returns early, the future is destroyed first, and its destructor waits for the thread while
    // both still exist.
    auto first = std::async(std::launch::async, [&] {
        return studio::generate_image_studio_image({"first", kReference},
                                                   [&](const studio::ImageStudioProgress& p) {
                                                       std::lock_guard guard(lock);
                                                       // Once set, the flag stays set, so the waiting loop
                                                       // cannot miss a stage that passes between two looks.
                                                       accepted = accepted || p.stage == "accepted";
                                                   });
    });
    ASSERT_TRUE(mirrowvale::testing::eventually(
        [&] {
            std::lock_guard guard(lock);
            return accepted;
        },
        15s));

    const auto second = generate("second");
    EXPECT_EQ(
        second.message(),
        "Image Studio is already generating an image. Wait for it to finish before starting another one.");
    // The refusal comes ahead of the first stage, so a page showing the running job gets no stray
    // event from the second request.
    EXPECT_TRUE(second.events.empty());

    const auto image = first.get();
    EXPECT_TRUE(image) << image.error().message;
    // One finished job shows that the refused generation did not reach ComfyUI and did not disturb
    // the first.
    EXPECT_EQ(log_events(log_file(), "job_done").size(), 1u);
    const auto third = generate("third");
    EXPECT_TRUE(third.image) << "the slot is free again: " << third.message();
}

TEST_F(ImageGeneration, comfys_frames_of_the_job_are_relayed_in_order_beside_the_progress_events) {
    REQUIRE_STANDIN(prepare());
    // Preview images come as binary frames between the steps; none of them is relayed.
    mirrowvale::testing::ScopedEnv previews("MIRROWVALE_COMFY_PREVIEWS", "1");
    const auto run = generate("make her smile");
    ASSERT_TRUE(run.image) << run.message();
    ASSERT_EQ(run.events.back().stage, "complete");
    const auto id = run.events.back().promptId.value_or("?");

    // The socket's first frame, addressed to it, then the job's own frames as ComfyUI
    // sent them: its start, every sampler step, its success, and the last word once its
    // history is written, which the generation has read before it ends.
    ASSERT_FALSE(run.comfy_messages.empty());
    EXPECT_EQ(run.comfy_messages.front().value("type", ""), "status");
    EXPECT_EQ(run.comfy_messages.front()["data"].value("sid", ""), "mirrowvale");
    std::vector<json::Value> job;
    // Keeps the frames that name this job, in the order they came; the status frame has no
    // matching prompt_id and drops out.
    for (const auto& message : run.comfy_messages)
        if (message.contains("data") && message["data"].value("prompt_id", "") == id)
            job.push_back(message);
    ASSERT_GE(job.size(), 3u);
    EXPECT_EQ(job.front()["type"], "execution_start");
    EXPECT_EQ(job.back().dump(), R"({"data":{"node":null,"prompt_id":")" + id + R"("},"type":"executing"})");
    std::vector<int> steps;
    // If no execution_success arrives, success stays 0 and cannot be greater than last_step, so
    // the comparison at the end also catches a missing frame.
    std::size_t last_step = 0, success = 0;
    for (std::size_t at = 0; at < job.size(); ++at) {
        if (job[at]["type"] == "progress") {
            EXPECT_EQ(job[at]["data"]["max"], 25);
            steps.push_back(job[at]["data"]["value"].get<int>());
            last_step = at;
        }
        if (job[at]["type"] == "execution_success")
            success = at;
    }
    // Expects exactly 1 to 25 in order, so a lost, doubled or swapped step frame fails.
    std::vector<int> every_step(25);
    std::iota(every_step.begin(), every_step.end(), 1);
    EXPECT_EQ(steps, every_step);
    EXPECT_GT(success, last_step);

    // ComfyUI saw one socket of the generation's client, without an origin, closed again.
    const auto opened = log_events(log_file(), "socket_opened");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["clientId"], "mirrowvale");
    EXPECT_TRUE(opened[0]["origin"].is_null()) << opened[0].dump();
    EXPECT_TRUE(
        mirrowvale::testing::eventually([&] { return log_events(log_file(), "socket_closed").size() == 1; }));
}

// The socket is an extra: whether it is refused, left unanswered or cut off, the image still has
// to arrive and the events still have to end with complete.
TEST_F(ImageGeneration, a_progress_socket_that_fails_leaves_the_generation_to_its_progress_events) {
    struct Case {
        std::string name;
        std::string socket;               // MIRROWVALE_COMFY_SOCKET
        std::string logged;               // what the stand-in logged of the socket
        std::vector<std::string> relayed; // the types of the relayed frames
    };
    const std::vector<Case> cases{
        {"a refused socket", "refuse", "socket_refused", {}},
        {"a socket whose opening is never answered", "silent", "socket_unanswered", {}},
        {"a socket that ComfyUI ends right after its first frame", "hang_up", "socket_hung_up", {"status"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REQUIRE_STANDIN(prepare());
        fs::remove(log_file());
        mirrowvale::testing::ScopedEnv socket("MIRROWVALE_COMFY_SOCKET", c.socket);
        const auto run = generate("x");
        ASSERT_TRUE(run.image) << run.message();
        EXPECT_EQ(run.events.back().stage, "complete");
        std::vector<std::string> relayed;
        for (const auto& message : run.comfy_messages)
            relayed.push_back(message.value("type", ""));
        EXPECT_EQ(relayed, c.relayed);
        EXPECT_EQ(log_events(log_file(), c.logged).size(), 1u);
        // The socket's behaviour is chosen by a variable at launch, so the next case needs a new
        // process.
        ASSERT_TRUE(studio::stop_image_studio_runtime());
    }
}

// Closing the window waits for the blocking pool, where the generation follows its job; the
// close's cancel ends that at once, with no event, since no page is left to read one.
TEST_F(ImageGeneration, the_apps_close_ends_a_generation_following_a_job_that_never_finishes) {
    REQUIRE_STANDIN(prepare());
    // Ten minutes for each step, far beyond any wait in the test, so the job cannot finish by
    // itself.
    mirrowvale::testing::ScopedEnv endless("MIRROWVALE_COMFY_STEP_MS", "600000");
    // Every wait is long enough that only the cancel can end it within the bound.
    auto& waits = studio::image_studio_runtime_settings().waits;
    waits.poll_pause = 20s;
    waits.generation_limit = 40s;
    waits.request_io = 40s;
    std::mutex lock;
    std::vector<std::string> stages;
    const auto message = mirrowvale::testing::message_after_cancel(
        [&] {
            auto image = studio::generate_image_studio_image({"x", kReference},
                                                             [&](const studio::ImageStudioProgress& p) {
                                                                 std::lock_guard guard(lock);
                                                                 stages.push_back(p.stage);
                                                             });
            return image ? std::string() : image.error().message;
        },
        [&] {
            std::lock_guard guard(lock);
            return !stages.empty() && stages.back() == "accepted";
        });
    EXPECT_EQ(message, studio::kWaitsCancelled);
    // Still the last stage after the cancel, so ending the wait added no event. The work has
    // returned its message by now, so the list is read without the lock.
    EXPECT_EQ(stages.back(), "accepted");
    EXPECT_TRUE(log_events(log_file(), "job_done").empty()) << "the job was still running";
}

TEST(ImageGenerationRecords, read_the_request_and_write_the_result) {
    // Unknown fields such as other are ignored, and "data:," passes because reading the request
    // does not judge the image; that happens when the reference is prepared.
    auto request = studio::read_generate_request(
        json::Value::parse(R"({"prompt":"p","referenceImageData":"data:,","other":1})"));
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->prompt, "p");
    EXPECT_EQ(request->referenceImageData, "data:,");
    auto missing = studio::read_generate_request(json::Value::parse(R"({"prompt":"p"})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing field `referenceImageData`");
    EXPECT_EQ(studio::format_generate_result("data:image/png;base64,AA=="),
              R"({"imageData":"data:image/png;base64,AA=="})");
    // Without a job id the field is still written, as null, so readers find the same three keys in
    // every event.
    EXPECT_EQ(
        studio::format_image_studio_progress({"checking_runtime", "Checking Image Studio runtime...", {}}),
        R"({"stage":"checking_runtime","message":"Checking Image Studio runtime...","promptId":null})");
}

} // namespace
