#include "app/single_instance.h"

#include "config/app_data_folder.h"
#include "platform/message_dialog.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace mirrowvale::app {

namespace {

using namespace std::chrono_literals;

// A running app listens once its window exists; a second start that comes while the first
// is still opening its window waits this long for it.
constexpr auto kPresentPatience = 3000ms;

// The folder the library, the lock and the present channel belong to.
Result<std::filesystem::path> data_folder() {
    auto folder = config::app_data_folder();
    if (!folder)
        return Error{"Mirrowvale could not find its app-data folder: " + folder.error().message};
    return folder;
}

Result<platform::PresentListener> open_listener(std::function<void()> present) {
    auto folder = TRY(data_folder());
    return platform::PresentListener::start(folder, std::move(present));
}

} // namespace

Result<std::optional<platform::InstanceLock>> claim_single_instance() {
    auto folder = TRY(data_folder());
    auto lock = platform::InstanceLock::take(folder);
    if (!lock)
        return Error{"Mirrowvale could not make sure that it runs only once: " + lock.error().message};
    if (*lock)
        return std::move(*lock);
    if (platform::ask_to_present(folder, kPresentPatience)) {
        std::fputs("Mirrowvale is already running; its window was brought to the front.\n", stderr);
        return std::optional<platform::InstanceLock>();
    }
    std::fputs("Mirrowvale is already running.\n", stderr);
    platform::show_message_dialog("Mirrowvale", "Mirrowvale is already running.");
    return std::optional<platform::InstanceLock>();
}

std::optional<platform::PresentListener> listen_for_second_starts(std::function<void()> present) {
    auto listener = open_listener(std::move(present));
    if (!listener) {
        std::fprintf(stderr, "Mirrowvale could not listen for a second start of itself: %s\n",
                     listener.error().message.c_str());
        return std::nullopt;
    }
    return std::move(*listener);
}

} // namespace mirrowvale::app
