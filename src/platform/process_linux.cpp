#include "platform/process.h"

#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirrowvale::platform {

namespace {

std::atomic<bool> g_closing{false};

// Report an error of the child between fork and exec through a close-on-exec pipe:
// nothing arrives when exec succeeded.
[[noreturn]] void child_failed(int report, int error) {
    [[maybe_unused]] auto written = ::write(report, &error, sizeof error);
    ::_exit(127);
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
    pid_t pid = ::fork();
    if (pid < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return Error{os_error_text(error)};
    }
    if (pid == 0) {
        ::close(report[0]);
        // The child dies with the app, even when the app is killed or crashes.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            child_failed(report[1], ECHILD);
        int null_in = ::open("/dev/null", O_RDONLY);
        int null_out = ::open("/dev/null", O_WRONLY);
        if (null_in < 0 || null_out < 0 || ::dup2(null_in, 0) < 0 || ::dup2(null_out, 1) < 0 ||
            ::dup2(null_out, 2) < 0)
            child_failed(report[1], errno);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            child_failed(report[1], errno);
        ::execv(argv[0], argv.data());
        child_failed(report[1], errno);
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

} // namespace mirrowvale::platform
