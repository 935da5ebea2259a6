#include "remote/remote_settings_env.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

namespace mirrowvale::remote {

RemoteSettings remote_settings_from_environment(RemoteSettings defaults) {
    RemoteSettings settings = std::move(defaults);
    if (const char* bind = std::getenv("MIRROWVALE_REMOTE_BIND"))
        settings.bind_address = bind;
    if (const char* port = std::getenv("MIRROWVALE_REMOTE_PORT"))
        settings.port = std::atoi(port);
    if (const char* wait = std::getenv("MIRROWVALE_REMOTE_PAIRING_WAIT_MS"))
        settings.waits.pairing = std::chrono::milliseconds(std::atoi(wait));
    if (const char* wait = std::getenv("MIRROWVALE_REMOTE_REQUEST_WAIT_MS"))
        settings.waits.request = std::chrono::milliseconds(std::atoi(wait));
    // The link then names this address as given, and the system's own lookup, which
    // would probe past loopback, never runs.
    if (const char* address = std::getenv("MIRROWVALE_REMOTE_LAN_ADDRESS"))
        settings.find_lan_address = [lan = std::string(address)] { return lan; };
    return settings;
}

} // namespace mirrowvale::remote
