#pragma once

#include "app/command_table.h"
#include "app/resolver.h"
#include "app/runtime.h"

#include <memory>
#include <optional>
#include <string>

namespace mirrowvale::app {

// One call from the page as the host received it.
struct Call {
    std::string name;
    json::Value args = json::Value::object();
    const platform::AppHandle* app = nullptr;
    std::shared_ptr<Resolver> resolver;
    // The arguments' text instead of `args`, for a command with a text body (Command::run_text).
    std::optional<shell::ArgumentsText> text = std::nullopt;
};

// Called on the window thread. Returns false when no command has that exact name; the
// host then rejects the call with not_found_message(). A recognised call is answered
// through its resolver, now (window-thread commands) or later (tasks and blocking jobs).
bool dispatch_command(const CommandTable& table, Call call, Runtime& runtime);

std::string not_found_message(std::string_view name);

// What a host does with each page call: dispatches it through the app's command table
// and runtime, and rejects a name that no command has. Called on the window thread.
void dispatch_page_call(Call call);

} // namespace mirrowvale::app
