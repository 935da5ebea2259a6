#pragma once

// A child process for tests: started with its arguments and extra environment, its
// standard output read line by line, killed and waited for when the test is done.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace mirrowvale::testing {

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& extra_environment = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The next line of standard output without its line break; nothing at end of output
    // or when the timeout passes first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

    void kill_now();
    // The exit status as waitpid reports it.
    int wait();
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_buffer;
    bool m_waited = false;
    int m_status = 0;
};

} // namespace mirrowvale::testing
