/*
 * Finds a page call's command by name and runs its body where its execution kind says: at once on
 * the calling thread, as a task on a worker, or as a job on the blocking pool. dispatch_page_call
 * is the outer entry and turns an unknown name into a rejection. A recognised call is answered
 * through its resolver by run_and_answer, whichever thread that runs on.
 */
#include "app/dispatch.h"

#include <exception>
#include <memory>

namespace mirrowvale::app {

namespace {

const Command* find_command(const CommandTable& table, std::string_view name) {
    for (const auto& command : table) {
        // The whole name must match; if two entries share a name, the earlier one wins.
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

// Runs the body and answers the call. Nothing thrown by a body escapes: the call is
// rejected with the command's failure sentence instead of leaving the page waiting.
void run_and_answer(const Command& command, Call& call) {
    try {
        // The text body runs only when the call carries text and the command has such a body;
        // otherwise the body gets args.
        auto result = call.text && command.run_text ? command.run_text(*call.text, *call.app)
                                                    : command.run(call.args, *call.app);
        if (result)
            call.resolver->resolve(std::move(result->json));
        else
            call.resolver->reject(result.error().message);
    } catch (const std::exception& error) {
        call.resolver->reject(std::string(command.failure_sentence) + ": " + error.what());
    } catch (...) {
        call.resolver->reject(std::string(command.failure_sentence) + ": unknown error");
    }
}

} // namespace

bool reads_own_text(const CommandTable& table, std::string_view name) {
    const Command* command = find_command(table, name);
    return command && command->run_text;
}

std::string not_found_message(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

bool dispatch_command(const CommandTable& table, Call call, Runtime& runtime) {
    const Command* command = find_command(table, call.name);
    // Nothing has been answered at this point, so the caller needs its own hold on the resolver to
    // reject the call.
    if (!command)
        return false;
    switch (command->execution) {
    case Execution::WindowThread:
        run_and_answer(*command, call);
        break;
    case Execution::Task:
        // The task outlives this function, so it shares ownership of the call. It keeps a bare
        // pointer to the command, so the table must outlive the task.
        runtime.spawn(
            [command, call = std::make_shared<Call>(std::move(call))] { run_and_answer(*command, *call); });
        break;
    case Execution::BlockingJob:
        runtime.spawn([command, &runtime, call = std::make_shared<Call>(std::move(call))] {
            runtime.spawn_blocking([command, call] { run_and_answer(*command, *call); });
        });
        break;
    }
    return true;
}

void dispatch_page_call(Call call) {
    // Copied first, because the call is moved away before the rejection needs them.
    auto resolver = call.resolver;
    auto name = call.name;
    if (!dispatch_command(app_command_table(), std::move(call), runtime()))
        resolver->reject(not_found_message(name));
}

} // namespace mirrowvale::app
