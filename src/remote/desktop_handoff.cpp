#include "remote/desktop_handoff.h"

#include <exception>

namespace mirrowvale::remote {

// An emitter that throws must not end the phone's request without an answer: the request
// reports that it could not reach the desktop, and the waiter takes its entry out again.
bool raise_desktop_event(const platform::AppHandle& app, std::string_view event, std::string payload) {
    if (!app.emit)
        return false;
    try {
        app.emit(std::string(event), std::move(payload));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace mirrowvale::remote
