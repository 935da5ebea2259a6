#pragma once

// What the Image Studio tests share: an add-on folder the runtime's search finds, with
// the ComfyUI stand-in in place of its interpreter, short waits, and small helpers to read
// the stand-in's log and to wait for a condition within a bound.

#include "chat/chat_completion.h"
#include "platform/process.h"
#include "studio/image_studio_runtime.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "json/value.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace mirrowvale::testing {

// What Image Studio says when its add-on has no settings file.
inline constexpr std::string_view kConfigNotFound =
    "Mirrowvale could not find addons/Mirrowvale-Image-Studio/config/image-studio.json.";

std::optional<std::filesystem::path> node_on_path();

// A port nothing listens on right now: the system's pick for a socket that is closed again.
std::uint16_t free_port();

bool process_alive(pid_t pid);

// A socket listening on 127.0.0.1 and a port the system chose, closed when it goes. Until
// someone accepts them, the system completes up to `backlog` connections and takes their
// requests, and nothing answers.
class LoopbackListener {
  public:
    explicit LoopbackListener(int backlog);
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();

    int fd() const { return m_fd; }
    std::uint16_t port() const { return m_port; }
    // Whether a connection waits to be accepted.
    bool has_caller() const;

  private:
    int m_fd;
    std::uint16_t m_port = 0;
};

// Polls until the condition holds or the limit passes; every wait of these tests is bounded.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The stand-in's log lines of one kind, in the order written.
std::vector<json::Value> log_events(const std::filesystem::path& log, std::string_view kind);

// Runs the operation on a thread of its own, cancels Image Studio's waits once `waiting`
// holds, and answers the operation's failure message ("" for a success) when the cancel
// ended it within a bound that every wait of these tests outlasts many times over; a
// sentence saying what went wrong otherwise, once the operation has ended by itself.
std::string message_after_cancel(const std::function<std::string()>& operation,
                                 const std::function<bool()>& waiting);

// An add-on folder under a temporary folder that the runtime's search finds, with short
// waits, and the app's data folder (where ComfyUI's log goes) under the same temporary
// folder; the recorded process, the settings, the cancel of the waits and chat's
// hand-over are reset afterwards. Tests that drive ComfyUI derive from it.
class ImageStudioAddonTest : public ::testing::Test {
  public:
    void SetUp() override {
        auto& settings = studio::image_studio_runtime_settings();
        settings = {};
        settings.search = studio::ImageStudioSearch{m_root.path(), std::nullopt};
        settings.waits.readiness_limit = std::chrono::seconds(15);
        settings.waits.readiness_pause = std::chrono::milliseconds(50);
        settings.waits.queue_clear_limit = std::chrono::seconds(2);
        settings.waits.queue_reading_pause = std::chrono::milliseconds(50);
        settings.waits.request_io = std::chrono::seconds(5);
        studio::resume_image_studio_waits();
    }
    void TearDown() override {
        studio::resume_image_studio_waits();
        EXPECT_TRUE(studio::stop_image_studio_runtime());
        studio::image_studio_runtime_settings() = {};
        chat::set_stop_other_ai_runtime(nullptr);
    }

    std::filesystem::path addon() const { return m_root.path() / "addons" / "Mirrowvale-Image-Studio"; }
    std::filesystem::path log_file() const { return m_root.path() / "comfy.log"; }
    // ComfyUI's own output, as the runtime writes it into the app's data folder.
    std::filesystem::path comfy_output_log() const {
        return m_root.path() / "data" / "Mirrowvale" / std::string(studio::kComfyLogFileName);
    }

    studio::ImageStudioConfig config() const {
        auto loaded = studio::load_runtime_config();
        if (!loaded)
            throw std::runtime_error(loaded.error().message);
        return *loaded;
    }

    // The path keys name other places on purpose: the loaded paths are the add-on's own.
    // `extra` adds members to the file, each with a comma in front.
    void write_config(std::uint16_t port, const std::string& extra = "") {
        std::filesystem::create_directories(addon() / "config");
        std::ofstream(addon() / "config" / "image-studio.json")
            << R"({"runtimeRoot":"x","comfyRoot":"x","pythonExe":"x","comfyMain":"x","workflowPath":"x",)"
            << R"("modelsRoot":"x","inputDir":"x","outputDir":"x","host":"127.0.0.1","port":)" << port
            << extra << "}";
        // Loading refuses an add-on that others can change, so its modes do not depend on the umask.
        std::filesystem::permissions(addon(), std::filesystem::perms(0755));
        std::filesystem::permissions(addon() / "config" / "image-studio.json", std::filesystem::perms(0644));
    }

    // The workflow file and the models folder, the two pieces the stand-in does not bring.
    void complete_addon() {
        std::filesystem::create_directories(addon() / "workflows");
        std::ofstream(addon() / "workflows" / "mirrowvale_qwen_image_edit_api.json") << "{}";
        std::filesystem::create_directories(addon() / "models");
    }

    // Puts the stand-in in place of the add-on's interpreter; false without node.
    bool install_standin() {
        auto node = node_on_path();
        if (!node)
            return false;
        auto run = platform::run_to_end(
            {*node,
             {std::string(MIRROWVALE_COMFY_STANDIN_DIR) + "/install-standin.js", addon().string()},
             {}});
        if (!run || run->end.number != 0)
            throw std::runtime_error("the stand-in could not be installed");
        return true;
    }

    // An installed add-on on a free port whose ComfyUI the app launches, logging to log_file().
    bool prepare_launchable_addon() {
        write_config(free_port());
        complete_addon();
        return install_standin();
    }

    // A ComfyUI that the test itself starts, already answering before the app looks. Its
    // port is the one it reports, so no other process can take it in between.
    std::unique_ptr<ChildProcess> start_outside_comfy(std::vector<std::string> environment = {},
                                                      std::vector<std::string> arguments = {}) {
        const auto launcher = addon() / "runtime" / "python_embeded" / "python";
        environment.push_back("MIRROWVALE_COMFY_LOG=" + log_file().string());
        auto child = std::make_unique<ChildProcess>(
            launcher.string(),
            [&] {
                std::vector<std::string> all{
                    "-s",       (addon() / "runtime" / "ComfyUI" / "main.py").string(),
                    "--listen", "127.0.0.1",
                    "--port",   "0"};
                all.insert(all.end(), arguments.begin(), arguments.end());
                return all;
            }(),
            environment);
        auto line = child->read_line(std::chrono::seconds(10));
        const std::string marker = "http://127.0.0.1:";
        if (!line || line->find(marker) == std::string::npos)
            throw std::runtime_error("the outside ComfyUI did not start");
        write_config(static_cast<std::uint16_t>(std::stoi(line->substr(line->find(marker) + marker.size()))));
        return child;
    }

    TempFolder m_root;
    ScopedEnv m_data_home{"XDG_DATA_HOME", (m_root.path() / "data").string()};
};

} // namespace mirrowvale::testing

#define REQUIRE_STANDIN(installed)                                                                           \
    if (!(installed))                                                                                        \
    GTEST_SKIP() << "node is not on PATH"
