// Prints the native cost of one chat turn: send_to_local_model against a stand-in engine
// that answers at once (the engine already running), as the median over many turns, and
// the time from stop_local_chat_model to a free port. Figures only.
//   chat-overhead STANDIN_PROGRAM

#include "chat/chat_completion.h"
#include "chat/local_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace mirrowvale;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: chat-overhead STANDIN_PROGRAM\n");
        return 2;
    }
    // The process id in the folder name keeps two runs at the same time apart.
    const auto root =
        std::filesystem::temp_directory_path() / ("mirrowvale-chat-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "resources" / "engine");
    std::filesystem::create_directories(root / "resources" / "models");
    // copy_file throws when the target already exists, so the folder has to be a fresh one.
    std::filesystem::copy_file(argv[1], root / "resources" / "engine" / "llama-server");
    // The temporary stream creates an empty file and closes it at the end of the statement, before
    // the engine is started.
    std::ofstream(root / "resources" / "models" / "Qwen3-14B-Q4_K_M.gguf");
    platform::AppHandle app;
    // No file is created at this path; it only places the app beside the resources folder filled
    // above.
    app.paths.executable = [&] { return Result<std::filesystem::path>(root / "mirrowvale"); };

    chat::ModelRequest request;
    request.messages = {{"system", std::string(20000, 's')}, {"user", "Hello there."}};
    // This untimed turn takes the cost of starting the engine, so the loop below measures only
    // turns against a running one.
    if (auto first = chat::send_to_local_model(app, request); !first) {
        std::fprintf(stderr, "%s\n", first.error().message.c_str());
        return 1;
    }
    constexpr int kTurns = 300;
    std::vector<double> turns;
    for (int i = 0; i < kTurns; ++i) {
        auto start = Clock::now();
        auto reply = chat::send_to_local_model(app, request);
        // The time is taken before the reply is checked, so a turn's figure holds nothing but the
        // call.
        turns.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!reply) {
            std::fprintf(stderr, "%s\n", reply.error().message.c_str());
            return 1;
        }
    }
    // The figures are read by position and need sorted times: with 300 turns the median is
    // turns[150] and the 95th percentile turns[285].
    std::sort(turns.begin(), turns.end());
    auto stop_start = Clock::now();
    auto stopped = chat::stop_local_chat_model();
    const double stop_ms = std::chrono::duration<double, std::milli>(Clock::now() - stop_start).count();
    std::printf("chat turn, engine running (median of %d)  %.3f ms\n", kTurns, turns[turns.size() / 2]);
    std::printf("chat turn, 95th percentile               %.3f ms\n", turns[turns.size() * 95 / 100]);
    std::printf("stop_local_chat_model to free port       %.1f ms%s\n", stop_ms, stopped ? "" : " (failed)");
    std::filesystem::remove_all(root);
    return 0;
}
