// Prints what one Image Studio generation costs the app itself, apart from ComfyUI's own
// work: the ComfyUI stand-in answers at once and the poll pause is short, the reference
// and the result are 1024 x 1024 PNGs of random pixels (about 3 MB, as large as a real
// picture of that size), and each generation is timed whole and in the app's own pieces:
// the reference's decoding and writing, the workflow's reading, patching and request text,
// and the result's reading into a data URL. Figures only; nothing here passes or fails.

#include "platform/files.h"
#include "platform/memory_tuning.h"
#include "platform/process.h"
#include "studio/generation_workflow.h"
#include "studio/image_generation.h"
#include "studio/image_studio_runtime.h"
#include "studio/studio_outputs.h"
#include "json/writer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace mirrowvale;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kGenerations = 20;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// An add-on folder with the stand-in in place of its interpreter, on a free loopback port.
bool install_addon(const fs::path& root) {
    const fs::path addon = root / "addons" / "Mirrowvale-Image-Studio";
    auto installed = platform::run_to_end(
        {"/usr/bin/env", {"node", std::string(MIRROWVALE_COMFY_STANDIN_DIR) + "/install-standin.js", addon.string()}, {}});
    if (!installed || installed->end.number != 0)
        return false;
    fs::create_directories(addon / "config");
    fs::create_directories(addon / "workflows");
    fs::create_directories(addon / "models");
    std::ofstream(addon / "config" / "image-studio.json")
        << R"({"runtimeRoot":"","comfyRoot":"","pythonExe":"","comfyMain":"","workflowPath":"","modelsRoot":"",)"
        << R"("inputDir":"","outputDir":"","host":"127.0.0.1","port":)" << free_port()
        << R"(,"defaultWidth":1024,"defaultHeight":1024,"defaultSteps":1})";
    fs::copy_file(fs::path(MIRROWVALE_COMFY_STANDIN_DIR) / "qwen-image-edit-api.json",
                  addon / "workflows" / "mirrowvale_qwen_image_edit_api.json");
    // The app refuses an add-on that others can change, whatever the umask made of it.
    fs::permissions(addon / "config" / "image-studio.json", fs::perms(0644));
    return true;
}

struct Pieces {
    double reference = 0;
    double workflow = 0;
    double result = 0;
};

// The app's own work of one generation, done again outside it on the same data.
Pieces time_own_work(const studio::ImageStudioConfig& config, const std::string& reference_url,
                     const std::string& image_url) {
    Pieces pieces;
    auto start = Clock::now();
    auto bytes = studio::decode_image_base64(*studio::image_data_url_payload(reference_url));
    const fs::path reference = fs::path(config.inputDir) / "bench-reference.png";
    (void)platform::remove_file(reference);
    (void)platform::write_file_durably(reference, *bytes, fs::perms(0644), platform::IfExists::Fail);
    pieces.reference = ms_since(start);

    start = Clock::now();
    auto workflow = studio::read_api_workflow(config.workflowPath);
    (void)studio::patch_api_workflow(*workflow, config,
                                     {"make it snow", studio::generation_output_prefix(std::chrono::system_clock::now()),
                                      studio::draw_random_seed});
    json::Value body = json::Value::object();
    body["client_id"] = "mirrowvale";
    body["prompt"] = std::move(*workflow);
    const auto text = json::write_compact(body);
    pieces.workflow = ms_since(start);

    start = Clock::now();
    const fs::path output = fs::path(config.outputDir) / "bench-output.png";
    auto image = studio::decode_image_base64(*studio::image_data_url_payload(image_url));
    std::ofstream(output, std::ios::binary) << *image;
    start = Clock::now();
    auto read = platform::read_whole_file(output);
    const auto data_url = studio::image_data_url(output, *read);
    pieces.result = ms_since(start);
    return text.empty() || data_url.empty() ? Pieces{} : pieces;
}

} // namespace

int main(int, char** argv) {
    platform::prefer_large_memory_pages(argv);
    char pattern[] = "/tmp/mirrowvale-bench-studio-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    if (!install_addon(root)) {
        std::fprintf(stderr, "the ComfyUI stand-in could not be installed (is node on PATH?)\n");
        return 1;
    }
    ::setenv("MIRROWVALE_COMFY_IMAGE_SIZE", "1024x1024", 1);
    ::setenv("MIRROWVALE_COMFY_IMAGE_NOISE", "1", 1);
    ::setenv("MIRROWVALE_COMFY_STEP_MS", "0", 1);
    auto& settings = studio::image_studio_runtime_settings();
    settings.search = studio::ImageStudioSearch{root, std::nullopt};
    settings.waits.poll_pause = std::chrono::milliseconds(5);
    settings.waits.queue_reading_pause = std::chrono::milliseconds(5);
    auto loaded = studio::load_runtime_config();
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
        return 1;
    }
    const auto config = *loaded;

    // The first generation starts the stand-in; its 1024 x 1024 result is the reference
    // of every measured one.
    const std::string tiny = "data:image/png;base64," + studio::encode_image_base64("\x89PNG\r\n\x1a\n");
    auto warm = studio::generate_image_studio_image({"warm up", tiny}, {});
    if (!warm) {
        std::fprintf(stderr, "warm-up generation failed: %s\n", warm.error().message.c_str());
        return 1;
    }
    const std::string reference = *warm;

    std::vector<double> whole, own_reference, own_workflow, own_result;
    std::string last;
    for (int i = 0; i < kGenerations; ++i) {
        const auto start = Clock::now();
        auto image = studio::generate_image_studio_image({"make it snow", reference}, {});
        whole.push_back(ms_since(start));
        if (!image) {
            std::fprintf(stderr, "generation failed: %s\n", image.error().message.c_str());
            return 1;
        }
        last = std::move(*image);
        const auto pieces = time_own_work(config, reference, last);
        own_reference.push_back(pieces.reference);
        own_workflow.push_back(pieces.workflow);
        own_result.push_back(pieces.result);
    }
    (void)studio::stop_image_studio_runtime();
    fs::remove_all(root);

    const double own = median(own_reference) + median(own_workflow) + median(own_result);
    std::printf("Image Studio generation overhead, 1024 x 1024 PNG of %.1f MB, %d generations (medians)\n",
                static_cast<double>(reference.size()) * 3 / 4 / 1e6, kGenerations);
    std::printf("  reference decode + write:          %7.2f ms\n", median(own_reference));
    std::printf("  workflow read + patch + request:   %7.2f ms\n", median(own_workflow));
    std::printf("  result read + data URL:            %7.2f ms\n", median(own_result));
    std::printf("  the app's own work per generation: %7.2f ms\n", own);
    std::printf("  whole generation with the stand-in answering at once (poll pause 5 ms): %.1f ms\n",
                median(whole));
    return 0;
}
