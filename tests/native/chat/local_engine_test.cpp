// The local engine against a stand-in llama-server: real process spawn, port probes and
// health checks on 127.0.0.1:8080. These tests share that port and run one at a time.

#include "chat/local_engine.h"
#include "support/http.h"
#include "support/temp_folder.h"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace mirrowvale;
using namespace mirrowvale::chat;
using namespace std::chrono_literals;
using mirrowvale::testing::ScopedEnv;
using mirrowvale::testing::TempFolder;

namespace {

bool process_exists(pid_t pid) {
    // Signal 0 delivers nothing and just checks the target. An ended child still counts as
    // existing until its parent has reaped it, so a false result for an old engine also means it
    // was collected.
    return ::kill(pid, 0) == 0;
}

// Another program listening on the engine's port (connections wait in its backlog).
class PortHolder {
  public:
    // The constructor does not throw if it cannot take the port. It records the outcome, and tests
    // must check listening() before relying on the port being held.
    PortHolder() {
        // Close-on-exec keeps this socket out of an engine spawned meanwhile; an inherited copy
        // would hold the port after the destructor has closed this one.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kEnginePort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // listen is reached only if bind succeeded, so m_listening is true only when both worked.
        m_listening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 16) == 0;
    }
    ~PortHolder() { ::close(m_fd); }
    bool listening() const { return m_listening; }

  private:
    int m_fd;
    bool m_listening = false;
};

// An installation with the stand-in as its engine and empty model files, and a log of
// what the stand-in saw.
class LocalEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        auto engine = root.path() / "bin" / "resources" / "engine";
        std::filesystem::create_directories(engine);
        std::filesystem::create_directories(root.path() / "bin" / "resources" / "models");
        // The copy also takes over the file's permissions, so it can be executed under the name
        // the engine is looked up by.
        std::filesystem::copy_file(MIRROWVALE_ENGINE_STANDIN, engine / "llama-server");
        for (const char* model : {"Qwen3-14B-Q4_K_M.gguf", "Qwen3-4B-Q4_K_M.gguf"})
            std::ofstream(root.path() / "bin" / "resources" / "models" / model);
        app.paths.executable = [this] {
            return Result<std::filesystem::path>(root.path() / "bin" / "mirrowvale");
        };
        // This folder is never created, so the engine and models have to be found beside the
        // executable.
        app.paths.resource_dir = [this] { return Result<std::filesystem::path>(root.path() / "empty"); };
        // The timings are shared by the whole process and changed through this reference. Shorter
        // values keep the failure cases quick, and TearDown has to put the defaults back for later
        // tests.
        auto& timings = engine_timings();
        timings.port_release_limit = 1500ms;
        timings.health_retry_pause = 50ms;
    }

    void TearDown() override {
        // The engine is remembered outside the fixture, so it must be stopped here, before the
        // temporary folder goes away and while the short timings still apply. Otherwise the next
        // test would find port 8080 taken.
        EXPECT_TRUE(stop_local_chat_model());
        engine_timings() = EngineTimings{};
    }

    std::filesystem::path models() const { return root.path() / "bin" / "resources" / "models"; }

    // The start events the stand-in logged, oldest first, once there are at least `count`.
    std::vector<nlohmann::json> starts(size_t count) const {
        // A started process needs a moment before it writes its log line, so this polls up to 100
        // times at 20 ms, about two seconds. If too few events arrive it returns what there is,
        // and callers must check the size.
        auto events = starts();
        for (int i = 0; i < 100 && events.size() < count; ++i) {
            std::this_thread::sleep_for(20ms);
            events = starts();
        }
        return events;
    }

    std::vector<nlohmann::json> starts() const {
        std::vector<nlohmann::json> events;
        // A log that does not exist yet reads as no events.
        std::ifstream in(log_file);
        for (std::string line; std::getline(in, line);) {
            // With exceptions turned off, a line that is still being written parses to a discarded
            // value, which is not an object and is skipped until the next read.
            auto event = nlohmann::json::parse(line, nullptr, false);
            if (event.is_object() && event.value("event", "") == "start")
                events.push_back(event);
        }
        return events;
    }

    static ModelRunOptions options(bool lite, bool performance, bool cpu, bool reasoning,
                                   ChatStyle style = ChatStyle::Casual) {
        return ModelRunOptions{lite, performance, cpu, reasoning, style};
    }

    // The order of these members matters: log_file is built from root, and log_env from log_file.
    // The variable is set before SetUp runs, so an engine started by a test inherits it.
    TempFolder root;
    std::filesystem::path log_file = root.path() / "standin.log";
    ScopedEnv log_env{"MIRROWVALE_STANDIN_LOG", log_file.string()};
    platform::AppHandle app;
};

TEST_F(LocalEngine, starts_with_the_exact_command_line_for_each_option) {
    struct Case {
        const char* name;
        ModelRunOptions options;
        std::vector<std::string> expected; // with MODEL standing for the model file's path
    };
    // The four rows set each option both ways. Lite picks the 4B model, cpu sets the GPU layers to
    // 0 instead of 999, and reasoning is passed as on or off. Performance lowers the context from
    // 32768 to 16384 and leaves out the two cache type arguments.
    const Case cases[] = {
        {"standard_full_gpu",
         options(false, false, false, false),
         {"--model", "MODELS/Qwen3-14B-Q4_K_M.gguf", "--n-gpu-layers", "999", "--ctx-size", "32768", "--host",
          "127.0.0.1", "--port", "8080", "--reasoning", "off", "--cache-type-k", "q8_0", "--cache-type-v",
          "q8_0"}},
        {"lite_performance_cpu_reasoning",
         options(true, true, true, true),
         {"--model", "MODELS/Qwen3-4B-Q4_K_M.gguf", "--n-gpu-layers", "0", "--ctx-size", "16384", "--host",
          "127.0.0.1", "--port", "8080", "--reasoning", "on"}},
        {"standard_performance_gpu",
         options(false, true, false, false),
         {"--model", "MODELS/Qwen3-14B-Q4_K_M.gguf", "--n-gpu-layers", "999", "--ctx-size", "16384", "--host",
          "127.0.0.1", "--port", "8080", "--reasoning", "off"}},
        {"lite_full_cpu",
         options(true, false, true, false),
         {"--model", "MODELS/Qwen3-4B-Q4_K_M.gguf", "--n-gpu-layers", "0", "--ctx-size", "32768", "--host",
          "127.0.0.1", "--port", "8080", "--reasoning", "off", "--cache-type-k", "q8_0", "--cache-type-v",
          "q8_0"}},
    };
    // The log grows across the cases, so case n waits for n starts and reads the last one. An
    // exact count also shows that no case started an extra process.
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start_local_engine(app, c.options));
        ASSERT_EQ(wait_for_local_engine(10s).health, EngineHealth::Healthy);
        auto events = starts(++seen);
        ASSERT_EQ(events.size(), seen);
        auto expected = c.expected;
        // Index 1 is the model path, and its first six characters are the marker MODELS.
        // "MODELS/Qwen3-4B-Q4_K_M.gguf" becomes the same file name below the real models folder.
        expected[1].replace(0, 6, models().string());
        EXPECT_EQ(events.back()["argv"].get<std::vector<std::string>>(), expected);
        EXPECT_EQ(events.back()["cwd"], (root.path() / "bin" / "resources" / "engine").string());
        // Stopping here makes the next case a start from nothing, not a replacement of a running
        // engine.
        ASSERT_TRUE(stop_local_chat_model());
    }
}

TEST_F(LocalEngine, reuses_the_engine_for_another_chat_style_and_restarts_for_other_load_options) {
    ASSERT_TRUE(start_local_engine(app, options(false, false, false, false, ChatStyle::Casual)));
    // Only the chat style differs, and it does not appear on the command line, so the running
    // process can serve this call. Reasoning does appear there, so the later call that turns it on
    // needs a new process.
    ASSERT_TRUE(start_local_engine(app, options(false, false, false, false, ChatStyle::Wild)));
    ASSERT_EQ(starts(1).size(), 1u);
    const pid_t first = starts()[0]["pid"].get<pid_t>();

    ASSERT_TRUE(start_local_engine(app, options(false, false, false, true, ChatStyle::Wild)));
    ASSERT_EQ(starts(2).size(), 2u);
    // Both engines need the same port, so the old one must be gone by the time the second start
    // has succeeded.
    EXPECT_FALSE(process_exists(first));
    EXPECT_EQ(wait_for_local_engine(10s).health, EngineHealth::Healthy);
}

TEST_F(LocalEngine, an_engine_that_ended_is_replaced_on_the_next_request) {
    ASSERT_TRUE(start_local_engine(app, options(false, false, false, false)));
    ASSERT_EQ(wait_for_local_engine(10s).health, EngineHealth::Healthy);
    ::kill(starts(1)[0]["pid"].get<pid_t>(), SIGKILL);
    // kill returns without waiting for the process to die, so the pause lets the engine end before
    // the next request looks at it.
    std::this_thread::sleep_for(200ms);
    // The options are the same as before, so a live engine would have been reused. The second
    // start event shows that the ended one was noticed.
    ASSERT_TRUE(start_local_engine(app, options(false, false, false, false)));
    EXPECT_EQ(starts(2).size(), 2u);
    EXPECT_EQ(wait_for_local_engine(10s).health, EngineHealth::Healthy);
}

// How an ended engine's wait reports it: "exit code 1", "signal 9 (SIGKILL)", "stopped",
// or "" for an engine still running.
std::string end_of(const EngineWait& waited) {
    // The stop marker comes before the way the process ended, so an engine killed by a stop reads
    // "stopped, signal 9 (SIGKILL)", and one that failed by itself reads just "exit code 1".
    std::string text = waited.end.stopped ? "stopped" : "";
    if (waited.end.how)
        text += (text.empty() ? "" : ", ") + platform::describe_child_end(*waited.end.how);
    return text;
}

TEST_F(LocalEngine, health_waits_through_loading_and_tells_how_an_engine_ended) {
    struct Case {
        const char* name;
        const char* variable;
        const char* value;
        // The rows where the engine ends get a full minute, so they pass quickly only if the wait
        // notices the end. The row that never becomes healthy gets one second, because there the
        // limit itself must end the wait.
        std::chrono::milliseconds limit;
        EngineHealth expected;
        std::string end;
    };
    const Case cases[] = {
        {"loading_then_ready", "MIRROWVALE_STANDIN_LOAD_MS", "700", 10000ms, EngineHealth::Healthy, ""},
        {"http_1_0", "MIRROWVALE_STANDIN_HEALTH_HTTP10", "1", 10000ms, EngineHealth::Healthy, ""},
        {"never_healthy", "MIRROWVALE_STANDIN_NEVER_HEALTHY", "1", 1000ms, EngineHealth::TimedOut, ""},
        {"exits_at_once", "MIRROWVALE_STANDIN_EXIT_AT_ONCE", "1", 60000ms, EngineHealth::Ended,
         "exit code 1"},
        {"killed_at_once", "MIRROWVALE_STANDIN_SIGNAL_AT_ONCE", "9", 60000ms, EngineHealth::Ended,
         "signal 9 (SIGKILL)"},
        {"model_fails_while_loading", "MIRROWVALE_STANDIN_LOAD_FAILS_MS", "300", 60000ms, EngineHealth::Ended,
         "exit code 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be set before the start, because the child takes its environment when it is
        // spawned. The scope ends with the case, so one row's setting does not steer the next.
        ScopedEnv steer(c.variable, c.value);
        ASSERT_TRUE(start_local_engine(app, options(false, false, false, false)));
        const auto waited = wait_for_local_engine(c.limit);
        EXPECT_EQ(waited.health, c.expected);
        // Healthy and timed out rows expect an empty text: running out of time does not mean that
        // the engine has ended.
        EXPECT_EQ(end_of(waited), c.end);
        // Stopping must also succeed when the engine has already ended by itself.
        ASSERT_TRUE(stop_local_chat_model());
    }
}

TEST_F(LocalEngine, an_engine_stopped_while_it_loads_ends_the_wait_as_stopped) {
    // The engine never reports healthy, so within the minute only the stop can end the wait.
    ScopedEnv steer("MIRROWVALE_STANDIN_NEVER_HEALTHY", "1");
    ASSERT_TRUE(start_local_engine(app, options(false, false, false, false)));
    EngineWait waited;
    std::thread waiter([&waited] { waited = wait_for_local_engine(60s); });
    ASSERT_TRUE(stop_local_chat_model());
    // The thread writes waited through a reference, so it may be read only after the join.
    waiter.join();
    EXPECT_EQ(waited.health, EngineHealth::Ended);
    EXPECT_EQ(end_of(waited), "stopped, signal 9 (SIGKILL)");
}

TEST_F(LocalEngine, another_program_on_the_port_stops_the_start) {
    // The lambda limits the life of the port holder to this one start. The result is built before
    // the holder is destroyed, and the port is free again by the time TearDown stops the engine.
    auto started = [&] {
        PortHolder other;
        EXPECT_TRUE(other.listening());
        return start_local_engine(app, options(false, false, false, false));
    }();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message,
              "Another local AI engine is already using port 8080. Close the other Mirrowvale "
              "or llama-server window, then try again.");
    // An empty log supports that the port is checked before a process is spawned.
    EXPECT_TRUE(starts().empty());
}

TEST_F(LocalEngine, stop_fails_when_the_port_stays_held_and_forgets_the_engine) {
    // The engine has to exit by itself, leaving port 8080 free for the holder below while its
    // record is still there to be stopped.
    ScopedEnv steer("MIRROWVALE_STANDIN_EXIT_AT_ONCE", "1");
    ASSERT_TRUE(start_local_engine(app, options(false, false, false, false)));
    std::this_thread::sleep_for(200ms);
    PortHolder other;
    ASSERT_TRUE(other.listening());
    // Both stops run while the holder has the port and before either result is checked. The first
    // fails because the port is not released within the limit; the second succeeds although the
    // port is still held, because no engine is on record any more.
    auto stopped = stop_local_chat_model();
    auto again = stop_local_chat_model();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message,
              "A local AI engine is still using port 8080. Close any other Mirrowvale or "
              "llama-server window, then try again.");
    EXPECT_TRUE(again) << "the record is gone after a failed stop";
}

TEST_F(LocalEngine, missing_model_is_reported_and_a_running_engine_keeps_running) {
    ASSERT_TRUE(start_local_engine(app, options(false, false, false, false)));
    const pid_t running = starts(1)[0]["pid"].get<pid_t>();
    std::filesystem::remove(models() / "Qwen3-4B-Q4_K_M.gguf");
    // The options differ from the running engine's, so this would normally replace it. The missing
    // model has to be found out first, so that a failed switch leaves the working engine alone.
    // The name in the message is put together from lite, style and reasoning.
    auto lite = start_local_engine(app, options(true, false, false, true, ChatStyle::Echo));
    ASSERT_FALSE(lite);
    EXPECT_EQ(lite.error().message,
              "Mirrowvale could not find Mirrowvale Lite Echo Reasoning. Put Qwen3-4B-Q4_K_M.gguf "
              "in build/resources/models for development, or resources/models beside mirrowvale "
              "in a portable release.");
    EXPECT_TRUE(process_exists(running));

    std::filesystem::remove(models() / "Qwen3-14B-Q4_K_M.gguf");
    // With the usual 14B file gone, a file under this second name is accepted in its place.
    std::ofstream(models() / "Qwen3-14B-K_M.gguf");
    // Performance mode differs from the running engine, which forces a restart and with it a new
    // search for the model. The same options would have kept the old process.
    ASSERT_TRUE(start_local_engine(app, options(false, true, false, false)));
    // If no second start were logged, back() would be the first one, whose path has Q4_K_M in it
    // and does not contain this name, so the check would fail.
    EXPECT_NE(starts(2).back()["argv"][1].get<std::string>().find("Qwen3-14B-K_M.gguf"), std::string::npos);
}

// Uses no fixture, so the default timings apply. The 100 ms bound shows that a stop with no engine
// on record does not sit through a wait for the port.
TEST(LocalEngineStop, without_an_engine_returns_at_once) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop_local_chat_model());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
}

} // namespace
