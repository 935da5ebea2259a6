#include "platform/files.h"
#include "studio/image_studio_config.h"
#include "support/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace mirrowvale;
using namespace mirrowvale::studio;
using namespace mirrowvale::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPathKeys =
    R"("runtimeRoot": "r", "comfyRoot": "c", "pythonExe": "p", "comfyMain": "m",
 "workflowPath": "w", "modelsRoot": "mo", "inputDir": "i", "outputDir": "o")";

// A configuration file holding the eight path keys and then `more`.
std::string config_text(std::string_view more = "") {
    return "{" + std::string(kPathKeys) + std::string(more) + "}";
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The file's bytes, or a text no writer produces when it cannot be read.
std::string read_file(const fs::path& path) {
    auto bytes = platform::read_whole_file(path);
    return bytes ? *bytes : "(unreadable) " + bytes.error().message;
}

fs::path addon_below(const fs::path& root) {
    return root / "addons" / "Mirrowvale-Image-Studio";
}

fs::path config_file_below(const fs::path& root) {
    return addon_below(root) / "config" / "image-studio.json";
}

TEST(ImageStudioConfigParse, file_with_only_path_keys_takes_every_default) {
    auto config = parse_image_studio_config(config_text());
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->host, "127.0.0.1");
    EXPECT_EQ(config->port, 8188);
    EXPECT_EQ(config->defaultWidth, 640u);
    EXPECT_EQ(config->defaultHeight, 896u);
    EXPECT_EQ(config->defaultSteps, 25u);
    EXPECT_EQ(config->defaultCfg, 3.0);
    EXPECT_EQ(config->defaultSampler, "euler");
    EXPECT_EQ(config->defaultScheduler, "simple");
    EXPECT_EQ(config->defaultDenoise, 1.0);
    EXPECT_EQ(config->inputDir, "i");
}

TEST(ImageStudioConfigParse, every_field_is_read_as_stored) {
    auto config = parse_image_studio_config(config_text(
        R"(, "host": "localhost", "port": 65535, "defaultWidth": 18446744073709551615, "defaultHeight": 0,
 "defaultSteps": 4, "defaultCfg": 7, "defaultSampler": "dpmpp_2m", "defaultScheduler": "karras",
 "defaultDenoise": 0.25, "unknownKey": [null, {"x": 1}])"));
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->runtimeRoot, "r");
    EXPECT_EQ(config->outputDir, "o");
    EXPECT_EQ(config->host, "localhost");
    EXPECT_EQ(config->port, 65535);
    EXPECT_EQ(config->defaultWidth, 18446744073709551615u);
    EXPECT_EQ(config->defaultHeight, 0u);
    EXPECT_EQ(config->defaultSteps, 4u);
    EXPECT_EQ(config->defaultCfg, 7.0);
    EXPECT_EQ(config->defaultSampler, "dpmpp_2m");
    EXPECT_EQ(config->defaultScheduler, "karras");
    EXPECT_EQ(config->defaultDenoise, 0.25);
}

TEST(ImageStudioConfigParse, array_fills_fields_in_order_and_defaults_the_rest) {
    auto config = parse_image_studio_config(R"(["r", "c", "p", "m", "w", "mo", "i", "o", "10.0.0.2", 9000])");
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->modelsRoot, "mo");
    EXPECT_EQ(config->host, "10.0.0.2");
    EXPECT_EQ(config->port, 9000);
    EXPECT_EQ(config->defaultWidth, 640u);
}

TEST(ImageStudioConfigParse, refusals_name_what_is_wrong) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<Case> cases = {
        {"missing_input_dir", R"({"runtimeRoot": "r", "comfyRoot": "c", "pythonExe": "p", "comfyMain": "m",
 "workflowPath": "w", "modelsRoot": "mo", "outputDir": "o"})",
         "missing field `inputDir`"},
        {"port_above_range", config_text(R"(, "port": 70000)"),
         "invalid value: integer `70000`, expected u16"},
        {"negative_port", config_text(R"(, "port": -1)"), "invalid value: integer `-1`, expected u16"},
        {"fractional_width", config_text(R"(, "defaultWidth": 640.5)"),
         "invalid type: floating point `640.5`, expected u64"},
        {"negative_steps", config_text(R"(, "defaultSteps": -3)"),
         "invalid value: integer `-3`, expected u64"},
        {"null_host", config_text(R"(, "host": null)"), "invalid type: null, expected a string"},
        {"cfg_as_text", config_text(R"(, "defaultCfg": "3")"), "invalid type: string \"3\", expected f64"},
        {"path_as_number", R"(["r", "c", 3, "m", "w", "mo", "i", "o"])",
         "invalid type: integer `3`, expected a string"},
        {"repeated_key", "{\n" + std::string(kPathKeys) + ",\n \"port\": 1, \"port\": 2}",
         "duplicate field `port` at line 4 column 18"},
        {"byte_order_mark", bom + config_text(), "expected value at line 1 column 1"},
        {"text_after_closing_brace", config_text() + " x", "trailing characters at line 2 column 78"},
        {"short_array", R"(["r", "c", "p"])",
         "invalid length 3, expected struct ImageStudioConfig with 17 elements"},
        {"long_array", "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]",
         "invalid length 18, expected fewer elements in array at line 1 column 37"},
        {"string_instead_of_record", R"("config")",
         "invalid type: string \"config\", expected struct ImageStudioConfig at line 1 column 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = parse_image_studio_config(c.text);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().message, c.message);
    }
}

class ImageStudioConfigSearch : public ::testing::Test {
  protected:
    TempFolder temp;
    fs::path work = temp.path() / "work" / "project" / "deep";
    fs::path program = temp.path() / "program" / "bin";
    ImageStudioSearch search{work, program};

    void SetUp() override {
        fs::create_directories(work);
        fs::create_directories(program);
    }
};

TEST_F(ImageStudioConfigSearch, addon_beside_executable_is_found_and_paths_point_below_it) {
    write_file(config_file_below(program), config_text(R"(, "port": 8190)"));
    auto config = load_image_studio_config(search);
    ASSERT_TRUE(config) << config.error().message;
    const std::string addon = addon_below(program).string();
    EXPECT_EQ(config->runtimeRoot, addon + "/runtime");
    EXPECT_EQ(config->comfyRoot, addon + "/runtime/ComfyUI");
    EXPECT_EQ(config->pythonExe, addon + "/runtime/python_embeded/python");
    EXPECT_EQ(config->comfyMain, addon + "/runtime/ComfyUI/main.py");
    EXPECT_EQ(config->workflowPath, addon + "/workflows/mirrowvale_qwen_image_edit_api.json");
    EXPECT_EQ(config->modelsRoot, addon + "/models");
    EXPECT_EQ(config->inputDir, addon + "/input");
    EXPECT_EQ(config->outputDir, addon + "/output");
    EXPECT_EQ(config->port, 8190);
}

TEST_F(ImageStudioConfigSearch, ancestor_of_executable_folder_is_searched) {
    write_file(config_file_below(program.parent_path()), config_text());
    auto config = load_image_studio_config(search);
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->inputDir, (addon_below(program.parent_path()) / "input").string());
}

TEST_F(ImageStudioConfigSearch, broken_copy_under_working_folder_ancestor_wins_over_executable_copy) {
    write_file(config_file_below(program), config_text());
    write_file(config_file_below(work.parent_path()), "{");
    auto config = load_image_studio_config(search);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message,
              "Mirrowvale could not parse Image Studio config: EOF while parsing a value at line 1 column 1");
}

TEST_F(ImageStudioConfigSearch, working_folder_copy_comes_before_its_ancestors) {
    write_file(config_file_below(work.parent_path()), config_text(R"(, "port": 1)"));
    write_file(config_file_below(work), config_text(R"(, "port": 2)"));
    auto config = load_image_studio_config(search);
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->port, 2);
}

TEST_F(ImageStudioConfigSearch, folder_in_place_of_the_file_stops_the_search) {
    fs::create_directories(config_file_below(work));
    write_file(config_file_below(program), config_text());
    auto config = load_image_studio_config(search);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message,
              "Mirrowvale could not read Image Studio config: Is a directory (os error 21)");
}

TEST_F(ImageStudioConfigSearch, file_that_is_not_utf8_is_a_read_failure) {
    write_file(config_file_below(work), config_text(R"(, "host": ")"
                                                    "\xFF"
                                                    R"(")"));
    auto config = load_image_studio_config(search);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message,
              "Mirrowvale could not read Image Studio config: stream did not contain valid UTF-8");
}

TEST_F(ImageStudioConfigSearch, missing_addon_or_unknown_roots_are_not_found) {
    const std::string not_found =
        "Mirrowvale could not find addons\\Mirrowvale-Image-Studio\\config\\image-studio.json.";
    for (const auto& roots : {search, ImageStudioSearch{}}) {
        auto config = load_image_studio_config(roots);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().message, not_found);
    }
}

TEST(ImageStudioModelPaths, text_has_six_lines_with_forward_slashes) {
    ImageStudioConfig config;
    config.modelsRoot = "C:\\A\\addons\\Mirrowvale-Image-Studio\\models";
    EXPECT_EQ(format_extra_model_paths(config), "mirrowvale_image_studio:\n"
                                                "  base_path: C:/A/addons/Mirrowvale-Image-Studio/models\n"
                                                "\n"
                                                "  diffusion_models: diffusion_models\n"
                                                "  text_encoders: text_encoders\n"
                                                "  vae: vae\n");
}

TEST(ImageStudioModelPaths, write_creates_the_folder_and_replaces_an_older_file) {
    TempFolder temp;
    ImageStudioConfig config;
    config.comfyRoot = (temp.path() / "runtime" / "ComfyUI").string();
    config.modelsRoot = (temp.path() / "models").string();
    ASSERT_TRUE(write_extra_model_paths(config));
    const fs::path file = temp.path() / "runtime" / "ComfyUI" / "extra_model_paths.yaml";
    EXPECT_EQ(read_file(file), format_extra_model_paths(config));

    write_file(file, "an older and much longer model path file\nwith more lines\nthan the new one\n");
    config.modelsRoot = "/elsewhere";
    ASSERT_TRUE(write_extra_model_paths(config));
    EXPECT_EQ(read_file(file), format_extra_model_paths(config));
}

TEST(ImageStudioModelPaths, failures_name_the_step_that_failed) {
    TempFolder temp;
    write_file(temp.path() / "plain-file", "x");
    fs::create_directories(temp.path() / "comfy" / "extra_model_paths.yaml");
    struct Case {
        const char* name;
        fs::path comfy_root;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"folder_below_a_file", temp.path() / "plain-file" / "ComfyUI",
         "Mirrowvale could not prepare the Image Studio runtime folder: Not a directory (os error 20)"},
        {"folder_in_place_of_the_file", temp.path() / "comfy",
         "Mirrowvale could not configure Image Studio model paths: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageStudioConfig config;
        config.comfyRoot = c.comfy_root.string();
        auto written = write_extra_model_paths(config);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, c.message);
    }
}

} // namespace
