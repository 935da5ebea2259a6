#include "platform/message_dialog.h"

#include <gtk/gtk.h>
#include <string>

namespace mirrowvale::platform {

void show_message_dialog(std::string_view title, std::string_view message) {
    if (!gtk_init_check(nullptr, nullptr))
        return;
    const std::string text(message);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                               "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // The display only takes the dialog down once its last requests have been sent.
    while (gtk_events_pending())
        gtk_main_iteration();
}

} // namespace mirrowvale::platform
