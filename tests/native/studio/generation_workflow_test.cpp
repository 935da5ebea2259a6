/*
 * Checks how a saved ComfyUI workflow is read from disk, how the settings, instructions and seeds
 * are patched into it, and how the output prefix and the random seeds are made. The patch tests go
 * through patched(), which parses a text, patches it in place with the fixed sample configuration
 * and inputs, and hands back the workflow or the error. Because the sample seeds are counted
 * rather than random, whole nodes can be compared as text. No ComfyUI runs here; only the reading
 * test touches files, in a temporary folder.
 */
#include "studio/generation_workflow.h"

#include "support/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

using namespace mirrowvale;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoLoadImage = "Mirrowvale could not find the Load Image node in the API workflow.";
constexpr std::string_view kNoPrompt =
    "Mirrowvale could not find the positive Qwen Image Edit prompt input in the API workflow.";

// No two numbers here are equal, and the workflows below start from other values, so a field left
// unpatched or filled from the wrong setting shows up. 4.5 and 0.75 are exact in binary and print
// back unchanged.
studio::ImageStudioConfig sample_config() {
    studio::ImageStudioConfig config;
    config.defaultWidth = 832;
    config.defaultHeight = 1216;
    config.defaultSteps = 30;
    config.defaultCfg = 4.5;
    config.defaultSampler = "dpmpp_2m";
    config.defaultScheduler = "karras";
    config.defaultDenoise = 0.75;
    return config;
}

// Seeds counted up from 1, so each sampler's seed says in which order it was drawn.
studio::WorkflowInputs sample_inputs() {
    // The counter sits behind a shared pointer so that copies of the lambda go on counting
    // together. A counter held by value would restart in each copy and could hand out 1 twice.
    auto next = std::make_shared<std::uint64_t>(0);
    return studio::WorkflowInputs{"make it snow", "Mirrowvale-Image-Studio-42", [next] { return ++*next; }};
}

// The patch works in place, so the parsed value is returned only after it succeeded; on failure
// the caller gets the error and no half-patched workflow.
Result<json::Value> patched(std::string_view workflow_text) {
    auto workflow = json::Value::parse(workflow_text);
    if (auto done = studio::patch_api_workflow(workflow, sample_config(), sample_inputs()); !done)
        return done.error();
    return workflow;
}

TEST(ReadApiWorkflow, takes_the_api_object_out_of_each_form_and_refuses_the_others) {
    struct Case {
        std::string name;
        std::string text;
        // One field serves both outcomes, so an unexpected failure prints its message in the
        // comparison instead of just failing.
        std::string expected; // the workflow's compact text, or the message
    };
    const std::string editor =
        "The saved workflow is the normal ComfyUI editor format. Mirrowvale needs an API-format workflow export "
        "before Generate Image can run.";
    const std::string not_object = "Mirrowvale needs a ComfyUI API-format workflow object.";
    // The editor case holds both nodes and prompt, so nodes has to decide before prompt is
    // unwrapped. A prompt holding text is refused rather than taken for a workflow with a node
    // named prompt.
    const std::vector<Case> cases{
        {"the api object itself", R"({"1":{"class_type":"LoadImage"}})", R"({"1":{"class_type":"LoadImage"}})"},
        {"wrapped under prompt", R"({"prompt":{"1":{"class_type":"LoadImage"}},"extra":1})",
         R"({"1":{"class_type":"LoadImage"}})"},
        {"the editor format, even with a prompt", R"({"nodes":[],"prompt":{}})", editor},
        {"an array", "[1,2]", not_object},
        {"a prompt that is text", R"({"prompt":"1"})", not_object},
    };
    mirrowvale::testing::TempFolder folder;
    const auto file = folder.path() / "workflow.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before it is read. Truncating keeps the tail of a longer
        // earlier case out.
        std::ofstream(file, std::ios::trunc) << c.text;
        auto read = studio::read_api_workflow(file.string());
        EXPECT_EQ(read ? read->dump() : read.error().message, c.expected);
    }

    // The object is cut off after its key, so parsing has to fail. Only the start of the message
    // is compared, as a parser's detail follows it.
    std::ofstream(file, std::ios::trunc) << "{\"a\":";
    auto broken = studio::read_api_workflow(file.string());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message.rfind("Mirrowvale could not parse the Image Studio workflow: ", 0), 0u);

    auto missing = studio::read_api_workflow((folder.path() / "none.json").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message.rfind("Mirrowvale could not read the Image Studio workflow: ", 0), 0u);
}

TEST(PatchApiWorkflow, writes_every_known_node_and_leaves_the_rest_alone) {
    // Node 3 has each sampler key already and node 4 has none, which tests replacing as well as
    // adding. Links such as ["10", 0] have to survive, and nodes 7, 70 and 80 must come out as
    // they went in.
    auto workflow = patched(R"({
        "3": {"class_type": "KSampler", "inputs": {"seed": 5, "steps": 1, "cfg": 1, "sampler_name": "euler",
              "scheduler": "simple", "denoise": 1, "model": ["10", 0]}},
        "4": {"class_type": "KSampler", "inputs": {}},
        "5": {"class_type": "EmptyLatentImage", "inputs": {"width": 1, "height": 1, "batch_size": 4}},
        "6": {"class_type": "TextEncodeQwenImageEdit", "inputs": {"prompt": "", "image": ["9", 0]}},
        "7": {"class_type": "TextEncodeQwenImageEdit", "inputs": {"prompt": "keep"}},
        "9": {"class_type": "LoadImage", "inputs": {"image": "old.png", "upload": "image"}},
        "60": {"class_type": "SaveImage", "inputs": {"filename_prefix": "ComfyUI", "images": ["8", 0]}},
        "61": {"class_type": "SaveImage", "inputs": {}},
        "70": {"class_type": "LoadImage"},
        "80": {"class_type": "VAEDecode", "inputs": {"samples": ["3", 0]}}
    })");
    ASSERT_TRUE(workflow) << workflow.error().message;
    // Samplers are visited in id order, each drawing its own seed.
    EXPECT_EQ((*workflow)["3"]["inputs"].dump(),
              R"({"cfg":4.5,"denoise":0.75,"model":["10",0],"sampler_name":"dpmpp_2m","scheduler":"karras",)"
              R"("seed":1,"steps":30})");
    EXPECT_EQ((*workflow)["4"]["inputs"]["seed"], 2u);
    // The batch size falls from 4 to 1 although the configuration has no setting for it.
    EXPECT_EQ((*workflow)["5"]["inputs"].dump(), R"({"batch_size":1,"height":1216,"width":832})");
    EXPECT_EQ((*workflow)["6"]["inputs"]["prompt"], "make it snow");
    EXPECT_EQ((*workflow)["7"]["inputs"]["prompt"], "keep") << "the negative encoder takes no image";
    EXPECT_EQ((*workflow)["9"]["inputs"].dump(), R"({"image":"__MIRROWVALE_REFERENCE__.png","upload":"image"})");
    EXPECT_EQ((*workflow)["60"]["inputs"]["filename_prefix"], "Mirrowvale-Image-Studio-42");
    EXPECT_EQ((*workflow)["61"]["inputs"]["filename_prefix"], "Mirrowvale-Image-Studio-42");
    EXPECT_FALSE((*workflow)["70"].contains("inputs"));
    EXPECT_EQ((*workflow)["80"]["inputs"].dump(), R"({"samples":["3",0]})");
}

TEST(PatchApiWorkflow, the_instructions_go_to_the_first_encoder_that_takes_an_image_and_a_prompt) {
    struct Case {
        std::string name;
        std::string workflow;
        // Which meaning applies is told by key: an empty key marks a case that has to fail.
        std::string patched_node; // the node that holds the instructions, or the message
        std::string key;
    };
    // Each case about encoders carries this node, because a missing Load Image node is reported
    // first, as the last case shows by lacking both.
    const std::string load = R"("1":{"class_type":"LoadImage","inputs":{}})";
    const std::vector<Case> cases{
        {"ids compare as text, so 10 comes before 9",
         "{" + load + R"(,"9":{"class_type":"TextEncodeQwenImageEdit","inputs":{"image1":1,"prompt":""}},)" +
             R"("10":{"class_type":"TextEncodeQwenImageEdit","inputs":{"image1":1,"prompt":""}}})",
         "10", "prompt"},
        {"an encoder with an image but no prompt key lets a later one qualify",
         "{" + load + R"(,"2":{"class_type":"TextEncodeQwenImageEdit","inputs":{"image1":1}},)" +
             R"("3":{"class_type":"TextEncodeQwenImageEditPlus","inputs":{"image_1":1,"text":""}}})",
         "3", "text"},
        {"prompt wins over text", "{" + load + R"(,"2":{"class_type":"TextEncodeQwenImageEdit","inputs":{"image":1,"text":"","prompt":""}}})",
         "2", "prompt"},
        {"no encoder with an image", "{" + load + R"(,"2":{"class_type":"TextEncodeQwenImageEdit","inputs":{"prompt":""}}})",
         std::string(kNoPrompt), ""},
        {"neither a load image node nor a prompt",
         R"({"2":{"class_type":"CLIPTextEncode","inputs":{"text":""}}})", std::string(kNoLoadImage), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto workflow = patched(c.workflow);
        if (c.key.empty()) {
            ASSERT_FALSE(workflow);
            EXPECT_EQ(workflow.error().message, c.patched_node);
            continue;
        }
        ASSERT_TRUE(workflow) << workflow.error().message;
        // The search covers all inputs of all nodes, not just the expected one. In the first case,
        // instructions written to both 10 and 9 would give two holders and fail.
        std::set<std::string> holders;
        for (const auto& [id, node] : workflow->items()) {
            for (const auto& [key, value] : node["inputs"].items()) {
                if (value == "make it snow") {
                    holders.insert(id);
                    EXPECT_EQ(key, c.key);
                }
            }
        }
        EXPECT_EQ(holders, std::set<std::string>{c.patched_node});
    }
}

TEST(GenerationOutputPrefix, is_the_unix_time_in_seconds_and_never_negative) {
    using namespace std::chrono;
    // The 999 ms have to be cut off: rounding to the nearest second would give 1765000001.
    EXPECT_EQ(studio::generation_output_prefix(system_clock::time_point(seconds(1765000000)) + milliseconds(999)),
              "Mirrowvale-Image-Studio-1765000000");
    // Five seconds before the epoch is clamped to 0, which keeps a minus sign out of the file name
    // prefix.
    EXPECT_EQ(studio::generation_output_prefix(system_clock::time_point(-seconds(5))), "Mirrowvale-Image-Studio-0");
}

TEST(DrawRandomSeed, draws_fresh_values_across_the_whole_range) {
    // A repeated seed would leave the set smaller than 64. With 2016 pairs among 64 draws, a
    // chance repeat is about 2016 in 2^64.
    std::set<std::uint64_t> seeds;
    bool high_bit = false;
    for (int i = 0; i < 64; ++i) {
        const auto seed = studio::draw_random_seed();
        seeds.insert(seed);
        // Shifting by 63 leaves just the top bit, so a generator confined to 63 bits or fewer
        // never sets the flag.
        high_bit = high_bit || (seed >> 63) != 0;
    }
    EXPECT_EQ(seeds.size(), 64u);
    EXPECT_TRUE(high_bit) << "64 draws without the top bit set would be a 1 in 2^64 chance";
}

} // namespace
