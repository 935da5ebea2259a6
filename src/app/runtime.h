#pragma once

// The asynchronous runtime of the native side: a pool of worker threads for task
// commands and a separate blocking pool for jobs that wait a long time, so that such a
// wait holds neither the window nor a worker.

#include <asio/thread_pool.hpp>

#include <chrono>
#include <functional>
#include <mutex>

namespace mirrowvale::app {

class Runtime {
  public:
    Runtime(unsigned workers, unsigned blocking_threads);
    ~Runtime();

    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> job);

    // Waits for queued work to finish and ends the threads; a later call waits for the first.
    void shut_down();

    // shut_down(), waiting `limit` at most. False when work was still running then: it goes
    // on in the background, and whatever waits for the runtime later (its destructor) waits
    // for it, so a process that must end now ends without its destructors (std::_Exit).
    bool shut_down_within(std::chrono::milliseconds limit);

  private:
    asio::thread_pool m_workers;
    asio::thread_pool m_blocking;
    std::once_flag m_shut_down;
};

// The process-wide runtime, created on first use.
Runtime& runtime();

} // namespace mirrowvale::app
