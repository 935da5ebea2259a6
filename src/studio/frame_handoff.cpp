/*
 * A mutex guards the queue and the two ending flags, and one condition variable carries changes
 * both ways: offer wakes the delivery thread, and the delivery thread wakes a waiting finish.
 */
#include "studio/frame_handoff.h"

namespace mirrowvale::studio {

// The thread starts here and deliver uses the other members at once, so m_thread must stay
// declared last.
FrameHandoff::FrameHandoff(Sink sink, std::size_t capacity)
    : m_sink(std::move(sink)), m_capacity(capacity), m_thread([this] { deliver(); }) {}

FrameHandoff::~FrameHandoff() {
    finish(std::chrono::milliseconds(0));
}

bool FrameHandoff::offer(std::string text) {
    {
        std::lock_guard lock(m_lock);
        if (m_finishing || m_waiting.size() >= m_capacity)
            return false;
        m_waiting.push_back(std::move(text));
    }
    m_changed.notify_all();
    return true;
}

void FrameHandoff::finish(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(m_lock);
        m_finishing = true;
        m_changed.notify_all();
        // An empty queue ends the wait early, though a sink call may still be running; the join
        // below waits for that one.
        m_changed.wait_for(lock, limit, [&] { return m_waiting.empty(); });
        m_abandoned = true;
        m_waiting.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void FrameHandoff::deliver() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return m_abandoned || m_finishing || !m_waiting.empty(); });
        // Finishing alone returns only once the queue is empty.
        if (m_abandoned || m_waiting.empty())
            return;
        std::string text = std::move(m_waiting.front());
        m_waiting.pop_front();
        // The sink runs unlocked, so offers go on while it works and fill the queue at most.
        lock.unlock();
        if (m_sink)
            m_sink(std::move(text));
        lock.lock();
        m_changed.notify_all();
    }
}

} // namespace mirrowvale::studio
