#pragma once

// The phone's HTTP server: the route table, the answers given before a route body runs,
// the bounds of phone_limits.h, and a graceful stop. Nothing outside the server's own
// files (phone_connection.h) sees an HTTP type.

#include "platform/result.h"
#include "remote/phone_limits.h"
#include "remote/route_state.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace mirrowvale::remote {

struct PhoneServerOptions {
    std::string bind_address = "0.0.0.0";
    // 0 takes any free port (tests).
    int port = 8181;
    PhoneBounds bounds;
};

// One start's server, serving on a thread of its own. Stopping (or dropping the handle)
// closes the listener and the idle connections at once; requests in progress, a waiting
// one included, finish in the background and the thread ends with the last of them.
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
