#pragma once

// The asynchronous runtime of the native side: a pool of worker threads for task
// commands and a separate blocking pool for jobs that wait a long time, so that such a
// wait holds neither the window nor a worker.

#include <asio/thread_pool.hpp>

#include <functional>

namespace mirrowvale::app {

class Runtime {
  public:
    Runtime(unsigned workers, unsigned blocking_threads);
    ~Runtime();

    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> job);

    // Waits for queued work to finish and ends the threads.
    void shut_down();

  private:
    asio::thread_pool m_workers;
    asio::thread_pool m_blocking;
};

// The process-wide runtime, created on first use.
Runtime& runtime();

} // namespace mirrowvale::app
