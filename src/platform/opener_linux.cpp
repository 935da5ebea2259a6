#include "platform/default_handler.h"

#include <chrono>
#include <future>
#include <gio/gio.h>
#include <memory>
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

Result<void> launch_through_gio(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return {};
    std::string cause = launch_failure_cause(error, url);
    g_error_free(error);
    return Error{std::move(cause)};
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
