#pragma once

// The end of Image Studio's waits when the app closes. A generation can follow its job for
// up to 15 minutes, a start waits up to 90 seconds for ComfyUI and a queue clearing up to
// 30; the close waits for the blocking pool, so each of these pauses, and each exchange
// with ComfyUI in flight, ends as soon as the close cancels them. Cancelled is for good:
// the app never waits on ComfyUI again.

#include "platform/tcp_socket.h"

#include <chrono>
#include <string_view>

namespace mirrowvale::studio {

// What a cancelled start, queue clearing or generation fails with. It reaches no page: the
// window is gone by then.
inline constexpr std::string_view kWaitsCancelled = "Image Studio stopped waiting because Mirrowvale is closing.";

// Ends every Image Studio wait now and every later one at once. Any thread.
void cancel_image_studio_waits();

// Whether the waits are cancelled.
bool image_studio_waits_cancelled();

// Lets waits run again; only tests call it, the app never does.
void resume_image_studio_waits();

// Sleeps for the pause; false, at once or as soon as the cancel comes, when the waits are
// cancelled.
bool pause_image_studio(std::chrono::milliseconds pause);

// While it lives, a cancel shuts the connection down, so a read or write waiting on
// ComfyUI ends at once; one made after the cancel is shut down from the start.
class CancellableConnection {
  public:
    explicit CancellableConnection(platform::TcpStream& stream);
    ~CancellableConnection();
    CancellableConnection(const CancellableConnection&) = delete;
    CancellableConnection& operator=(const CancellableConnection&) = delete;

  private:
    platform::TcpStream& m_stream;
};

} // namespace mirrowvale::studio
