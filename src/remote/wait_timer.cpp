#include "remote/wait_timer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <thread>

namespace mirrowvale::remote {

namespace {

namespace asio = boost::asio;

// Made on first use and kept for the life of the process, like the tables of waiting
// requests whose limits it keeps.
class TimerThread {
  public:
    TimerThread() : m_work(asio::make_work_guard(m_context)), m_thread([this] { m_context.run(); }) {}
    ~TimerThread() {
        m_work.reset();
        m_context.stop();
        m_thread.join();
    }

    void run_after(std::chrono::milliseconds limit, std::function<void()> then) {
        auto timer = std::make_shared<asio::steady_timer>(m_context, limit);
        timer->async_wait([timer, then = std::move(then)](const boost::system::error_code& error) {
            if (!error)
                then();
        });
    }

  private:
    asio::io_context m_context{1};
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::thread m_thread;
};

} // namespace

void run_after(std::chrono::milliseconds limit, std::function<void()> then) {
    static TimerThread timers;
    timers.run_after(limit, std::move(then));
}

} // namespace mirrowvale::remote
