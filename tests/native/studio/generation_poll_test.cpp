/*
 * Feeds small ComfyUI replies to the studio functions that turn them into a failure text, a job
 * position, an image path or a status line. The table tests parse each row's JSON, pass it to one
 * function and compare the result with the row's expectation, where nullopt or None means nothing
 * was found to report. Only the image lookup touches the disk, in a temporary folder it fills
 * before the first call. The last test needs no JSON and compares whole sentences built from pairs
 * of counts. No state passes from one test to another.
 */
#include "studio/generation_poll.h"

#include "support/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace mirrowvale;
namespace fs = std::filesystem;

namespace {

// The status decides first: a success gives nullopt even when an execution_error is listed. For an
// error, the reason is the trimmed exception_message, then the trimmed exception_type, then a
// fixed default; blank or non-text values count as absent. An error status without any
// execution_error gets a general sentence.
TEST(DescribeComfyuiFailure, names_the_node_and_the_reason_of_the_last_execution_error) {
    struct Case {
        std::string name;
        std::string entry;
        std::optional<std::string> expected;
    };
    // In the row with two errors, node_type 5 is not text, so the result starts with "Image Studio
    // node". The earlier error's "A" and "a" must not fill the gaps.
    const std::vector<Case> cases{
        {"a success", R"({"status":{"status_str":"success","messages":[["execution_error",{}]]}})", std::nullopt},
        {"no status", R"({"outputs":{}})", std::nullopt},
        {"the message, without its final line break",
         R"({"status":{"status_str":"error","messages":[["execution_start",{}],)"
         R"(["execution_error",{"node_type":"KSampler","exception_message":"CUDA out of memory\n",)"
         R"("exception_type":"RuntimeError"}]]}})",
         "KSampler failed: CUDA out of memory"},
        {"the type when there is no message",
         R"({"status":{"status_str":"error","messages":[["execution_error",{"node_type":"KSampler",)"
         R"("exception_type":"RuntimeError"}]]}})",
         "KSampler failed: RuntimeError"},
        {"the type when the message is only white space",
         R"({"status":{"status_str":"error","messages":[["execution_error",{"node_type":"KSampler",)"
         R"("exception_message":" \n","exception_type":"RuntimeError"}]]}})",
         "KSampler failed: RuntimeError"},
        {"the type when the message is empty, trimmed",
         R"({"status":{"status_str":"error","messages":[["execution_error",{"node_type":"KSampler",)"
         R"("exception_message":"","exception_type":" torch.OutOfMemoryError\n"}]]}})",
         "KSampler failed: torch.OutOfMemoryError"},
        {"the default when message and type are both blank",
         R"({"status":{"status_str":"error","messages":[["execution_error",{"node_type":"VAEDecode",)"
         R"("exception_message":"\n","exception_type":""}]]}})",
         "VAEDecode failed: Unknown ComfyUI execution error"},
        {"the default when the message is blank and the type is not text",
         R"({"status":{"status_str":"error","messages":[["execution_error",{"node_type":"KSampler",)"
         R"("exception_message":"\t","exception_type":7}]]}})",
         "KSampler failed: Unknown ComfyUI execution error"},
        {"the last of two errors, defaults for what it lacks",
         R"({"status":{"status_str":"error","messages":[["execution_error",{"node_type":"A","exception_message":"a"}],)"
         R"(["execution_error",{"node_type":5}],["execution_interrupted",{}],["execution_error"]]}})",
         "Image Studio node failed: Unknown ComfyUI execution error"},
        {"an interrupted job",
         R"({"status":{"status_str":"error","messages":[["execution_interrupted",{"node_id":"3"}]]}})",
         "ComfyUI reported that the image workflow failed."},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(studio::describe_comfyui_failure(json::Value::parse(c.entry)), c.expected);
    }
}

// Sentences are joined with ". ": the summary first, then one per refused node. A node without
// class_type is called just "Node 3", and empty or absent details add no trailing colon.
TEST(DescribePromptRefusal, gives_the_summary_and_each_refused_nodes_reason) {
    struct Case {
        std::string name;
        std::string body;
        std::optional<std::string> expected;
    };
    // The second row lists node 5 before node 3, yet node 3 must come out first, so the order
    // follows the ids and not the body's text.
    const std::vector<Case> cases{
        {"a missing input image, whose reason lies only in the node's errors",
         R"({"error":{"type":"prompt_outputs_failed_validation","message":"Prompt outputs failed validation",)"
         R"("details":"","extra_info":{}},"node_errors":{"9":{"errors":[{"type":"custom_validation_failed",)"
         R"("message":"Custom validation failed for node","details":"image - Invalid image file: )"
         R"(__MIRROWVALE_REFERENCE__.png","extra_info":{}}],"dependent_outputs":["60"],"class_type":"LoadImage"}}})",
         "Prompt outputs failed validation. LoadImage node 9: Custom validation failed for node: image - Invalid "
         "image file: __MIRROWVALE_REFERENCE__.png"},
        {"two nodes in id order, one error without details",
         R"({"error":{"message":"Prompt outputs failed validation"},"node_errors":{)"
         R"("5":{"errors":[{"message":"Value 8 smaller than min of 16","details":"width"}],"class_type":"EmptyLatentImage"},)"
         R"("3":{"errors":[{"message":"Value not in list"}]}}})",
         "Prompt outputs failed validation. Node 3: Value not in list. EmptyLatentImage node 5: Value 8 smaller than "
         "min of 16: width"},
        {"a refusal without nodes", R"({"error":{"message":"Prompt has no outputs","details":""},"node_errors":{}})",
         "Prompt has no outputs"},
        {"a body of another kind", R"({"detail":"nope"})", std::nullopt},
        {"not an object", R"("nope")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(studio::describe_prompt_refusal(json::Value::parse(c.body)), c.expected);
    }
}

// An entry matches only if it is itself a list and one of its direct elements is a string equal to
// the whole id. "jobs", an id nested in an object and an entry that is an object all fail to
// match.
TEST(FindJobInQueue, looks_in_running_then_pending_and_passes_over_what_is_not_a_list) {
    struct Case {
        std::string name;
        std::string queue;
        studio::JobPosition expected;
    };
    // The first row has the job in both lists, which pins down that running wins over pending.
    const std::vector<Case> cases{
        {"running", R"({"queue_running":[[0,"job",{}]],"queue_pending":[[1,"job"]]})", studio::JobPosition::Running},
        {"pending", R"({"queue_running":[[0,"other"]],"queue_pending":[[1,"x"],[2,"job"]]})",
         studio::JobPosition::Queued},
        {"only as a number or inside an object",
         R"({"queue_running":[[0,{"id":"job"}]],"queue_pending":[["jobs"],{"0":"job"}]})", studio::JobPosition::None},
        {"lists that are not arrays", R"({"queue_running":"job","queue_pending":{"a":["job"]}})",
         studio::JobPosition::None},
        {"not an object", R"([["job"]])", studio::JobPosition::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(studio::find_job_in_queue(json::Value::parse(c.queue), "job"), c.expected);
    }
}

// Ids are ordered as text, so "12" precedes "9" because '1' sorts before '9'.
TEST(FindGeneratedImage, takes_the_first_existing_file_inside_the_output_folder_in_node_id_order) {
    mirrowvale::testing::TempFolder root;
    const auto output = root.path() / "output";
    // Creates output as well as sub; an ofstream makes no folders, so sub/c.png could not be
    // written without this.
    fs::create_directories(output / "sub");
    for (const auto* name : {"a.png", "b.png", "sub/c.png"})
        std::ofstream(output / name) << "png";
    // This file really exists beside the output folder, so the rows that climb out get nullopt for
    // leaving the folder and not for a missing file.
    std::ofstream(root.path() / "outside.png") << "png";

    struct Case {
        std::string name;
        std::string outputs;
        std::optional<fs::path> expected;
    };
    // The absolute subfolder matters because joining a path with an absolute one discards the left
    // side: output / root is just root, where outside.png exists.
    const std::vector<Case> cases{
        {"node 12 before node 9",
         R"({"9":{"images":[{"filename":"a.png"}]},"12":{"images":[{"filename":"b.png","subfolder":""}]}})",
         output / "b.png"},
        {"a missing file and an item without a name are passed over",
         R"({"1":{"images":[{"filename":"gone.png"},{"subfolder":"sub"},{"filename":"c.png","subfolder":"sub"}]}})",
         output / "sub" / "c.png"},
        {"a subfolder that climbs out", R"({"1":{"images":[{"filename":"outside.png","subfolder":".."}]}})",
         std::nullopt},
        {"a name that climbs out", R"({"1":{"images":[{"filename":"../outside.png"}]}})", std::nullopt},
        {"an absolute subfolder",
         R"({"1":{"images":[{"filename":"outside.png","subfolder":")" + root.path().string() + R"("}]}})",
         std::nullopt},
        {"a subfolder that is not text counts as none", R"({"1":{"images":[{"filename":"a.png","subfolder":7}]}})",
         output / "a.png"},
        {"no images list", R"({"1":{"gifs":[{"filename":"a.png"}]}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(studio::find_generated_image(json::Value::parse(c.outputs), output), c.expected);
    }
}

// The first count is the running jobs, the second the waiting ones.
TEST(PollMessages, say_how_many_jobs_run_and_wait) {
    EXPECT_EQ(studio::queued_message({0, 1}), "Generation is queued in Image Studio...");
    // The waiting count includes the job itself, so 3 waiting means 2 ahead.
    EXPECT_EQ(studio::queued_message({1, 3}), "Generation is queued in Image Studio... 1 running, 2 ahead in queue.");
    // With nothing waiting, the number ahead stays at 0 instead of dropping below it.
    EXPECT_EQ(studio::queued_message({1, 0}), "Generation is queued in Image Studio... 1 running, 0 ahead in queue.");
    EXPECT_EQ(studio::generating_message({1, 0}), "Image Studio is actively generating the image...");
    // Here the job is already running, so both waiting jobs are counted and none is subtracted.
    EXPECT_EQ(studio::generating_message({1, 2}),
              "Image Studio is actively generating the image... 2 job(s) still waiting.");
}

} // namespace
