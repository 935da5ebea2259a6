// mirrowvale-test-host: runs the real command table and serves the real page on
// 127.0.0.1, so tests can drive page and native side together in a browser. The page
// gets the window's bridge (ui/shell/bridge.js), speaking the same protocol as the window
// (src/shell/bridge_protocol.h) with this run's own token; its events come as
// server-sent events.
// Every page asset goes out under the window's content policy. Test-only; never installed.
//
//   mirrowvale-test-host [--port N]     (0 or no port: a free port)
//   GET  /...           the embedded page and its assets; the page's head starts with
//                       <script src="/__bridge.js">
//   GET  /__bridge.js   the bridge and the line that installs it with this run's token
//   POST /__bridge      a message of the page's bridge, {"kind", ...}, with the token in
//                       X-Mirrowvale-Token  ->  the answer's JSON text, its outcome in
//                       X-Mirrowvale-Outcome; 204 for "ready"; 403 without this run's
//                       token or from another origin
//   GET  /__events      the page's events, as server-sent events
//   POST /__invoke      {"cmd": NAME, "args": {...}}  ->  {"ok": RESULT} | {"error": MESSAGE}
//   POST /__emit        {"event": NAME, "payload": VALUE}: sends an event to the page (tests only)
//   POST /__open-url    {"url": URL}: checks the address like the window's opener; opens nothing
//   GET  /__opened-urls the addresses the commands asked the system to open, oldest first,
//                       as {"ok": [URL, ...]}; the host checks them and opens none
//
// Answers go out uncompressed. SIGINT or SIGTERM stops the host within moments, even in
// the middle of a long command or a large answer.
//
// Remote Access, which the commands start, is steered by the MIRROWVALE_REMOTE_* variables
// of remote/remote_settings_env.h, so a test binds loopback on a free port with short
// waits; unlike the app's, the host's phone server binds 127.0.0.1 when no address is set.
// The update check is steered the same way by the variables of online/online_settings_env.h,
// so a test points it at a stand-in server and trusts that stand-in's authority.
// The page's Shared Library address is replaced in the served
// scripts/online/service-addresses.js from MIRROWVALE_LIBRARY_API_BASE in the same way.
// Either service left unset goes to a closed loopback port, so no test reaches the vendor.

#include "app/dispatch.h"
#include "app/runtime.h"
#include "chat/local_engine.h"
#include "config/embedded_assets.h"
#include "event_hub.h"
#include "online/online_settings_env.h"
#include "platform/descriptor_limit.h"
#include "platform/memory_tuning.h"
#include "platform/opener.h"
#include "remote/phone_routes.h"
#include "remote/remote_server.h"
#include "remote/remote_settings_env.h"
#include "shell/bridge_protocol.h"
#include "shell/content_policy.h"
#include "json/page_reader.h"
#include "json/writer.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace mirrowvale;
using namespace std::chrono_literals;

namespace {

// A classic script, so it runs before the page's module scripts, which are deferred.
constexpr std::string_view kBridgeTag = "<script src=\"/__bridge.js\"></script>";

// Answers are written in pieces of this size, so a stop is noticed within one piece.
constexpr size_t kWritePiece = 1 << 20;

// How long a stop request waits for running requests and commands before they are
// abandoned with the process.
constexpr auto kStopGrace = 1500ms;

// httplib compresses a whole body at Brotli's slowest level whenever the client accepts
// Brotli, which held a large library's load answer back for minutes. A body handed over
// as a provider of known length goes out as it is, a piece at a time, and httplib stops
// writing it between two pieces once the server is stopping.
void send_as_is(httplib::Response& response, std::string body, std::string_view media_type) {
    // httplib takes a provider's length of zero for "unknown", so an empty body, which
    // has nothing to compress anyway, is set directly.
    if (body.empty())
        return response.set_content(body, std::string(media_type));
    const size_t size = body.size();
    auto shared = std::make_shared<const std::string>(std::move(body));
    response.set_content_provider(
        size, std::string(media_type), [shared](size_t offset, size_t length, httplib::DataSink& sink) {
            return sink.write(shared->data() + offset, std::min(length, kWritePiece));
        });
}

void answer(httplib::Response& response, app::Outcome outcome, const std::string& json_text) {
    send_as_is(response,
               std::string(outcome == app::Outcome::Resolved ? "{\"ok\":" : "{\"error\":") + json_text + "}",
               "application/json");
}

void refuse(httplib::Response& response, std::string_view message) {
    std::string text;
    json::write_string(text, message);
    response.status = 400;
    answer(response, app::Outcome::Rejected, text);
}

// The bridge goes first in the head, before any script of the page.
std::string with_bridge(std::string page) {
    auto head = page.find("<head>");
    size_t at = head == std::string::npos ? 0 : head + 6;
    page.insert(at, kBridgeTag);
    return page;
}

void set_page_asset(httplib::Response& response, std::string bytes, std::string_view media_type) {
    response.set_header(std::string(shell::kContentPolicyHeader), std::string(shell::kContentPolicy));
    send_as_is(response, std::move(bytes), media_type);
}

} // namespace

int main(int argc, char** argv) {
    // The host runs the command bodies with the allocator settings of the app itself.
    platform::prefer_large_memory_pages(argv);
    // As the app does, so its phone server's connection table is sized the same way.
    platform::raise_descriptor_limit();
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: mirrowvale-test-host [--port N]\n");
            return 2;
        }
    }

    // Browser suites that run side by side each give their engine a port of its own.
    if (const char* engine_port = std::getenv("MIRROWVALE_TEST_ENGINE_PORT"))
        chat::engine_port() = static_cast<std::uint16_t>(std::atoi(engine_port));

    // Tests that steer a stand-in engine shorten how long a chat request waits for it.
    if (const char* limit = std::getenv("MIRROWVALE_TEST_HEALTH_LIMIT_MS")) {
        auto& timings = chat::engine_timings();
        timings.lite_health_limit = timings.standard_health_limit =
            std::chrono::milliseconds(std::atoi(limit));
        timings.health_retry_pause = std::chrono::milliseconds(50);
    }

    // Like the host itself, its phone server listens on loopback unless a test says
    // otherwise; the other settings keep the app's values.
    remote::RemoteSettings remote_defaults;
    remote_defaults.bind_address = "127.0.0.1";
    remote::set_remote_settings(remote::remote_settings_from_environment(std::move(remote_defaults)));

    // Commands that would open an address in the user's browser only have it checked and
    // written down here, so a test can see what would have opened.
    std::mutex opened_lock;
    std::vector<std::string> opened_urls;
    auto online_defaults = online::built_in_online_settings();
    online_defaults.open_url = [&](std::string_view url) -> Result<void> {
        if (auto allowed = platform::check_openable_url(url); !allowed)
            return allowed;
        std::lock_guard lock(opened_lock);
        opened_urls.emplace_back(url);
        return {};
    };
    online::set_online_settings(online::online_settings_from_environment(std::move(online_defaults)));

    const auto library_base = online::library_api_base_from_environment();
    if (!library_base) {
        std::fprintf(stderr, "mirrowvale-test-host: MIRROWVALE_LIBRARY_API_BASE must be an https origin\n");
        return 2;
    }

    const auto page_assets = config::page_asset_table();
    const auto shell_assets = config::shell_asset_table();
    EventHub events;

    // The window thread of the real app: window-thread commands run here one at a time.
    asio::io_context window;
    auto keep_running = asio::make_work_guard(window);
    platform::AppHandle app_handle;
    app_handle.emit = [&events](std::string event, std::string payload_json) {
        std::string name;
        json::write_string(name, event);
        events.push("{\"event\":" + name + ",\"payload\":" + payload_json + "}");
    };

    // Every call, from the page's bridge or from a test, runs like the window's: handed
    // to the dispatcher on the window thread and answered through its resolver.
    auto run_call = [&](std::string command, json::Value args, shell::CallAnswer answer) {
        app::Call call{std::move(command), std::move(args), &app_handle,
                       std::make_shared<app::Resolver>([answer](app::Outcome outcome, std::string text) {
                           answer(outcome == app::Outcome::Resolved, std::move(text));
                       })};
        asio::post(window, [call = std::move(call)]() mutable { app::dispatch_page_call(std::move(call)); });
    };
    httplib::Server server;
    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                          : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "mirrowvale-test-host: could not listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(bound);
    // The opener only checks the address here: a test run must never open a browser.
    auto bridge = shell::PageBridge::create({.invoke = run_call,
                                             .open_url = platform::check_openable_url,
                                             .reads_own_text = {},
                                             .invoke_text = {}},
                                            origin);
    if (!bridge) {
        std::fprintf(stderr, "mirrowvale-test-host: %s\n", bridge.error().message.c_str());
        return 1;
    }

    server.Post(std::string(shell::kBridgePath), [&](const httplib::Request& request,
                                                     httplib::Response& response) {
        // The answer comes on the window thread, so the promise is shared with it rather
        // than kept on this handler's stack.
        auto answered = std::make_shared<std::promise<shell::BridgeAnswer>>();
        auto future = answered->get_future();
        const std::string token = request.get_header_value(std::string(shell::kTokenHeader));
        const std::string origin = request.get_header_value("Origin");
        auto receipt = bridge->receive({token, origin, request.body}, [answered](shell::BridgeAnswer answer) {
            answered->set_value(std::move(answer));
        });
        response.status = shell::reply_status(receipt);
        if (receipt != shell::Receipt::Answering)
            return;
        auto answer = future.get();
        response.set_header(std::string(shell::kOutcomeHeader), std::string(shell::outcome_text(answer)));
        send_as_is(response, std::move(answer.json_text), "application/json");
    });

    server.Post("/__invoke", [&](const httplib::Request& request, httplib::Response& response) {
        auto body = json::read_page_json(request.body);
        if (!body)
            return refuse(response, "the request body is not JSON: " + body.error().message);
        if (!body->is_object() || !body->contains("cmd") || !(*body)["cmd"].is_string())
            return refuse(response, "the request body needs a text `cmd`");

        auto answered = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        auto future = answered->get_future();
        run_call((*body)["cmd"].get<std::string>(),
                 body->contains("args") ? std::move((*body)["args"]) : json::Value::object(),
                 [answered](bool resolved, std::string text) {
                     answered->set_value({resolved, std::move(text)});
                 });
        auto [resolved, text] = future.get();
        answer(response, resolved ? app::Outcome::Resolved : app::Outcome::Rejected, text);
    });

    server.Post("/__emit", [&](const httplib::Request& request, httplib::Response& response) {
        auto body = json::read_page_json(request.body);
        if (!body || !body->is_object() || !body->contains("event") || !(*body)["event"].is_string())
            return refuse(response, "the request body needs a text `event`");
        app_handle.emit((*body)["event"].get<std::string>(),
                        json::write_compact(body->value("payload", json::Value())));
        answer(response, app::Outcome::Resolved, "null");
    });

    server.Post("/__open-url", [&](const httplib::Request& request, httplib::Response& response) {
        auto body = json::read_page_json(request.body);
        std::string url = body && body->is_object() ? body->value("url", "") : "";
        auto allowed = platform::check_openable_url(url);
        std::string text;
        if (allowed)
            text = "null";
        else
            json::write_string(text, allowed.error().message);
        answer(response, allowed ? app::Outcome::Resolved : app::Outcome::Rejected, text);
    });

    server.Get("/__opened-urls", [&](const httplib::Request&, httplib::Response& response) {
        json::Value urls = json::Value::array();
        {
            std::lock_guard lock(opened_lock);
            for (const auto& url : opened_urls)
                urls.push_back(url);
        }
        answer(response, app::Outcome::Resolved, json::write_compact(urls));
    });

    server.Get("/__events", [&](const httplib::Request&, httplib::Response& response) {
        // A page opens its event stream as it starts, so a new one means the page before
        // it has gone (a reload), as a new load means in the window, and that this one is
        // there. The page's ready message may come before or after its stream, so the
        // stream alone says both.
        remote::desktop_page_gone();
        remote::desktop_page_ready();
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider("text/event-stream",
                                              [&events](size_t, httplib::DataSink& sink) {
                                                  if (events.closing())
                                                      return false;
                                                  auto message = events.take(500ms);
                                                  if (!message) {
                                                      std::string_view keep_alive = ": waiting\n\n";
                                                      return sink.write(keep_alive.data(), keep_alive.size());
                                                  }
                                                  std::string frame = "data: " + *message + "\n\n";
                                                  if (!sink.write(frame.data(), frame.size())) {
                                                      events.give_back(std::move(*message));
                                                      return false;
                                                  }
                                                  return true;
                                              });
    });

    server.Get("/__bridge.js", [&](const httplib::Request&, httplib::Response& response) {
        auto script = config::serve_asset(shell_assets, "/bridge.js");
        if (!script)
            return refuse(response, script.error().message);
        set_page_asset(response,
                       script->bytes + "\n" + bridge->install_script(shell::EventPath::ServerSentEvents),
                       script->media_type);
    });

    server.Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        auto asset = config::serve_asset(page_assets, request.path);
        if (!asset) {
            response.status = 500;
            send_as_is(response, asset.error().message, "text/plain");
            return;
        }
        if (asset->media_type == "text/html")
            asset->bytes = with_bridge(std::move(asset->bytes));
        if (request.path == online::kServiceAddressesAsset)
            asset->bytes = online::with_library_api_base(asset->bytes, *library_base);
        set_page_asset(response, std::move(asset->bytes), asset->media_type);
    });

    // Stop requests are waited for on the main thread rather than on the window thread,
    // which may be busy with a long command when one arrives. They are caught from before
    // the address is printed, so a test that stops the host at once still gets its end.
    asio::io_context control;
    asio::signal_set stop_signals(control, SIGINT, SIGTERM);
    stop_signals.async_wait([&](const std::error_code&, int) {
        events.close();
        server.stop();
        keep_running.reset();
        window.stop();
    });

    std::printf("listening on %s\n", origin.c_str());
    std::fflush(stdout);

    // The window thread and the server each report their end, so the stop below can wait
    // for them with a limit.
    std::promise<void> window_ended;
    std::promise<void> http_ended;
    auto window_end = window_ended.get_future();
    auto http_end = http_ended.get_future();
    // Commands still queued on the runtime hold a pointer to `app_handle`, so the runtime
    // finishes them before the window's end is reported and the handle can go.
    std::thread window_thread([&] {
        window.run();
        app::runtime().shut_down();
        window_ended.set_value();
    });
    std::thread http([&] {
        server.listen_after_bind();
        http_ended.set_value();
    });

    control.run();

    // A command still running or an answer still being written must not keep the host
    // alive: whatever has not ended within the grace is abandoned with the process.
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    if (window_end.wait_until(deadline) != std::future_status::ready ||
        http_end.wait_until(deadline) != std::future_status::ready) {
        std::fprintf(stderr, "mirrowvale-test-host: stopped with requests still running\n");
        std::_Exit(0);
    }
    window_thread.join();
    http.join();
    return 0;
}
