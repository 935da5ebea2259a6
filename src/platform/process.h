#pragma once

// Child programs (the engine, ComfyUI): started with their arguments and working folder
// and with standard input, output and error connected to nothing; stopped by kill and
// wait. A child can't outlive the app: it is tied to the app's life, and once the app
// has begun closing no new child is started.

#include "platform/result.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace mirrowvale::platform {

struct ChildLaunch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path working_folder;
};

class ChildProcess {
  public:
    static Result<ChildProcess> spawn(const ChildLaunch& launch);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    // Whether the child is still running; reaps it when it has ended on its own.
    bool running();
    // Kills the child and waits for it to end.
    Result<void> kill_and_wait();

  private:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// From now on spawn() refuses: the app is closing.
void stop_starting_children();

} // namespace mirrowvale::platform
