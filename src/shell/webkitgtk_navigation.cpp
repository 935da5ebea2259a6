// Where the window may go. It stays on the app's own page: web and mail links go to the
// system's default handler, the page's own downloads (blob: and data: addresses of the
// page with a download name) are saved by webkitgtk_downloads.cpp, and anything else (a
// dropped file, a script's jump elsewhere) is refused.

#include "platform/opener.h"
#include "shell/page_scripts.h"
#include "shell/webkitgtk_backend.h"

#include <cstdio>
#include <string>

namespace mirrowvale::shell {

namespace {

// When the system cannot open a web or mail link the user clicked, the page tells the
// user where it leads, so the address can be typed into a browser by hand. Any other
// address (a dropped file's) is only refused.
void open_externally(WebViewShell::Backend* backend, const char* uri) {
    if (!uri)
        return;
    auto opened = backend->hooks.bridge.open_url(uri);
    if (opened)
        return;
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    if (platform::check_openable_url(uri))
        backend->evaluate(could_not_open_script(uri));
}

const char* request_uri(WebKitPolicyDecision* decision) {
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
    auto* backend = static_cast<WebViewShell::Backend*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // A page-made address that WebKit did not turn into a download (a script jumping to
        // a blob) would replace the app's page: it is stopped here, before it shows.
        auto* response =
            webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        const char* uri = webkit_uri_response_get_uri(response);
        if (backend->is_app_uri(uri))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const char* uri = request_uri(decision);
    const std::string_view address(uri ? uri : "");
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (backend->is_app_uri(uri) || address == "about:blank" || is_page_download(address))) {
        // A link to a page-made address with a download name becomes a download of WebKit's
        // own; any other navigation to one ends at its response (above).
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // A link with a target is the page asking for a web page of its own, as window.open
    // is (below): only the app's scripts run in it, and the bug-report link asks after an
    // awaited call, when the click no longer counts as one. A jump of the page itself
    // elsewhere goes out only when the user clicked.
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        webkit_navigation_action_is_user_gesture(action))
        open_externally(backend, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// window.open asks for a view of its own rather than for a policy decision. There is no
// second window: the address goes to the system's browser like a link with a target.
GtkWidget* create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    open_externally(static_cast<WebViewShell::Backend*>(data),
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

} // namespace

void watch_navigation(WebViewShell::Backend* backend) {
    // WebKit's popup blocker would drop a window.open that no click started before the
    // policy above could hand it to the system's browser.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(backend->view),
                                                                  TRUE);
    g_signal_connect(backend->view, "decide-policy", G_CALLBACK(decide_policy), backend);
    g_signal_connect(backend->view, "create", G_CALLBACK(create_view), backend);
}

} // namespace mirrowvale::shell
