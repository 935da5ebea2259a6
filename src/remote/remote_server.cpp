#include "remote/remote_server.h"

#include "remote/pairing_qr.h"
#include "remote/phone_http.h"
#include "remote/prefixed_id.h"
#include "json/writer.h"

#include <mutex>
#include <optional>

namespace mirrowvale::remote {

namespace {

std::mutex g_settings_lock;
RemoteSettings g_settings;

// The running server of this process, if any. Lock order: this slot first, then the
// record's RemoteAccessShared; the routes take only the latter. The slot is held only for
// short steps, never across the bind, the start of the server or any wait.
struct RemoteAccessServer {
    std::string pairing_token;
    std::string base_url;
    std::shared_ptr<RemoteAccessShared> shared;
    // Dropping the record drops the server handle, which stops the server.
    PhoneServer server;
};
std::mutex g_server_lock;
std::optional<RemoteAccessServer> g_server;

RemoteSettings current_settings() {
    std::lock_guard lock(g_settings_lock);
    return g_settings;
}

// A server whose listener failed on its own serves nobody any more; the slot forgets it,
// so the status says off and a start builds a new one. Called with the slot's lock held.
void forget_ended_server() {
    if (g_server && g_server->server.has_ended())
        g_server.reset();
}

// Called with the slot's lock held.
RemoteAccessStatus status_of(const RemoteAccessServer& record) {
    bool paired = false;
    {
        std::lock_guard lock(record.shared->mutex);
        paired = record.shared->paired_device.has_value();
    }
    return {true, record.base_url, record.base_url + "?key=" + record.pairing_token, record.pairing_token,
            paired};
}

} // namespace

void set_remote_settings(RemoteSettings settings) {
    std::lock_guard lock(g_settings_lock);
    g_settings = std::move(settings);
}

Result<RemoteAccessStatus> start_remote_access(const platform::AppHandle& app) {
    {
        std::lock_guard lock(g_server_lock);
        forget_ended_server();
        if (g_server)
            return status_of(*g_server);
    }
    const auto settings = current_settings();
    auto token = TRY(new_prefixed_id("mv"));
    const std::string address = settings.find_lan_address ? settings.find_lan_address()
                                                          : find_lan_address(settings.lan_probe_address);
    auto shared = std::make_shared<RemoteAccessShared>();

    PhoneServerOptions options;
    options.bind_address = settings.bind_address;
    options.port = settings.port;
    options.bounds = settings.bounds;
    auto server = PhoneServer::start(RemoteRouteState{app, token, shared, settings.waits}, options);
    if (!server)
        return Error{"Mirrowvale could not start Remote Access on port " + std::to_string(settings.port) +
                     ": " + server.error().message};

    RemoteAccessServer record{token, "http://" + address + ":" + std::to_string(server->port()),
                              std::move(shared), std::move(*server)};
    RemoteAccessStatus status{true, record.base_url, record.base_url + "?key=" + record.pairing_token,
                              record.pairing_token, false};
    // Two starts at the same moment can both find the slot empty; the later one's bind
    // fails on the port, so normally nothing is replaced here.
    std::lock_guard lock(g_server_lock);
    g_server.reset();
    g_server.emplace(std::move(record));
    return status;
}

Result<void> stop_remote_access() {
    std::optional<RemoteAccessServer> record;
    {
        std::lock_guard lock(g_server_lock);
        record.swap(g_server);
    }
    // Only the listener closes now; a phone request still waiting for the desktop gets
    // its answer or its time-out from the old server, which ends after it. A connection
    // the phone keeps open can still bring a request before it is closed: that request
    // finds the token retired, as after a restart.
    if (record) {
        {
            std::lock_guard shared(record->shared->mutex);
            record->shared->stopped = true;
        }
        record->server.stop();
    }
    return {};
}

Result<RemoteAccessStatus> remote_access_status() {
    std::lock_guard lock(g_server_lock);
    forget_ended_server();
    if (!g_server)
        return RemoteAccessStatus{};
    return status_of(*g_server);
}

Result<std::string> remote_access_qr_svg() {
    auto status = TRY(remote_access_status());
    if (!status.running)
        return Error{"Start Remote Access before generating a pairing QR code."};
    return pairing_qr_svg(status.pairingUrl);
}

Result<void> remote_access_revoke_device() {
    std::lock_guard lock(g_server_lock);
    forget_ended_server();
    if (g_server) {
        std::lock_guard device_lock(g_server->shared->mutex);
        g_server->shared->paired_device.reset();
    }
    return {};
}

std::string format_remote_access_status(const RemoteAccessStatus& status) {
    const json::Value running(status.running), url(status.url), pairing_url(status.pairingUrl),
        pairing_token(status.pairingToken), paired(status.paired);
    const json::Field fields[] = {{"running", &running},
                                  {"url", &url},
                                  {"pairingUrl", &pairing_url},
                                  {"pairingToken", &pairing_token},
                                  {"paired", &paired}};
    std::string text;
    json::write_record(text, fields, json::Layout::Compact);
    return text;
}

} // namespace mirrowvale::remote
