#pragma once

// The window and its web view. The page is served from the embedded assets at the
// app's own origin, the bridge script is installed before the page's script runs, and
// calls, answers and events cross between page and native code. Every hook runs on the
// window thread; answer() and emit() may be called from any thread.

#include "platform/result.h"
#include "json/value.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mirrowvale::platform {

struct ShellOptions {
    std::string title;
    int width = 0, height = 0;            // initial inner size
    int min_width = 0, min_height = 0;    // smallest inner size
    std::string start_path;               // below the app origin, e.g. "index.html"
    std::filesystem::path storage_folder; // the page's browser storage, kept between runs
    std::string bridge_script;            // installs the bridge (see ui/shell/bridge.js)
    std::string window_icon_png;
    bool automation = false;           // allow WebDriver to control the window
    std::string app_name, app_version; // reported to WebDriver
};

struct ShellAsset {
    std::string bytes;
    std::string media_type;
};

// Answers one page call once: resolved with JSON text, or rejected with JSON text.
using ShellAnswer = std::function<void(bool resolved, std::string json_text)>;

struct ShellHooks {
    std::function<Result<ShellAsset>(std::string_view path)> serve;
    std::function<void(std::string command, json::Value args, ShellAnswer answer)> invoke;
    std::function<Result<void>(std::string_view url)> open_url;
    // Runs before the window closes; the close always goes ahead.
    std::function<void()> close_requested;
};

class WebViewShell {
  public:
    static Result<std::unique_ptr<WebViewShell>> create(ShellOptions options, ShellHooks hooks);
    ~WebViewShell();

    // Shows the window and runs the event loop until the window has closed.
    Result<void> run();

    // Sends an event to the page's listeners; waits while the page is loading.
    void emit(std::string event, std::string payload_json);

    struct Backend;

  private:
    explicit WebViewShell(std::unique_ptr<Backend> backend);
    std::unique_ptr<Backend> m_backend;
};

// The app origin's scheme: the page lives at mirrowvale://localhost/.
inline constexpr std::string_view kAppScheme = "mirrowvale";
inline constexpr std::string_view kAppOrigin = "mirrowvale://localhost";

} // namespace mirrowvale::platform
