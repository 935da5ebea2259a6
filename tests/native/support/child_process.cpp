/*
 * Runs a program with its standard output on a pipe and hands that output back in lines. Bytes
 * pass from the pipe into m_buffer, which keeps what follows a line break for the next read.
 * m_waited records that the process has been reaped; killing, waiting and destruction all depend
 * on it.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mirrowvale::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extra_environment) {
    int pipe_ends[2];
    // Close-on-exec keeps both original ends out of the child; the copy dup2 makes as its standard
    // output doesn't inherit the flag.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        for (const auto& extra : extra_environment) {
            // The "=" is part of the comparison, so an extra HOME=/x replaces HOME but not
            // HOMEPAGE.
            if (text.substr(0, text.find('=') + 1) == extra.substr(0, extra.find('=') + 1))
                replaced = true;
        }
        if (!replaced)
            environment.push_back(text);
    }
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // These pointers lead into the strings of environment, which must not change before the spawn.
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    int spawned = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    m_stdout = pipe_ends[0];
    // posix_spawn returns the error number instead of setting errno.
    if (spawned != 0)
        throw std::runtime_error("posix_spawn " + program + ": " + std::strerror(spawned));
}

ChildProcess::~ChildProcess() {
    if (!m_waited) {
        kill_now();
        wait();
    }
    if (m_stdout >= 0)
        ::close(m_stdout);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the clock is checked, so a line already received is
        // returned even with a zero timeout.
        auto end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd poller{m_stdout, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline check decides
        // whether to stop.
        if (::poll(&poller, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        ssize_t got = ::read(m_stdout, chunk, sizeof chunk);
        if (got <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<size_t>(got));
    }
}

void ChildProcess::kill_now() {
    // Once reaped, the pid may belong to another process, so no signal is sent.
    if (!m_waited)
        ::kill(m_pid, SIGKILL);
}

int ChildProcess::wait() {
    if (!m_waited) {
        // A signal can interrupt waitpid before the child ends, so EINTR means try again.
        while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_waited = true;
    }
    return m_status;
}

} // namespace mirrowvale::testing
