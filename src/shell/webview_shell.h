#pragma once

// The window and its web view. The page is served from the embedded assets at the
// app's own origin under the content policy (content_policy.h), the bridge script is
// installed before the page's scripts run, and calls, answers and events cross between
// page and native code through the bridge protocol (bridge_protocol.h). Every hook runs
// on the window thread; answers, events and presents may come from any thread.
//
// A close from the window manager first asks the page as leaving it would, and the page may
// keep the window. A close that goes ahead (SIGTERM, SIGINT and SIGHUP are one too) keeps
// the window until every library save the page has asked for has reached the file
// (kCloseWait at most), runs close_requested and closes the window. A page whose web
// process crashed is loaded again, unless it keeps crashing.

#include "platform/result.h"
#include "shell/bridge_protocol.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::shell {

// Under WebDriver only: a test's HTTPS stand-in that the page may fetch from. Its server
// certificate is trusted for its host once it is found to be issued by the test's own
// authority; nothing else is trusted beyond the system's own authorities.
struct TestServerTrust {
    std::filesystem::path authority;          // PEM of the test's certificate authority
    std::filesystem::path server_certificate; // PEM of the stand-in's certificate
    std::string host;                         // where the stand-in listens, e.g. "127.0.0.1"
};

struct ShellOptions {
    std::string title;
    int width = 0, height = 0;            // initial inner size
    int min_width = 0, min_height = 0;    // smallest inner size
    std::string start_path;               // below the app origin, e.g. "index.html"
    std::filesystem::path storage_folder; // the page's browser storage, kept between runs
    std::string bridge_script;            // ui/shell/bridge.js; the shell installs it
    std::string window_icon_png;
    std::string background; // "#rrggbb": what the window shows before the page has painted
    std::filesystem::path web_extensions_folder;      // where the web process extension lies; empty: nowhere
    bool automation = false;                          // allow WebDriver to control the window
    std::string app_name, app_version;                // reported to WebDriver
    std::optional<TestServerTrust> test_server_trust; // only with automation
    std::filesystem::path library_file;               // named to the user when the page keeps failing
};

// The longest a close waits for the page's library saves, and a page that crashed waits for
// the saves its dead page sent, before the window goes on without them.
inline constexpr std::chrono::seconds kCloseWait{30};

struct ShellAsset {
    std::string bytes;
    std::string media_type;
};

struct ShellHooks {
    std::function<Result<ShellAsset>(std::string_view path)> serve;
    BridgeHooks bridge;
    // Runs once the page's saves have landed, before the window closes (the page is asked
    // once more after it, for saves a service's end brings); the close always goes ahead.
    std::function<void()> close_requested;
    // Runs when the page goes away without a close: a new page starts loading (a reload),
    // or the page's web process ended. What it was still doing will never answer.
    std::function<void()> page_gone;
    // Runs when a page's bridge says it is ready: the calls that come from now on are that
    // page's.
    std::function<void()> page_ready;
};

class WebViewShell {
  public:
    static Result<std::unique_ptr<WebViewShell>> create(ShellOptions options, ShellHooks hooks);
    ~WebViewShell();

    // Shows the window and runs the event loop until the window has closed.
    Result<void> run();

    // Sends an event to the page's listeners; waits while the page is loading. The function
    // may be kept and called from any thread after the window has gone, when it does nothing.
    std::function<void(std::string event, std::string payload_json)> emitter() const;

    // Brings the window to the front, as a second start of the app asks; kept and called as
    // emitter() is.
    std::function<void()> presenter() const;

    struct Backend;

  private:
    explicit WebViewShell(std::unique_ptr<Backend> backend);
    std::unique_ptr<Backend> m_backend;
};

// The app origin's scheme: the page lives at mirrowvale://localhost/.
inline constexpr std::string_view kAppScheme = "mirrowvale";
inline constexpr std::string_view kAppOrigin = "mirrowvale://localhost";

} // namespace mirrowvale::shell
