/*
 * Starts real programs through platform::ChildProcess and run_to_end, then checks what they
 * inherited, printed and how they ended, using /proc, output files and exit states. The class of
 * the same name in mirrowvale::testing is a separate one, used to run a helper that plays the app.
 * A spawn result is checked before the child is used, and the end of a child is known only after
 * it has been waited for or seen to stop running. The descriptor limit and the closing state
 * belong to the whole process, which shapes the last two tests.
 */
#include "platform/descriptor_limit.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace mirrowvale;
using namespace std::chrono_literals;

namespace {

// Reads to the end of the stream instead of asking for the size, because files under /proc report
// a size of zero. A file that cannot be opened gives empty text.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Signal 0 delivers nothing and only looks the process up. An error other than ESRCH, such as a
// lack of permission, still means that the process is there.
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
    // The kernel ends each argument with a NUL, so the length is 10 + 1 + 3 + 1 = 15 and must be
    // given, or the string would stop at the first NUL. The literal is split because "\0600" would
    // be read as the octal escape \060 followed by a 0.
    EXPECT_EQ(read_text(proc / "cmdline"), std::string("/bin/sleep\0"
                                                       "600\0",
                                                       15));
}

TEST(ChildProcess, writes_output_and_error_to_its_output_file_emptied_at_the_start) {
    mirrowvale::testing::TempFolder folder;
    const auto log = folder.path() / "child.log";
    // The temporary stream closes at the end of this statement, so the old line is on disk before
    // the child starts.
    std::ofstream(log) << "a line of an earlier run\n";
    auto child = platform::ChildProcess::spawn(
        {"/bin/sh", {"-c", "echo out; echo err >&2; echo out again"}, folder.path(), log});
    ASSERT_TRUE(child) << child.error().message;
    auto end = child->wait();
    ASSERT_TRUE(end) << end.error().message;
    // The order shows that both streams write through one shared position in the file; with
    // separate positions they would overwrite each other.
    EXPECT_EQ(read_text(log), "out\nerr\nout again\n");
}

TEST(ChildProcess, failures_to_start_are_reported) {
    struct Case {
        const char* name;
        platform::ChildLaunch launch;
        std::string expected;
    };
    // The program, the working folder and the output file can each stop a start. The cause has to
    // come back from spawn itself, not later as an exit code of the child.
    const Case cases[] = {
        {"missing_program", {"/no/such/llama-server", {}, {}}, "No such file or directory (os error 2)"},
        {"missing_folder", {"/bin/true", {}, "/no/such/folder"}, "No such file or directory (os error 2)"},
        {"folder_as_program", {"/etc", {}, {}}, "Permission denied (os error 13)"},
        {"output_file_in_a_missing_folder",
         {"/bin/true", {}, {}, "/no/such/folder/out.log"},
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
    // An ended child that nobody has waited for still answers signal 0, so this holds only if
    // kill_and_wait has also reaped it.
    EXPECT_FALSE(process_exists(pid));
}

TEST(ChildProcess, outlives_the_thread_that_started_it) {
    // Engines and ComfyUI are started from pool jobs; the thread of one may end while the
    // program it started must go on.
    std::optional<platform::ChildProcess> child;
    // On Linux a parent-death signal fires when the thread that created the child ends, even if
    // the process goes on. Joining at once makes that thread end while the child is still meant to
    // run.
    std::thread([&] {
        auto spawned = platform::ChildProcess::spawn({"/bin/sleep", {"600"}, {}});
        if (spawned)
            child.emplace(std::move(*spawned));
    }).join();
    ASSERT_TRUE(child);
    // Leaves time for a wrongly sent signal to arrive before the child is checked.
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
    // In the shell $$ is its own process id, so the last two commands end the shell by a signal
    // instead of an exit code.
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
        // Polls for at most 500 times 10 ms, about 5 seconds, so a child that hangs fails the test
        // instead of blocking it.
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
    // The helper starts a child of its own and prints that child's process id as its first line.
    mirrowvale::testing::ChildProcess app(MIRROWVALE_SPAWN_AND_HOLD, {});
    auto line = app.read_line(10s);
    ASSERT_TRUE(line) << "the helper started no child";
    const pid_t grandchild = std::stoi(*line);
    ASSERT_TRUE(process_exists(grandchild));
    app.kill_now();
    app.wait();
    // Once the app is gone, another process has to reap the grandchild, so its id can linger for a
    // moment after it dies. The wait is at most 100 times 50 ms, about 5 seconds.
    for (int i = 0; i < 100 && process_exists(grandchild); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(process_exists(grandchild)) << "the child outlived the app";
}

// A listening socket on a free loopback port, a pipe and a file, none of them
// close-on-exec, as a library could leave them open while a child starts.
struct InheritableDescriptors {
    platform::UniqueFd listener{::socket(AF_INET, SOCK_STREAM, 0)};
    platform::UniqueFd pipe_read, pipe_write;
    platform::UniqueFd file;

    explicit InheritableDescriptors(const std::filesystem::path& file_path) {
        // The port stays zero from the initialisation, which lets the system pick a free one.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener.get(), 1) != 0)
            ADD_FAILURE() << "could not listen on a loopback port";
        int ends[2];
        if (::pipe(ends) != 0)
            ADD_FAILURE() << "could not open a pipe";
        pipe_read.reset(ends[0]);
        pipe_write.reset(ends[1]);
        std::ofstream(file_path) << "held open";
        file.reset(::open(file_path.c_str(), O_RDONLY));
        // Guards the test itself: a descriptor that was closed or marked close-on-exec would be
        // missing from the child's listing whatever the launcher did.
        for (int fd : {listener.get(), pipe_read.get(), pipe_write.get(), file.get()})
            if (fd < 0 || (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0)
                ADD_FAILURE() << "descriptor " << fd << " is not open and inheritable";
    }
};

// The descriptor numbers of the helper's listing, one "number target" a line.
std::set<int> listed_descriptors(const std::string& listing) {
    std::set<int> numbers;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        int number = -1; // a line that is no listing, an error the helper printed
        std::istringstream(line) >> number;
        numbers.insert(number);
    }
    return numbers;
}

TEST(ChildProcess, starts_programs_with_the_standard_streams_alone) {
    struct Case {
        const char* name;
        // Starts the listing helper and answers what it printed.
        std::function<std::string(const std::filesystem::path& folder)> list;
    };
    // Both ways of starting a program are covered, as one sends output to a file and the other
    // collects it in memory.
    const Case cases[] = {
        {"started_with_an_output_file",
         [](const std::filesystem::path& folder) {
             const auto output = folder / "descriptors.txt";
             auto child = platform::ChildProcess::spawn({MIRROWVALE_LIST_DESCRIPTORS, {}, {}, output});
             EXPECT_TRUE(child) << child.error().message;
             // ASSERT_TRUE cannot be used in a function that returns a value, so a failed start
             // returns empty text, which then fails the comparison with {0, 1, 2}.
             if (!child)
                 return std::string();
             auto end = child->wait();
             EXPECT_TRUE(end) << end.error().message;
             return read_text(output);
         }},
        {"run_to_its_end",
         [](const std::filesystem::path&) {
             auto run = platform::run_to_end({MIRROWVALE_LIST_DESCRIPTORS, {}, {}});
             EXPECT_TRUE(run) << run.error().message;
             return run ? run->out : std::string();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mirrowvale::testing::TempFolder folder;
        // Opened before the launch and held until the listing is back, so the descriptors are
        // there to be inherited at the moment the child starts.
        InheritableDescriptors held(folder.path() / "held.txt");
        const std::string listing = c.list(folder.path());
        EXPECT_EQ(listed_descriptors(listing), (std::set<int>{0, 1, 2})) << listing;
    }
}

// The app raises its own descriptor limit for the phone's connections; the programs it
// starts get the limit it was started with.
TEST(ChildProcess, starts_programs_with_the_descriptor_limit_the_app_was_started_with) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // With a hard limit of 512 or less, raising the soft limit could not take it above 512, and
    // the check below could not hold.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= 512)
        GTEST_SKIP() << "the hard limit leaves no room below it";
    // Only the soft limit is lowered, and before the raise, so that 512 plays the part of the
    // limit the app was started with. The child must then report 512 although this process has
    // more.
    limit.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    platform::raise_descriptor_limit();
    EXPECT_GT(platform::descriptor_limit(), 512u);
    auto run = platform::run_to_end({"/bin/sh", {"-c", "ulimit -n"}, {}});
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->out, "512\n");
}

TEST(ChildProcessDeathTest, no_child_starts_once_closing_has_begun) {
    // The statement runs in a process of its own, so the refusal to start children does not reach
    // the other tests. Exit code 0 needs both a failed spawn and the exact message.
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
