#include "platform/process.h"

#include "platform/descriptor_limit.h"

#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mirrowvale::platform {

namespace {

std::atomic<bool> g_closing{false};

// Where a child keeps the pipe that reports a failed start, between fork and exec.
constexpr int kReportDescriptor = 3;

// Report an error of the child between fork and exec through a close-on-exec pipe:
// nothing arrives when exec succeeded.
[[noreturn]] void child_failed(int report, int error) {
    [[maybe_unused]] auto written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

// The thread every child is forked from. The parent-death signal that ends a child with
// the app fires when the THREAD that forked it ends, not only the process: a child forked
// on a worker that finishes (an engine or ComfyUI started from a pool job) would be killed
// with it. This thread lives as long as the program, so only the program's end counts.
class ForkingThread {
  public:
    ForkingThread() {
        std::thread([this] { run(); }).detach();
    }

    // Forks on the lasting thread; the child runs `in_child`, which must not return.
    // Answers the child's pid, or -1 with the fork's error.
    std::pair<pid_t, int> fork_child(const std::function<void()>& in_child) {
        std::lock_guard one_at_a_time(m_callers);
        Request request{&in_child};
        std::unique_lock lock(m_lock);
        m_pending = &request;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return request.done; });
        return {request.pid, request.error};
    }

  private:
    struct Request {
        const std::function<void()>* in_child;
        pid_t pid = -1;
        int error = 0;
        bool done = false;
    };

    [[noreturn]] void run() {
        for (;;) {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [&] { return m_pending != nullptr; });
            auto* request = m_pending;
            m_pending = nullptr;
            const pid_t pid = ::fork();
            if (pid == 0) {
                (*request->in_child)();
                ::_exit(127);
            }
            request->pid = pid;
            request->error = pid < 0 ? errno : 0;
            request->done = true;
            m_changed.notify_all();
        }
    }

    std::mutex m_callers;
    std::mutex m_lock;
    std::condition_variable m_changed;
    Request* m_pending = nullptr;
};

std::pair<pid_t, int> fork_from_lasting_thread(const std::function<void()>& in_child) {
    // Never destroyed: its thread may still wait while the program's statics go away.
    static auto* forking = new ForkingThread();
    return forking->fork_child(in_child);
}

} // namespace

std::string describe_child_end(const ChildEnd& end) {
    if (end.way == ChildEnd::Way::Exited)
        return "exit code " + std::to_string(end.number);
    const char* name = ::sigabbrev_np(end.number);
    return "signal " + std::to_string(end.number) + (name ? " (SIG" + std::string(name) + ")" : "");
}

void stop_starting_children() {
    g_closing = true;
}

Result<ChildProcess> ChildProcess::spawn(const ChildLaunch& launch) {
    if (launch.output_file.empty())
        return spawn_with(launch, -1, -1);
    // One open file for both streams, so their lines land in the order written. It is
    // close-on-exec: the child keeps only its copies as output and error.
    const int file =
        ::open(launch.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0)
        return Error{os_error_text(errno)};
    auto child = spawn_with(launch, file, file);
    ::close(file);
    return child;
}

Result<ChildProcess> ChildProcess::spawn_with(const ChildLaunch& launch, int out, int err) {
    if (g_closing)
        return Error{"Mirrowvale is closing and starts no new programs."};

    // Everything the child needs is prepared before fork: after it only system calls run.
    std::vector<std::string> texts{launch.program.string()};
    texts.insert(texts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string folder = launch.working_folder.string();
    const pid_t parent = ::getpid();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return Error{os_error_text(errno)};
    const auto [pid, fork_error] = fork_from_lasting_thread([&] {
        ::close(report[0]);
        int report_end = report[1];
        // The child dies with the app, even when the app is killed or crashes.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            child_failed(report_end, ECHILD);
        int null_in = ::open("/dev/null", O_RDONLY);
        int null_out = ::open("/dev/null", O_WRONLY);
        if (null_in < 0 || null_out < 0 || ::dup2(null_in, 0) < 0 ||
            ::dup2(out < 0 ? null_out : out, 1) < 0 || ::dup2(err < 0 ? null_out : err, 2) < 0)
            child_failed(report_end, errno);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            child_failed(report_end, errno);
        // The program gets its standard streams and nothing else. A descriptor the app
        // holds without close-on-exec (a library's socket, the Remote Access listener)
        // would otherwise stay open as long as the program runs, and keep its port taken
        // after the app has closed its own. closefrom() allocates nothing, so it is safe
        // after fork, also where it has to read /proc/self/fd for want of close_range. The
        // report pipe moves to the first descriptor after the streams, still close-on-exec.
        if (report_end != kReportDescriptor && ::dup3(report_end, kReportDescriptor, O_CLOEXEC) < 0)
            child_failed(report_end, errno);
        report_end = kReportDescriptor;
        ::closefrom(kReportDescriptor + 1);
        restore_started_descriptor_limit();
        ::execv(argv[0], argv.data());
        child_failed(report_end, errno);
    });
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return Error{os_error_text(fork_error)};
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        ::waitpid(pid, nullptr, 0);
        return Error{os_error_text(error)};
    }
    // Closing may have begun while this child started; it must not stay behind.
    ChildProcess child(pid);
    if (g_closing) {
        (void)child.kill_and_wait();
        return Error{"Mirrowvale is closing and starts no new programs."};
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid), m_reaped(other.m_reaped), m_end(other.m_end) {
    other.m_pid = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (m_pid > 0 && !m_reaped)
            (void)kill_and_wait();
        m_pid = other.m_pid;
        m_reaped = other.m_reaped;
        m_end = other.m_end;
        other.m_pid = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_reaped)
        (void)kill_and_wait();
}

void ChildProcess::reaped(int status) {
    m_reaped = true;
    if (WIFEXITED(status))
        m_end = ChildEnd{ChildEnd::Way::Exited, WEXITSTATUS(status)};
    else if (WIFSIGNALED(status))
        m_end = ChildEnd{ChildEnd::Way::Signalled, WTERMSIG(status)};
}

bool ChildProcess::running() {
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        reaped(status);
    return !m_reaped;
}

Result<ChildEnd> ChildProcess::wait() {
    if (m_pid <= 0)
        return Error{os_error_text(ECHILD)};
    while (!m_reaped) {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, 0);
        if (done == m_pid)
            reaped(status);
        else if (errno != EINTR)
            return Error{os_error_text(errno)};
    }
    if (!m_end)
        return Error{os_error_text(ECHILD)};
    return *m_end;
}

Result<void> ChildProcess::kill_and_wait() {
    if (m_pid <= 0 || m_reaped)
        return {};
    if (::kill(m_pid, SIGKILL) != 0 && errno != ESRCH)
        return Error{os_error_text(errno)};
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(m_pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done == m_pid)
        reaped(status);
    else
        m_reaped = true; // someone else reaped it: there is nothing left to wait for
    return {};
}

namespace {

// Reads both pipes until each has reached its end. Both are read side by side, so a child
// that fills one pipe while the other is still open is never left blocked.
Result<void> drain_pipes(int out, int err, FinishedRun& run) {
    pollfd pipes[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (::poll(pipes, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Error{os_error_text(errno)};
        }
        for (int i = 0; i < 2; ++i) {
            if (pipes[i].fd < 0 || pipes[i].revents == 0)
                continue;
            char block[4096];
            ssize_t got = ::read(pipes[i].fd, block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return Error{os_error_text(errno)};
            if (got == 0) {
                pipes[i].fd = -1;
                --open_pipes;
                continue;
            }
            into[i]->append(block, static_cast<size_t>(got));
        }
    }
    return {};
}

// Both ends of a pipe, closed when the scope ends unless handed on.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    Pipe() = default;
    ~Pipe() {
        close_end(0);
        close_end(1);
    }
    void close_end(int end) {
        if (ends[end] >= 0)
            ::close(ends[end]);
        ends[end] = -1;
    }
};

} // namespace

Result<FinishedRun> run_to_end(const ChildLaunch& launch) {
    // The pipes are close-on-exec, so no other child started meanwhile keeps them open.
    Pipe out, err;
    if (::pipe2(out.ends, O_CLOEXEC) != 0 || ::pipe2(err.ends, O_CLOEXEC) != 0)
        return Error{os_error_text(errno)};
    auto child = TRY(ChildProcess::spawn_with(launch, out.ends[1], err.ends[1]));
    // The writing ends are closed here, so the reads see the end once the child has ended.
    out.close_end(1);
    err.close_end(1);
    FinishedRun run{};
    TRY(drain_pipes(out.ends[0], err.ends[0], run));
    run.end = TRY(child.wait());
    return run;
}

} // namespace mirrowvale::platform
