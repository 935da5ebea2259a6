#pragma once

// Hands texts from one thread to a sink that runs on a thread of its own, in the order
// they were offered. At most a fixed number wait for the sink: when it falls behind, new
// texts are dropped rather than buffered without end, so a slow receiver costs frames,
// never memory, and never holds up the thread that offers them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace mirrowvale::studio {

class FrameHandoff {
  public:
    using Sink = std::function<void(std::string)>;

    FrameHandoff(Sink sink, std::size_t capacity);
    FrameHandoff(const FrameHandoff&) = delete;
    FrameHandoff& operator=(const FrameHandoff&) = delete;
    ~FrameHandoff();

    // Queues the text for the sink; false when it was dropped because the queue is full
    // or the handoff is finishing.
    bool offer(std::string text);

    // Lets the waiting texts through for up to `limit`, drops what is still waiting then,
    // and returns once a sink call under way has ended. The sink is never called after.
    void finish(std::chrono::milliseconds limit);

  private:
    void deliver();

    Sink m_sink;
    std::size_t m_capacity;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::string> m_waiting;
    bool m_finishing = false;
    bool m_abandoned = false;
    std::thread m_thread;
};

} // namespace mirrowvale::studio
