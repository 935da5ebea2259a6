/*
 * Looks up an argument by key and hands it to a JSON reader through the header's record(), so
 * lookup and decoding failures come back in the same wrapped form.
 */
#include "app/arguments.h"

#include "json/record_reader.h"

namespace mirrowvale::app {

Error Arguments::invalid(std::string_view key, const Error& cause) const {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(m_command) +
                 "`: " + cause.message};
}

// The pointer leads into the caller's arguments object, not a copy, so record() can move the value
// out.
Result<json::Value*> Arguments::find(std::string_view key) {
    if (m_args.is_object()) {
        auto member = m_args.find(key);
        if (member != m_args.end())
            return &*member;
    }
    // Arguments that are not an object, such as an array, also end here as a missing key.
    return invalid(key,
                   Error{"command " + std::string(m_command) + " missing required key " + std::string(key)});
}

Result<std::string> Arguments::text(std::string_view key) {
    return record(key, [](json::Value&& value) { return json::read_text(value); });
}

Result<bool> Arguments::flag(std::string_view key) {
    return record(key, [](json::Value&& value) { return json::read_flag(value); });
}

} // namespace mirrowvale::app
