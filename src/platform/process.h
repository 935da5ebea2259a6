#pragma once

// Child programs (the engine, ComfyUI): started with their arguments and working folder,
// standard input connected to nothing, and standard output and error connected to nothing
// or written to a file; stopped by kill and wait. Short helper programs (a dialog) run to
// their end with their output captured. A child can't outlive the app: it is tied to the
// app's life, and once the app has begun closing no new child is started.

#include "platform/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace mirrowvale::platform {

struct ChildLaunch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path working_folder;
    // Where standard output and error both go, emptied at the start, so the file holds
    // this run's output alone; nothing keeps them when empty.
    std::filesystem::path output_file{};
};

// How a child ended: with an exit code of its own, or ended by a signal.
struct ChildEnd {
    enum class Way { Exited, Signalled };
    Way way;
    int number; // the exit code, or the signal's number
};

// "exit code 1", "signal 9 (SIGKILL)": how a message names a child's end.
std::string describe_child_end(const ChildEnd& end);

// What a program wrote while it ran to its end, and how it ended.
struct FinishedRun {
    ChildEnd end;
    std::string out;
    std::string err;
};

// Starts the program like ChildProcess::spawn, but with its standard output and error
// captured, and holds the calling thread until it has ended: for short helper programs
// (a dialog) whose answer is what they print. A failure is the system's error text.
Result<FinishedRun> run_to_end(const ChildLaunch& launch);

class ChildProcess {
  public:
    // A file the output goes to that cannot be opened fails the start with the system's error.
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
    // How the child ended, once running() or kill_and_wait() has seen it end.
    std::optional<ChildEnd> end() const { return m_end; }

    // Waits for the child to end on its own.
    Result<ChildEnd> wait();

  private:
    friend Result<FinishedRun> run_to_end(const ChildLaunch& launch);
    // Output and error go to the given descriptors, or to nothing when they are -1.
    static Result<ChildProcess> spawn_with(const ChildLaunch& launch, int out, int err);
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    void reaped(int status);

    pid_t m_pid = -1;
    bool m_reaped = false;
    std::optional<ChildEnd> m_end;
};

// From now on spawn() refuses: the app is closing.
void stop_starting_children();

} // namespace mirrowvale::platform
