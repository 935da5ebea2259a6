#pragma once

// The Remote Access server's process-wide state and the commands the desktop page uses to
// start, stop, inspect and reset it. The app keeps the default settings; tests and
// benchmarks bind loopback, a free port and short waits.

#include "platform/app_handle.h"
#include "platform/result.h"
#include "remote/lan_address.h"
#include "remote/phone_limits.h"
#include "remote/route_state.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace mirrowvale::remote {

constexpr int kRemoteAccessPort = 8181;

struct RemoteSettings {
    std::string bind_address = "0.0.0.0";
    // 0 takes any free port, which the url then names (tests).
    int port = kRemoteAccessPort;
    RemoteWaits waits;
    // Finds the address the pairing link names; empty means the system's own lookup
    // (find_lan_address), which tests replace so nothing ever looks past loopback.
    std::function<std::string()> find_lan_address;
    // Where the system's own lookup points its probe (lan_address.h).
    std::string lan_probe_address = std::string(kLanProbeAddress);
    PhoneBounds bounds;
};

struct RemoteAccessStatus {
    bool running = false;
    std::string url;
    std::string pairingUrl;
    std::string pairingToken;
    bool paired = false;
};

// Applies to the next start.
void set_remote_settings(RemoteSettings settings);

Result<RemoteAccessStatus> start_remote_access(const platform::AppHandle& app);
Result<void> stop_remote_access();
Result<RemoteAccessStatus> remote_access_status();
Result<std::string> remote_access_qr_svg();
Result<void> remote_access_revoke_device();

// The status as the page reads it: keys in the record's order, compact.
std::string format_remote_access_status(const RemoteAccessStatus& status);

} // namespace mirrowvale::remote
