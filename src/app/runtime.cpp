#include "app/runtime.h"

#include <asio/post.hpp>

#include <algorithm>
#include <future>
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

// A task on a worker may still hand its job to the blocking pool (a library save does), and
// a pool that has been joined runs nothing handed to it later, so the workers end first.
void Runtime::shut_down() {
    std::call_once(m_shut_down, [this] {
        m_workers.join();
        m_blocking.join();
    });
}

bool Runtime::shut_down_within(std::chrono::milliseconds limit) {
    std::packaged_task<void()> joining([this] { shut_down(); });
    auto joined = joining.get_future();
    std::thread joiner(std::move(joining));
    if (joined.wait_for(limit) == std::future_status::ready) {
        joiner.join();
        return true;
    }
    joiner.detach();
    return false;
}

Runtime& runtime() {
    // Task commands block their worker while they wait (the engine start), so there are
    // always a few more workers than a small machine has cores.
    static Runtime instance(std::max(4u, std::thread::hardware_concurrency()), 32);
    return instance;
}

} // namespace mirrowvale::app
