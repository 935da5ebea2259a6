#pragma once

// The commands the page can call, by name, with how each one runs.

#include "platform/app_handle.h"
#include "platform/result.h"
#include "shell/bridge_protocol.h"
#include "json/value.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirrowvale::app {

enum class Execution {
    WindowThread, // runs and answers before the dispatcher returns
    Task,         // runs on a worker of the runtime
    BlockingJob,  // runs on the runtime's blocking pool
};

// JSON text of a command's result.
struct Reply {
    std::string json;
};
Reply null_reply();
Reply text_reply(std::string_view text);

// Reads the command's arguments out of the arguments object and runs its body.
using CommandBody = std::function<Result<Reply>(json::Value& args, const platform::AppHandle& app)>;

// Reads the command's arguments from their JSON text where a road kept it (a library save in
// shared memory), for a command whose arguments can be too large to read into values first.
using TextBody =
    std::function<Result<Reply>(const shell::ArgumentsText& args, const platform::AppHandle& app)>;

struct Command {
    std::string_view name;
    Execution execution;
    CommandBody run;
    // The sentence a call is rejected with when its body ends abnormally (an exception),
    // followed by ": " and the exception's text.
    std::string_view failure_sentence;
    // Set for a command that reads its arguments' text itself where a road hands it over.
    TextBody run_text = nullptr;
};

using CommandTable = std::vector<Command>;

// Whether the command of that name reads its arguments' text itself (Command::run_text).
bool reads_own_text(const CommandTable& table, std::string_view name);

// Every command whose body exists.
const CommandTable& app_command_table();

} // namespace mirrowvale::app
