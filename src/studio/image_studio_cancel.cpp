#include "studio/image_studio_cancel.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace mirrowvale::studio {

namespace {

// One lock for the flag and the open connections, so a connection is either shut down by
// the cancel or sees the flag when it registers, never neither. Held only briefly.
std::mutex g_lock;
std::condition_variable g_cancelled_changed;
bool g_cancelled = false;
std::vector<platform::TcpStream*> g_open;

} // namespace

void cancel_image_studio_waits() {
    std::lock_guard lock(g_lock);
    g_cancelled = true;
    for (auto* stream : g_open)
        stream->shut_down();
    g_cancelled_changed.notify_all();
}

bool image_studio_waits_cancelled() {
    std::lock_guard lock(g_lock);
    return g_cancelled;
}

void resume_image_studio_waits() {
    std::lock_guard lock(g_lock);
    g_cancelled = false;
}

bool pause_image_studio(std::chrono::milliseconds pause) {
    std::unique_lock lock(g_lock);
    return !g_cancelled_changed.wait_for(lock, pause, [] { return g_cancelled; });
}

CancellableConnection::CancellableConnection(platform::TcpStream& stream) : m_stream(stream) {
    std::lock_guard lock(g_lock);
    if (g_cancelled)
        m_stream.shut_down();
    g_open.push_back(&m_stream);
}

CancellableConnection::~CancellableConnection() {
    std::lock_guard lock(g_lock);
    g_open.erase(std::find(g_open.begin(), g_open.end(), &m_stream));
}

} // namespace mirrowvale::studio
