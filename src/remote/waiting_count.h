#pragma once

// The phone requests that wait for the desktop page at once, counted against
// kWaitingLimit of phone_limits.h. Safe to use from any thread.

#include <cstddef>
#include <mutex>

namespace mirrowvale::remote {

class WaitingCount {
  public:
    explicit WaitingCount(size_t max_waiting) : m_max_waiting(max_waiting) {}

    // False when as many wait as may; a request counted in must call end_wait.
    bool try_wait();
    void end_wait();

  private:
    const size_t m_max_waiting;
    std::mutex m_mutex;
    size_t m_waiting = 0;
};

} // namespace mirrowvale::remote
