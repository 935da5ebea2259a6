#include "platform/default_handler.h"

#include "platform/descriptor_limit.h"

#include <chrono>
#include <future>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace mirrowvale::platform {

namespace {

// GIO's launch usually returns within milliseconds, once the handler is started. It can
// also wait with no bound of its own: on the session bus, which it asks to announce the
// launch or to start an application that D-Bus activates; on the desktop portal, inside a
// sandbox; and, when no application takes the scheme, on reading the address itself to
// learn its type. The window thread calls the opener, so it waits this long at most.
constexpr std::chrono::seconds kLaunchAnswerLimit{3};

// With no application for the scheme GIO falls back to reading the address as a file to
// learn its type, which for a web or mail address ends in "Operation not supported"; the
// user is told what is missing instead.
std::string launch_failure_cause(const GError* error, const std::string& url) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
        return "no application is set up to open " + std::string(g_uri_peek_scheme(url.c_str())) +
               ": addresses";
    return error->message;
}

Error launch_failure(GError* error, const std::string& url) {
    Error failure{launch_failure_cause(error, url)};
    g_error_free(error);
    return failure;
}

// Runs in the handler's process between fork and exec, where only system calls are safe.
void restore_limit_in_child(gpointer) {
    restore_started_descriptor_limit();
}

// The scheme's default application, when it is a program GIO would start itself: started
// the way GIO starts it, but with the descriptor limit the app was started with, as every
// program the app starts gets it (process.h). Nothing when there is none such.
std::optional<Result<void>> launch_handler_program(const std::string& url) {
    char* scheme = g_uri_parse_scheme(url.c_str());
    GAppInfo* handler = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
    g_free(scheme);
    if (!handler)
        return std::nullopt;
    if (!G_IS_DESKTOP_APP_INFO(handler)) {
        g_object_unref(handler);
        return std::nullopt;
    }
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    // An application that D-Bus starts is not the app's child: GIO asks the bus, and the
    // setup below never runs.
    const bool launched = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(handler), &uris, nullptr, G_SPAWN_SEARCH_PATH, restore_limit_in_child, nullptr,
        nullptr, nullptr, &error);
    g_object_unref(handler);
    if (launched)
        return Result<void>();
    return Result<void>(launch_failure(error, url));
}

Result<void> launch_through_gio(const std::string& url) {
    if (auto launched = launch_handler_program(url))
        return *launched;
    // No program of the scheme's own: GIO finds the handler another way (by the address's
    // type, or through the desktop portal inside a sandbox), or says why there is none.
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return {};
    return launch_failure(error, url);
}

} // namespace

Result<void> launch_with_default_handler(const std::string& url) {
    // The launch has a thread of its own that outlives a wait given up, so the system may
    // still open the address after the caller was told it could not.
    auto outcome = std::make_shared<std::promise<Result<void>>>();
    auto answer = outcome->get_future();
    try {
        std::thread([url, outcome] { outcome->set_value(launch_through_gio(url)); }).detach();
    } catch (const std::system_error& failure) {
        return Error{failure.what()};
    }
    if (answer.wait_for(kLaunchAnswerLimit) != std::future_status::ready)
        return Error{"the system's opener did not answer within " +
                     std::to_string(kLaunchAnswerLimit.count()) + " seconds"};
    return answer.get();
}

} // namespace mirrowvale::platform
