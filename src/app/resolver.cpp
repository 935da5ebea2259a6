/*
 * Turns a command's result or failure message into JSON text and passes the first answer to the
 * host's callback.
 */
#include "app/resolver.h"

#include "json/writer.h"

namespace mirrowvale::app {

bool Resolver::resolve(std::string json_text) {
    return settle(Outcome::Resolved, std::move(json_text));
}

bool Resolver::reject(std::string_view message) {
    std::string text;
    json::write_string(text, message);
    return settle(Outcome::Rejected, std::move(text));
}

bool Resolver::settle(Outcome outcome, std::string json_text) {
    // exchange returns the old value, so of two racing threads only one gets past.
    if (m_answered.exchange(true))
        return false;
    m_answer(outcome, std::move(json_text));
    return true;
}

} // namespace mirrowvale::app
