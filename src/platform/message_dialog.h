#pragma once

// A short message for the user outside any window of the app: a small dialog of the
// system's own with one button to close it. The calling thread is held until it has closed.

#include <string_view>

namespace mirrowvale::platform {

// Shows the message under the title; without a display to show it on, nothing happens.
void show_message_dialog(std::string_view title, std::string_view message);

} // namespace mirrowvale::platform
