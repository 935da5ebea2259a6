#pragma once

// The phone's HTTP server: the route table, the answers the framework gives before a
// route body runs, and a graceful stop. Nothing outside this file sees an HTTP type.

#include "platform/result.h"
#include "remote/route_state.h"

#include <cstddef>
#include <memory>
#include <string>

namespace mirrowvale::remote {

// The largest request body a phone may send.
inline constexpr size_t kPhoneBodyLimit = 2'097'152;

struct PhoneServerOptions {
    std::string bind_address = "0.0.0.0";
    // 0 takes any free port (tests).
    int port = 8181;
    // Requests that may wait for the desktop page at the same time (pairings, chat turns,
    // library changes); one more is refused with 503 rather than queued.
    size_t max_waiting_requests = 64;
    // Connections served beside the waiting ones, so the page, the logo and the library
    // view still answer at once while every waiting place is taken.
    size_t reserve_connections = 32;
};

// One start's server, serving on a thread of its own. Stopping (or dropping the handle)
// closes the listener at once; requests in progress, a waiting one included, finish in
// the background and the thread ends with the last of them.
class PhoneServer {
  public:
    // The error is the system's text for the failed bind.
    static Result<PhoneServer> start(RemoteRouteState state, const PhoneServerOptions& options);

    PhoneServer(PhoneServer&&) noexcept = default;
    PhoneServer& operator=(PhoneServer&&) noexcept;
    PhoneServer(const PhoneServer&) = delete;
    PhoneServer& operator=(const PhoneServer&) = delete;
    ~PhoneServer();

    // The port bound, which differs from the one asked for only when that was 0.
    int port() const;
    void stop();
    // No longer accepting connections: stopped, or the listener failed on its own.
    bool has_ended() const;

    struct Run;

  private:
    explicit PhoneServer(std::shared_ptr<Run> run) : m_run(std::move(run)) {}
    std::shared_ptr<Run> m_run;
};

} // namespace mirrowvale::remote
