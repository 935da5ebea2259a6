#include "app/run.h"

#include "app/dispatch.h"
#include "app/runtime.h"
#include "app/single_instance.h"
#include "chat/local_engine.h"
#include "config/app_context.h"
#include "library/library_store.h"
#include "online/online_settings_env.h"
#include "platform/descriptor_limit.h"
#include "platform/files.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "remote/phone_routes.h"
#include "remote/remote_server.h"
#include "remote/remote_settings_env.h"
#include "shell/webview_shell.h"
#include "studio/image_studio_runtime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>

namespace mirrowvale::app {

namespace {

constexpr size_t kContextStackSize = 8 * 1024 * 1024;

// Once the window has closed, how long the commands still running may take to end. The close
// has waited for the library's saves already; what is left (a chat request whose engine was
// stopped, an update check) ends within moments, or is cut off with the process.
constexpr std::chrono::seconds kCommandsWait{10};

struct ContextThread {
    std::optional<config::EmbeddedAssetTable> assets;
    std::optional<config::AppContext> context;
};

// Builds the context on a thread with an 8 MiB stack, as start-up always has.
Result<config::AppContext> build_context_on_thread() {
    ContextThread work;
    work.assets.emplace(config::page_asset_table());
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread;
    int failed = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* work = static_cast<ContextThread*>(data);
            try {
                work->context.emplace(config::create_app_context(std::move(*work->assets)));
            } catch (...) {
            }
            return nullptr;
        },
        &work);
    pthread_attr_destroy(&attributes);
    if (failed)
        return Error{"unable to create thread with 8MiB stack: " + platform::os_error_text(failed)};
    pthread_join(thread, nullptr);
    if (!work.context)
        return Error{"the generated application context failed during its creation"};
    return std::move(*work.context);
}

bool has_argument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

Result<std::string> shell_text(const config::AppContext& context, std::string_view key) {
    const auto* asset = context.shell_assets.find_key(key);
    if (!asset)
        return Error{"the embedded shell file " + std::string(key) + " is missing"};
    return config::decompress_asset(*asset);
}

// Under WebDriver a test may name its Shared Library stand-in's certificate beside the
// authority it trusts (online_settings_env.h), so the page can fetch from the stand-in.
std::optional<shell::TestServerTrust> test_server_trust_from_environment(const std::string& library_base) {
    const char* authority = std::getenv("MIRROWVALE_TEST_CA_FILE");
    const char* server = std::getenv("MIRROWVALE_TEST_SERVER_CERT_FILE");
    auto host = online::origin_host(library_base);
    if (!authority || !server || !host)
        return std::nullopt;
    return shell::TestServerTrust{authority, server, *host};
}

// The window's web process extension lies in web-extensions beside the program. Only under
// WebDriver may a test name another folder, to see the window do without it.
std::filesystem::path web_extensions_folder(bool automation) {
    if (const char* folder = std::getenv("MIRROWVALE_TEST_WEB_EXTENSIONS_FOLDER"); automation && folder)
        return folder;
    auto program_folder = platform::resource_dir();
    return program_folder ? *program_folder / "web-extensions" : std::filesystem::path();
}

Result<void> run_window(const config::AppContext& context, bool automation) {
    platform::AppHandle app;
    auto data_folder = app.paths.local_app_data();
    if (!data_folder)
        return Error{"Mirrowvale could not find its app-data folder: " + data_folder.error().message};
    // The library is read while the window and its page start, which for a large library
    // takes about as long.
    library::read_load_reply_ahead(app);
    auto bridge = TRY(shell_text(context, "/bridge.js"));
    auto icon = shell_text(context, "/window-icon.png");

    shell::ShellOptions options;
    options.title = std::string(context.window.title);
    options.width = static_cast<int>(context.window.width);
    options.height = static_cast<int>(context.window.height);
    options.min_width = static_cast<int>(context.window.min_width);
    options.min_height = static_cast<int>(context.window.min_height);
    options.start_path = std::string(context.window.content);
    options.storage_folder = *data_folder / context.identifier / "webview";
    options.bridge_script = std::move(bridge);
    options.window_icon_png = icon ? std::move(*icon) : std::string();
    options.background = std::string(context.window.background);
    options.automation = automation;
    options.web_extensions_folder = web_extensions_folder(automation);
    options.app_name = std::string(context.product_name);
    options.app_version = std::string(context.version);
    if (auto file = library::library_file_path(app))
        options.library_file = *file;

    shell::ShellHooks hooks;
    // Under WebDriver the page's Shared Library address is a test's (see the start below).
    std::optional<std::string> library_base;
    if (automation) {
        library_base = online::library_api_base_from_environment();
        if (!library_base)
            return Error{"MIRROWVALE_LIBRARY_API_BASE must be an https origin"};
        options.test_server_trust = test_server_trust_from_environment(*library_base);
    }
    hooks.serve = [&context, library_base](std::string_view path) -> Result<shell::ShellAsset> {
        auto asset = TRY(config::serve_asset(context.assets, path));
        if (library_base && path == online::kServiceAddressesAsset)
            asset.bytes = online::with_library_api_base(asset.bytes, *library_base);
        return shell::ShellAsset{std::move(asset.bytes), std::string(asset.media_type)};
    };
    hooks.bridge.invoke = [&app](std::string command, json::Value args, shell::CallAnswer answer) {
        auto resolver =
            std::make_shared<Resolver>([answer = std::move(answer)](Outcome outcome, std::string text) {
                answer(outcome == Outcome::Resolved, std::move(text));
            });
        dispatch_page_call(Call{std::move(command), std::move(args), &app, std::move(resolver)});
    };
    hooks.bridge.reads_own_text = [](std::string_view command) {
        return reads_own_text(app_command_table(), command);
    };
    hooks.bridge.invoke_text = [&app](std::string command, shell::ArgumentsText args,
                                      shell::CallAnswer answer) {
        auto resolver =
            std::make_shared<Resolver>([answer = std::move(answer)](Outcome outcome, std::string text) {
                answer(outcome == Outcome::Resolved, std::move(text));
            });
        dispatch_page_call(
            Call{std::move(command), json::Value::object(), &app, std::move(resolver), std::move(args)});
    };
    hooks.bridge.open_url = platform::open_url;
    hooks.close_requested = stop_services_on_close;
    hooks.page_gone = remote::desktop_page_gone;
    hooks.page_ready = remote::desktop_page_ready;

    auto window = TRY(shell::WebViewShell::create(std::move(options), std::move(hooks)));
    // Remote Access keeps a copy of the handle, which may send an event after the window has
    // gone: the window's emitter then does nothing.
    app.emit = window->emitter();
    auto second_starts = listen_for_second_starts(window->presenter());
    auto ran = window->run();
    // A second start that comes now, with the window gone, is told that the app is running.
    if (second_starts)
        second_starts->stop();
    // Queued and running commands use the handle, so it stays until the runtime has finished
    // them. One that does not end in time is cut off by ending the process here, before
    // anything they use goes away.
    if (!runtime().shut_down_within(kCommandsWait)) {
        std::fprintf(stderr,
                     "Mirrowvale ended while commands were still running %lld s after its window closed.\n",
                     static_cast<long long>(kCommandsWait.count()));
        if (!ran)
            std::fprintf(stderr, "error while running Mirrowvale: %s\n", ran.error().message.c_str());
        std::_Exit(ran ? 0 : 101);
    }
    return ran;
}

} // namespace

void stop_services_on_close() {
    // No program may start once closing has begun, so none can be left behind.
    platform::stop_starting_children();
    // The close waits for the blocking pool, where a generation may follow its job for
    // minutes, so Image Studio stops waiting first; its own ComfyUI is stopped below.
    studio::cancel_image_studio_waits();
    // Remote Access, then the engine, then Image Studio are stopped here, in that order,
    // each whatever the one before it reported; their errors are dropped. Remote Access
    // only closes its listener: a phone request still waiting for the page is not waited
    // for, and ends with the process. The window has waited for the library's saves before
    // this runs.
    //
    // Phone requests the page had taken on will never be answered now; their phones hear so
    // while the server can still tell them.
    remote::desktop_page_gone();
    (void)remote::stop_remote_access();
    (void)chat::stop_local_chat_model();
    (void)studio::stop_image_studio_runtime();
}

int run(int argc, char** argv) {
    // Each phone connection to Remote Access holds a descriptor; the server sizes its table
    // from the limit when it starts (phone_limits.h).
    platform::raise_descriptor_limit();
    // A second start on the same data folder hands over to the running app and ends here,
    // before anything could read or write the library. The lock is held until the process ends.
    auto instance = claim_single_instance();
    if (!instance) {
        std::fprintf(stderr, "error while running Mirrowvale: %s\n", instance.error().message.c_str());
        return 101;
    }
    if (!*instance)
        return 0;
    auto context = build_context_on_thread();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().message.c_str());
        return 101;
    }
    const bool automation = has_argument(argc, argv, "--automation");
    // Only a run under WebDriver lets a test move Remote Access to loopback, a free port
    // and short waits, and the online services to stand-ins or a closed port, so a window
    // test never reaches the vendor; a normal start keeps the app's own settings whatever
    // the environment holds.
    if (automation) {
        remote::set_remote_settings(remote::remote_settings_from_environment(remote::RemoteSettings{}));
        online::set_online_settings(
            online::online_settings_from_environment(online::built_in_online_settings()));
    }
    auto ran = run_window(*context, automation);
    if (!ran) {
        std::fprintf(stderr, "error while running Mirrowvale: %s\n", ran.error().message.c_str());
        return 101;
    }
    return 0;
}

} // namespace mirrowvale::app
