#include "app/runtime.h"

#include <asio/post.hpp>

#include <algorithm>
#include <thread>

namespace mirrowvale::app {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : m_workers(workers), m_blocking(blocking_threads) {}

Runtime::~Runtime() {
    shut_down();
}

void Runtime::spawn(std::function<void()> task) {
    asio::post(m_workers, std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> job) {
    asio::post(m_blocking, std::move(job));
}

void Runtime::shut_down() {
    m_blocking.join();
    m_workers.join();
}

Runtime& runtime() {
    // Task commands block their worker while they wait (the engine start), so there are
    // always a few more workers than a small machine has cores.
    static Runtime instance(std::max(4u, std::thread::hardware_concurrency()), 32);
    return instance;
}

} // namespace mirrowvale::app
