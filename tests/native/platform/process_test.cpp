#include "platform/process.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

#include <csignal>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace mirrowvale;
using namespace std::chrono_literals;

namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool process_exists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(ChildProcess, runs_in_its_working_folder_with_standard_streams_on_nothing) {
    mirrowvale::testing::TempFolder folder;
    auto child = platform::ChildProcess::spawn({"/bin/sleep", {"600"}, folder.path()});
    ASSERT_TRUE(child) << child.error().message;
    const auto proc = std::filesystem::path("/proc") / std::to_string(child->pid());
    EXPECT_EQ(std::filesystem::read_symlink(proc / "cwd"), folder.path());
    for (const char* stream : {"0", "1", "2"})
        EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / stream), "/dev/null") << "stream " << stream;
    EXPECT_EQ(read_text(proc / "cmdline"), std::string("/bin/sleep\0"
                                                       "600\0",
                                                       15));
}

TEST(ChildProcess, writes_output_and_error_to_its_output_file_emptied_at_the_start) {
    mirrowvale::testing::TempFolder folder;
    const auto log = folder.path() / "child.log";
    std::ofstream(log) << "a line of an earlier run\n";
    auto child = platform::ChildProcess::spawn(
        {"/bin/sh", {"-c", "echo out; echo err >&2; echo out again"}, folder.path(), log});
    ASSERT_TRUE(child) << child.error().message;
    auto end = child->wait();
    ASSERT_TRUE(end) << end.error().message;
    EXPECT_EQ(read_text(log), "out\nerr\nout again\n");
}

TEST(ChildProcess, failures_to_start_are_reported) {
    struct Case {
        const char* name;
        platform::ChildLaunch launch;
        std::string expected;
    };
    const Case cases[] = {
        {"missing_program", {"/no/such/llama-server", {}, {}}, "No such file or directory (os error 2)"},
        {"missing_folder", {"/bin/true", {}, "/no/such/folder"}, "No such file or directory (os error 2)"},
        {"folder_as_program", {"/etc", {}, {}}, "Permission denied (os error 13)"},
        {"output_file_in_a_missing_folder", {"/bin/true", {}, {}, "/no/such/folder/out.log"},
         "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = platform::ChildProcess::spawn(c.launch);
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error().message, c.expected);
    }
}

TEST(ChildProcess, kill_and_wait_ends_the_child) {
    auto child = platform::ChildProcess::spawn({"/bin/sleep", {"600"}, {}});
    ASSERT_TRUE(child) << child.error().message;
    const pid_t pid = child->pid();
    EXPECT_TRUE(child->running());
    ASSERT_TRUE(child->kill_and_wait());
    EXPECT_FALSE(child->running());
    EXPECT_FALSE(process_exists(pid));
}

TEST(ChildProcess, outlives_the_thread_that_started_it) {
    // Engines and ComfyUI are started from pool jobs; the thread of one may end while the
    // program it started must go on.
    std::optional<platform::ChildProcess> child;
    std::thread([&] {
        auto spawned = platform::ChildProcess::spawn({"/bin/sleep", {"600"}, {}});
        if (spawned)
            child.emplace(std::move(*spawned));
    }).join();
    ASSERT_TRUE(child);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(child->running());
    ASSERT_TRUE(child->kill_and_wait());
}

TEST(ChildProcess, tells_how_it_ended) {
    struct Case {
        const char* name;
        std::vector<std::string> shell_command;
        std::string expected;
    };
    const Case cases[] = {
        {"exit_code", {"-c", "exit 3"}, "exit code 3"},
        {"success", {"-c", "exit 0"}, "exit code 0"},
        {"own_signal", {"-c", "kill -TERM $$"}, "signal 15 (SIGTERM)"},
        {"killed", {"-c", "kill -KILL $$"}, "signal 9 (SIGKILL)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = platform::ChildProcess::spawn({"/bin/sh", c.shell_command, {}});
        ASSERT_TRUE(child) << child.error().message;
        for (int i = 0; i < 500 && child->running(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(child->end()) << "the child did not end";
        EXPECT_EQ(platform::describe_child_end(*child->end()), c.expected);
    }
    auto stopped = platform::ChildProcess::spawn({"/bin/sleep", {"600"}, {}});
    ASSERT_TRUE(stopped) << stopped.error().message;
    EXPECT_FALSE(stopped->end()) << "a running child has no end yet";
    ASSERT_TRUE(stopped->kill_and_wait());
    ASSERT_TRUE(stopped->end());
    EXPECT_EQ(platform::describe_child_end(*stopped->end()), "signal 9 (SIGKILL)");
}

TEST(ChildProcess, dies_with_the_app_even_when_the_app_is_killed) {
    mirrowvale::testing::ChildProcess app(MIRROWVALE_SPAWN_AND_HOLD, {});
    auto line = app.read_line(10s);
    ASSERT_TRUE(line) << "the helper started no child";
    const pid_t grandchild = std::stoi(*line);
    ASSERT_TRUE(process_exists(grandchild));
    app.kill_now();
    app.wait();
    for (int i = 0; i < 100 && process_exists(grandchild); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(process_exists(grandchild)) << "the child outlived the app";
}

TEST(ChildProcessDeathTest, no_child_starts_once_closing_has_begun) {
    EXPECT_EXIT(
        {
            platform::stop_starting_children();
            auto child = platform::ChildProcess::spawn({"/bin/sleep", {"600"}, {}});
            std::exit(!child && child.error().message == "Mirrowvale is closing and starts no new programs."
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
