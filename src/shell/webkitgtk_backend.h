#pragma once

// The WebKitGTK backend's own state and the pieces of it that live in files of their
// own: the page's navigation, its downloads, its file choosers, its dialogs, its context
// menu and the library channel. Only the backend's .cpp files include this header.

#include "shell/page_events.h"
#include "shell/webview_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace mirrowvale::shell {

struct WebViewShell::Backend {
    ShellOptions options;
    ShellHooks hooks;
    std::optional<PageBridge> bridge;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    PageEventQueue events;
    bool closing = false;
    // The web process extension said that the page got the library channel; the window
    // has said that the page has to do without it.
    bool channel_open = false;
    bool channel_closed_said = false;

    std::string origin_prefix() const { return std::string(kAppOrigin) + "/"; }
    bool is_app_uri(const char* uri) const {
        return uri && std::string_view(uri).starts_with(origin_prefix());
    }
    void evaluate(const std::string& script) {
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    void begin_close();
};

// Runs a task on the window thread (the GTK main loop), from any thread.
void post_to_window(std::function<void()> task);

// Each connects its signal handlers to the backend's view or context once, at creation.
void watch_navigation(WebViewShell::Backend* backend);      // webkitgtk_navigation.cpp
void watch_downloads(WebViewShell::Backend* backend);       // webkitgtk_downloads.cpp
void watch_file_choosers(WebViewShell::Backend* backend);   // webkitgtk_file_chooser.cpp
void watch_script_dialogs(WebViewShell::Backend* backend);  // webkitgtk_script_dialogs.cpp
void watch_context_menu(WebViewShell::Backend* backend);    // webkitgtk_context_menu.cpp
void watch_library_channel(WebViewShell::Backend* backend); // webkitgtk_library_channel.cpp

// The library channel (webkitgtk_library_channel.cpp): the extension is set up on the
// context before its first view; once the page's bridge is ready, the window says if the
// page came without the channel.
void open_library_channel(WebViewShell::Backend* backend);
void library_channel_page_ready(WebViewShell::Backend* backend);

} // namespace mirrowvale::shell
