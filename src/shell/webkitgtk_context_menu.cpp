// The web view's context menu, cut to what works in a window that shows one page and
// saves only the page's own downloads: copying, editing and spelling stay; going back,
// forward or reloading the app's page, opening anything in a new window (there is none)
// and saving links, pictures or media (downloads the page did not start) go. A menu left
// with nothing in it is not shown.

#include "shell/webkitgtk_backend.h"

#include <algorithm>
#include <array>

namespace mirrowvale::shell {

namespace {

constexpr std::array kDroppedActions = {
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
};

bool is_dropped(WebKitContextMenuItem* item) {
    const auto action = webkit_context_menu_item_get_stock_action(item);
    return std::find(kDroppedActions.begin(), kDroppedActions.end(), action) != kDroppedActions.end();
}

// Separators that no longer separate anything (at either end, or two in a row) go too.
void drop_loose_separators(WebKitContextMenu* menu) {
    bool previous_was_separator = true;
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && previous_was_separator) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previous_was_separator = separator;
        ++i;
    }
    const guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0) {
        WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
        if (webkit_context_menu_item_is_separator(last))
            webkit_context_menu_remove(menu, last);
    }
}

gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        if (is_dropped(item)) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        ++i;
    }
    drop_loose_separators(menu);
    // Returning TRUE shows no menu at all.
    return webkit_context_menu_get_n_items(menu) == 0;
}

} // namespace

void watch_context_menu(WebViewShell::Backend* backend) {
    g_signal_connect(backend->view, "context-menu", G_CALLBACK(context_menu), backend);
}

} // namespace mirrowvale::shell
