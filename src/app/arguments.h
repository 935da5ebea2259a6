#pragma once

// Reads one command's arguments out of the page's arguments object. Every argument is
// required; a failure names the key and the command:
// "invalid args `data` for command `save_app_data`: command save_app_data missing required key data".

#include "platform/result.h"
#include "json/value.h"

#include <string>
#include <string_view>

namespace mirrowvale::app {

class Arguments {
  public:
    Arguments(std::string_view command, json::Value& args) : m_command(command), m_args(args) {}

    Result<std::string> text(std::string_view key);
    Result<bool> flag(std::string_view key);

    // Decodes a record with `decode(json::Value&&)`, which may move out of the argument.
    template <typename Decode>
    auto record(std::string_view key, Decode decode) -> decltype(decode(std::declval<json::Value&&>())) {
        auto value = TRY(find(key));
        auto decoded = decode(std::move(*value));
        if (!decoded)
            return invalid(key, decoded.error());
        return decoded;
    }

  private:
    Result<json::Value*> find(std::string_view key);
    Error invalid(std::string_view key, const Error& cause) const;

    std::string_view m_command;
    json::Value& m_args;
};

} // namespace mirrowvale::app
