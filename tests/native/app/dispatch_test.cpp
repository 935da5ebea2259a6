/*
 * Checks how a named command travels from a dispatched call to its answer: the table lookup, the
 * thread the body runs on, the decoding of arguments and the JSON text sent back. A helper turns
 * the answer into a future that also carries the id of the answering thread, which tests compare
 * with their own. Later tests send the application's real command table through that helper,
 * against a temporary folder, a loopback server and a fresh library. In several tests a latch or
 * gate holds a body at a chosen point, so the order of events does not hang on timing. The remote
 * settings and the gate pointer are shared by the whole process and must be set before the call
 * that uses them.
 */
#include "app/arguments.h"
#include "app/dispatch.h"
#include "json/page_reader.h"
#include "platform/folder_picker.h"
#include "remote/remote_server.h"
#include "support/library_fixture.h"
#include "support/library_snapshots.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>

using namespace mirrowvale;
using namespace mirrowvale::app;
using namespace std::chrono_literals;

namespace {

// A call keeps a pointer to its app handle, and a pool thread may read it after dispatch has
// returned. The static gives calls without a handle of their own an address that stays valid that
// long.
const platform::AppHandle& plain_app() {
    static const platform::AppHandle app;
    return app;
}

// The thread is the one that ran the resolver's callback, which is how tests tell a command
// answered in place from one answered by a pool.
struct Answer {
    Outcome outcome;
    std::string json_text;
    std::thread::id thread;
};

// Dispatches one call and hands back its answer through a future.
struct Dispatched {
    // An unrecognised name gets no answer, so tests check this flag before they wait on the
    // future.
    bool recognised;
    std::future<Answer> answer;
};

Dispatched dispatch(const CommandTable& table, Runtime& runtime, std::string name,
                    json::Value args = json::Value::object(), const platform::AppHandle& app = plain_app()) {
    // Shared between this function and the callback, because a pool thread may answer long after
    // this function has returned and its locals are gone.
    auto promise = std::make_shared<std::promise<Answer>>();
    Call call;
    call.name = std::move(name);
    call.args = std::move(args);
    call.app = &app;
    call.resolver = std::make_shared<Resolver>([promise](Outcome outcome, std::string text) {
        // A promise accepts one value and throws on a second, so this relies on the resolver
        // calling back at most once. The thread id is read inside the callback, so it belongs to
        // whoever answers, not to the caller of dispatch.
        promise->set_value({outcome, std::move(text), std::this_thread::get_id()});
    });
    auto future = promise->get_future();
    bool recognised = dispatch_command(table, std::move(call), runtime);
    return {recognised, std::move(future)};
}

// The body holds its own copy of the text, so it can run later on another thread. The text is sent
// back as a JSON string: done arrives as "done" with its quotes.
CommandBody answer_thread_kind(std::string text) {
    return [text](json::Value&, const platform::AppHandle&) -> Result<Reply> { return text_reply(text); };
}

// Names must match exactly. The tries are one letter too long, two with other capitals, one letter
// too short, and empty. The call is built by hand here because a counter can show that no answer
// came, which a future cannot show without a wait.
TEST(Dispatch, unknown_and_wrong_case_names_are_not_recognised) {
    Runtime runtime(2, 2);
    int runs = 0;
    const CommandTable table{{"load_app_data", Execution::WindowThread,
                              [&](json::Value&, const platform::AppHandle&) -> Result<Reply> {
                                  ++runs;
                                  return null_reply();
                              },
                              "x"}};
    for (const char* name : {"load_app_datax", "Load_app_data", "LOAD_APP_DATA", "load_app_dat", ""}) {
        SCOPED_TRACE(name);
        int answers = 0;
        Call call;
        call.name = name;
        call.resolver = std::make_shared<Resolver>([&](Outcome, std::string) { ++answers; });
        EXPECT_FALSE(dispatch_command(table, std::move(call), runtime));
        EXPECT_EQ(answers, 0);
    }
    EXPECT_EQ(runs, 0);
    // The message repeats the name as the caller spelled it, capitals included.
    EXPECT_EQ(not_found_message("Load_app_data"), "Command Load_app_data not found");
}

TEST(Dispatch, window_thread_command_answers_before_dispatch_returns) {
    Runtime runtime(2, 2);
    const CommandTable table{{"now", Execution::WindowThread, answer_thread_kind("done"), "x"}};
    auto call = dispatch(table, runtime, "now");
    ASSERT_TRUE(call.recognised);
    // A wait of zero reads the future's state without giving another thread time to finish, so
    // ready here means the answer was set during dispatch.
    ASSERT_EQ(call.answer.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    auto answer = call.answer.get();
    EXPECT_EQ(answer.json_text, "\"done\"");
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
}

TEST(Dispatch, task_and_blocking_job_run_off_the_calling_thread_after_dispatch_returns) {
    for (auto execution : {Execution::Task, Execution::BlockingJob}) {
        SCOPED_TRACE(execution == Execution::Task ? "task" : "blocking job");
        Runtime runtime(2, 2);
        // A latch cannot be reset, so each kind of execution gets a new one.
        std::latch dispatched(1);
        const CommandTable table{{"later", execution,
                                  [&](json::Value&, const platform::AppHandle&) -> Result<Reply> {
                                      // The latch is counted down after dispatch returns. A body
                                      // run inside dispatch would therefore wait here for good, so
                                      // getting past this point proves that dispatch did not wait
                                      // for the body.
                                      dispatched.wait();
                                      return null_reply();
                                  },
                                  "x"}};
        auto call = dispatch(table, runtime, "later");
        ASSERT_TRUE(call.recognised);
        dispatched.count_down();
        auto answer = call.answer.get();
        EXPECT_EQ(answer.outcome, Outcome::Resolved);
        EXPECT_EQ(answer.json_text, "null");
        EXPECT_NE(answer.thread, std::this_thread::get_id());
    }
}

TEST(Dispatch, blocking_jobs_do_not_hold_the_workers) {
    // One worker is the point of the test: if the slow job held it, nothing would be left to run
    // the quick task.
    Runtime runtime(1, 2);
    std::latch release(1);
    const CommandTable table{
        {"slow", Execution::BlockingJob,
         [&](json::Value&, const platform::AppHandle&) -> Result<Reply> {
             release.wait();
             return null_reply();
         },
         "x"},
        {"quick", Execution::Task, answer_thread_kind("quick"), "x"},
    };
    auto slow = dispatch(table, runtime, "slow");
    auto quick = dispatch(table, runtime, "quick");
    // This must come before the latch is released. The slow job is still blocked at this point, so
    // the quick answer can arrive only if the worker is free.
    EXPECT_EQ(quick.answer.get().json_text, "\"quick\"");
    release.count_down();
    EXPECT_EQ(slow.answer.get().outcome, Outcome::Resolved);
}

// A blocking job reaches the blocking pool through a worker, which may only get to it while
// the runtime is shutting down (a library save asked for as the window closes): it still runs.
TEST(Runtime, a_blocking_job_handed_over_while_shutting_down_still_runs) {
    Runtime runtime(1, 2);
    const CommandTable table{
        {"busy", Execution::Task,
         [](json::Value&, const platform::AppHandle&) -> Result<Reply> {
             // Keeps the single worker occupied long enough for the save to be queued behind it
             // and for the shutdown to begin before the worker gets to the save.
             std::this_thread::sleep_for(100ms);
             return null_reply();
         },
         "x"},
        {"save", Execution::BlockingJob, answer_thread_kind("saved"), "x"},
    };
    auto busy = dispatch(table, runtime, "busy");
    auto save = dispatch(table, runtime, "save");
    runtime.shut_down();
    // The wait of zero shows that the save had answered by the time the shutdown returned, rather
    // than some time afterwards.
    ASSERT_EQ(save.answer.wait_for(0ms), std::future_status::ready);
    EXPECT_EQ(save.answer.get().json_text, "\"saved\"");
    EXPECT_EQ(busy.answer.get().outcome, Outcome::Resolved);
}

TEST(Runtime, a_shutdown_with_a_limit_says_whether_the_work_ended_within_it) {
    for (const bool outlasts : {false, true}) {
        SCOPED_TRACE(outlasts ? "a job outlasts the limit" : "the jobs end in time");
        Runtime runtime(1, 1);
        std::latch release(1);
        // Atomic because in the outlasting case the test reads it while the job's thread is still
        // alive and has yet to write it.
        std::atomic<bool> ran{false};
        runtime.spawn_blocking([&] {
            if (outlasts)
                release.wait();
            ran = true;
        });
        // The job that ends at once gets a generous 10 seconds, so a slow machine does not fail
        // it, and the result is true. The job that waits on the latch cannot end within 100 ms, so
        // the result is false and ran is still false.
        EXPECT_EQ(runtime.shut_down_within(outlasts ? 100ms : 10s), !outlasts);
        EXPECT_EQ(ran.load(), !outlasts);
        // Lets the held job finish, without which the runtime could not go. When the job has
        // already ended nobody waits on the latch, and the count down changes nothing.
        release.count_down();
        // The runtime goes only once the job it left running has ended.
    }
}

// A returned error is sent as it stands, and the command's last field plays no part. A thrown
// exception is reported as that field, a colon and the exception's own text, so an exception
// saying boom ends the message with ": boom". This holds on the window thread as well as in a
// blocking job, so an exception does not escape from dispatch.
TEST(Dispatch, failures_and_exceptions_reject_with_one_message) {
    Runtime runtime(2, 2);
    const CommandTable table{
        {"fails", Execution::WindowThread,
         [](json::Value&, const platform::AppHandle&) -> Result<Reply> {
             return Error{"Image Studio is not running yet."};
         },
         "x"},
        {"throws", Execution::BlockingJob,
         [](json::Value&, const platform::AppHandle&) -> Result<Reply> {
             throw std::runtime_error("task panicked");
         },
         "Mirrowvale could not start Image Studio"},
        {"throws_here", Execution::WindowThread,
         [](json::Value&, const platform::AppHandle&) -> Result<Reply> { throw std::runtime_error("boom"); },
         "Mirrowvale could not save its library"},
    };
    struct Case {
        const char* name;
        const char* expected;
    };
    for (const auto& c : {Case{"fails", "\"Image Studio is not running yet.\""},
                          Case{"throws", "\"Mirrowvale could not start Image Studio: task panicked\""},
                          Case{"throws_here", "\"Mirrowvale could not save its library: boom\""}}) {
        SCOPED_TRACE(c.name);
        auto answer = dispatch(table, runtime, c.name).answer.get();
        EXPECT_EQ(answer.outcome, Outcome::Rejected);
        EXPECT_EQ(answer.json_text, c.expected);
    }
}

TEST(AppCommandTable, library_commands_run_as_blocking_jobs) {
    const auto& table = app_command_table();
    for (std::string_view name : {"load_app_data", "save_app_data"}) {
        SCOPED_TRACE(name);
        auto found = std::find_if(table.begin(), table.end(),
                                  [&](const Command& command) { return command.name == name; });
        // Stops the test before the next line would dereference the end iterator.
        ASSERT_NE(found, table.end());
        EXPECT_EQ(found->execution, Execution::BlockingJob);
    }
}

TEST(AppCommandTable, export_commands_are_found_and_decode_their_arguments_on_the_blocking_pool) {
    mirrowvale::testing::TempFolder folder;
    const auto picker = folder.path() / "picker";
    // The script prints the folder with a space on either side and a newline after it, while the
    // expected answer is the bare path, so the command has to trim what the picker prints.
    mirrowvale::testing::write_file(picker, "#!/bin/sh\necho ' /srv/exports '\n");
    // The picker is run as a program, so the file needs its execute permission.
    std::filesystem::permissions(picker, std::filesystem::perms::owner_all);
    mirrowvale::testing::ScopedEnv stand_in(platform::kFolderPickerOverride, picker.string());
    const std::string exports = folder.path().string();

    struct Case {
        const char* name;
        const char* command;
        json::Value args;
        Outcome outcome;
        std::string expected;
    };
    // The file name is a JSON value rather than a string so that a case can pass a number. Absent
    // contents leave the key out altogether, which gives the missing key error; a null would be a
    // value of the wrong type instead.
    auto write_args = [&](json::Value file_name, std::optional<std::string> contents) {
        auto args = json::Value::object();
        args["exportFolder"] = exports;
        args["fileName"] = std::move(file_name);
        if (contents)
            args["contents"] = *contents;
        return args;
    };
    // Argument errors carry the "invalid args" prefix with the key and command, while a refusal by
    // the body, as for the name with "../", is the bare message. In the caf case the byte C3 opens
    // a two-byte UTF-8 character but a dot follows, so the reply holds the replacement character
    // EF BF BD in its place and stays valid text.
    const std::vector<Case> cases = {
        {"written", "write_export_file", write_args("Ava.json", "{}"), Outcome::Resolved,
         "\"" + exports + "/Ava.json\""},
        {"invalid_utf8_in_the_replied_path_replaced", "write_export_file", write_args("caf\xC3.json", "x"),
         Outcome::Resolved, "\"" + exports + "/caf\xEF\xBF\xBD.json\""},
        {"traversal_refused_by_the_body", "write_export_file", write_args("../Ava.json", "{}"),
         Outcome::Rejected, "\"Mirrowvale could not prepare a safe export filename.\""},
        {"missing_contents", "write_export_file", write_args("Bo.json", std::nullopt), Outcome::Rejected,
         "\"invalid args `contents` for command `write_export_file`: command write_export_file missing "
         "required key contents\""},
        {"name_of_the_wrong_type", "write_export_file", write_args(1, "{}"), Outcome::Rejected,
         "\"invalid args `fileName` for command `write_export_file`: invalid type: integer `1`, expected a "
         "string\""},
        {"chosen_folder", "choose_export_folder", json::Value::object(), Outcome::Resolved,
         "\"/srv/exports\""},
        {"page_arguments_ignored", "choose_export_folder", json::Value::parse(R"({"exportFolder": "/etc"})"),
         Outcome::Resolved, "\"/srv/exports\""},
    };
    Runtime runtime(1, 1);
    // A copy, because the arguments are moved into the call further down and the list itself is
    // const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const auto& table = app_command_table();
        auto found = std::find_if(table.begin(), table.end(),
                                  [&](const Command& command) { return command.name == c.command; });
        ASSERT_NE(found, table.end());
        EXPECT_EQ(found->execution, Execution::BlockingJob);
        auto call = dispatch(table, runtime, c.command, std::move(c.args));
        ASSERT_TRUE(call.recognised);
        ASSERT_EQ(call.answer.wait_for(60s), std::future_status::ready);
        auto answer = call.answer.get();
        EXPECT_EQ(answer.outcome, c.outcome);
        EXPECT_EQ(answer.json_text, c.expected);
        EXPECT_NE(answer.thread, std::this_thread::get_id());
    }
    // Looks at the disk as well as the answers: the first case wrote its contents here, and the
    // refused cases left nothing that changes them.
    EXPECT_EQ(mirrowvale::testing::read_file(folder.path() / "Ava.json"), "{}");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Bo.json")) << "a call with a missing argument ran";
}

TEST(AppCommandTable, remote_access_commands_run_where_they_should_and_read_their_arguments) {
    // Loopback and any free port: the test never opens the LAN port.
    remote::RemoteSettings settings;
    settings.bind_address = "127.0.0.1";
    settings.port = 0;
    settings.find_lan_address = [] { return std::string("127.0.0.1"); };
    remote::set_remote_settings(settings);

    struct Case {
        const char* name;
        const char* command;
        Execution execution;
        json::Value args;
        Outcome outcome;
        std::string expected; // a prefix for the running status, whose token and port change
    };
    const std::string off = R"({"running":false,"url":"","pairingUrl":"","pairingToken":"","paired":false})";
    // The order matters, because the cases share one server: those that expect it off come before
    // start, and the last two check that stop returns the status to its first form. Unknown
    // request ids resolve with null rather than fail. A request may also be an array read by
    // position, so three elements are accepted and one is refused for its length.
    const std::vector<Case> cases = {
        {"status_while_off", "remote_access_status", Execution::WindowThread, json::Value::object(),
         Outcome::Resolved, off},
        {"qr_while_off", "remote_access_qr_svg", Execution::WindowThread, json::Value::object(), Outcome::Rejected,
         "\"Start Remote Access before generating a pairing QR code.\""},
        {"revoke_while_off", "remote_access_revoke_device", Execution::WindowThread, json::Value::object(),
         Outcome::Resolved, "null"},
        {"approval_nobody_waits_for", "remote_access_approve_pairing", Execution::WindowThread,
         json::Value::parse(R"({"requestId": "pair-unknown", "approved": true})"), Outcome::Resolved, "null"},
        {"approval_without_its_answer", "remote_access_approve_pairing", Execution::WindowThread,
         json::Value::parse(R"({"requestId": "pair-unknown"})"), Outcome::Rejected,
         "\"invalid args `approved` for command `remote_access_approve_pairing`: command "
         "remote_access_approve_pairing missing required key approved\""},
        {"chat_completion_nobody_waits_for", "remote_access_complete_chat", Execution::WindowThread,
         json::Value::parse(R"({"request": {"requestId": "chat-unknown", "ok": true, "content": "Hi"}})"),
         Outcome::Resolved, "null"},
        {"chat_completion_without_ok", "remote_access_complete_chat", Execution::WindowThread,
         json::Value::parse(R"({"request": {"requestId": "chat-unknown"}})"), Outcome::Rejected,
         "\"invalid args `request` for command `remote_access_complete_chat`: missing field `ok`\""},
        {"change_completion_in_array_form", "remote_access_complete_mutation", Execution::WindowThread,
         json::Value::parse(R"({"request": ["mutation-unknown", false, null]})"), Outcome::Resolved, "null"},
        {"change_completion_array_too_short", "remote_access_complete_mutation", Execution::WindowThread,
         json::Value::parse(R"({"request": ["mutation-unknown"]})"), Outcome::Rejected,
         "\"invalid args `request` for command `remote_access_complete_mutation`: invalid length 1, expected "
         "struct RemoteCompleteMutationRequest with 3 elements\""},
        {"start", "start_remote_access", Execution::Task, json::Value::object(), Outcome::Resolved,
         R"({"running":true,"url":"http://127.0.0.1:)"},
        {"stop", "stop_remote_access", Execution::WindowThread, json::Value::object(), Outcome::Resolved, "null"},
        {"status_after_stop", "remote_access_status", Execution::WindowThread, json::Value::object(),
         Outcome::Resolved, off},
    };
    Runtime runtime(1, 1);
    const auto& table = app_command_table();
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        auto found = std::find_if(table.begin(), table.end(),
                                  [&](const Command& command) { return command.name == c.command; });
        ASSERT_NE(found, table.end());
        EXPECT_EQ(found->execution, c.execution);
        auto call = dispatch(table, runtime, c.command, std::move(c.args));
        ASSERT_TRUE(call.recognised);
        ASSERT_EQ(call.answer.wait_for(30s), std::future_status::ready);
        auto answer = call.answer.get();
        EXPECT_EQ(answer.outcome, c.outcome) << answer.json_text;
        EXPECT_TRUE(answer.json_text.starts_with(c.expected)) << answer.json_text;
        // Compares two truths, so it checks both ways: a window thread command must answer on this
        // thread, and a task must answer on another.
        EXPECT_EQ(answer.thread == std::this_thread::get_id(), c.execution == Execution::WindowThread);
    }
    (void)remote::stop_remote_access();
    // Default settings replace the loopback ones, so that later tests in the same process do not
    // inherit them.
    remote::set_remote_settings({});
}

// Holds whoever waits on it until the test opens it; opening twice is harmless.
class Gate {
  public:
    void wait() {
        std::unique_lock lock(m_lock);
        // The flag is tested under the lock, so a thread that arrives after the gate was opened
        // passes at once, and a spurious wake-up goes back to waiting.
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open() {
        {
            std::lock_guard lock(m_lock);
            // Set under the lock so that it cannot fall between a waiter's test of the flag and
            // its going to sleep, which would lose the notification.
            m_open = true;
        }
        m_changed.notify_all();
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Globals, because the clock is handed over as a plain function that takes no arguments and can
// capture nothing. Both must be set before a save can ask for the time. The pointer does not own
// the gate.
Gate* g_copy_gate = nullptr;
std::thread::id g_dispatching_thread;

// The first save of a run asks this clock for the time before it writes anything. A save
// that runs on the dispatching thread itself is not held, so that the test fails there
// instead of waiting for a gate that only that thread could open.
std::chrono::system_clock::time_point clock_behind_gate() {
    if (std::this_thread::get_id() != g_dispatching_thread)
        g_copy_gate->wait();
    return std::chrono::system_clock::now();
}

// Opens the gate when the test ends, also after a failed assertion, so the held save can
// finish and the runtime can stop.
struct OpenOnExit {
    Gate& gate;
    ~OpenOnExit() { gate.open(); }
};

// The real library commands, dispatched as the window dispatches them, on a fresh library folder.
class LibraryCommands : public mirrowvale::testing::LibraryStore {};

TEST_F(LibraryCommands, dispatched_save_returns_before_the_save_is_done_and_answers_from_the_pool) {
    const auto before = mirrowvale::testing::make_snapshot(1, 2, 1024);
    const auto after = mirrowvale::testing::make_snapshot(2, 2, 1024);
    // Puts a known library on disk first, so that the test can later tell an untouched file from a
    // rewritten one.
    ASSERT_TRUE(library::save_app_data(app, before));
    const std::string old_text = mirrowvale::testing::read_file(file);

    // Declared before the runtime, so it is destroyed after it and a save still held in the pool
    // never waits on a dead gate.
    Gate gate;
    g_copy_gate = &gate;
    g_dispatching_thread = std::this_thread::get_id();
    // The direct save above was already the first of its run. Starting a new run makes the
    // dispatched save a first one again, so that it asks the clock and is held at the gate.
    library::begin_run_for_testing(&clock_behind_gate);
    Runtime runtime(1, 1);
    // Declared after the runtime, so it is destroyed first. On an early exit the gate opens before
    // the runtime's destructor has to wait for the held save.
    OpenOnExit release{gate};

    auto args = json::Value::object();
    args["data"] = json::Value::parse(library::format_library_file(after));
    auto save = dispatch(app_command_table(), runtime, "save_app_data", std::move(args), app);
    ASSERT_TRUE(save.recognised);
    EXPECT_NE(save.answer.wait_for(0ms), std::future_status::ready);
    // Compares inside EXPECT_TRUE so that a failure prints the short message and not two whole
    // library files.
    EXPECT_TRUE(mirrowvale::testing::read_file(file) == old_text)
        << "the library changed before the save was let go";

    gate.open();
    // A bound on the wait, not on the save: a save that never answers fails here.
    ASSERT_EQ(save.answer.wait_for(60s), std::future_status::ready);
    auto saved = save.answer.get();
    EXPECT_EQ(saved.outcome, Outcome::Resolved) << saved.json_text;
    EXPECT_EQ(saved.json_text, "null");
    EXPECT_NE(saved.thread, std::this_thread::get_id());

    auto load = dispatch(app_command_table(), runtime, "load_app_data", json::Value::object(), app);
    ASSERT_TRUE(load.recognised);
    ASSERT_EQ(load.answer.wait_for(60s), std::future_status::ready);
    auto loaded = load.answer.get();
    EXPECT_EQ(loaded.outcome, Outcome::Resolved);
    // Both sides are parsed before they are compared, so differences in spacing do not count.
    EXPECT_EQ(json::Value::parse(loaded.json_text),
              json::Value::parse(library::format_load_result(library::LibraryLoadResult{true, after})));
    EXPECT_NE(loaded.thread, std::this_thread::get_id());
}

// Does the work of the dispatch helper for a call that carries its arguments as raw text, leaving
// the values an empty object. It waits for the answer before returning, so the caller's text and
// handle outlive the job.
Answer dispatch_save_text(Runtime& runtime, const std::string& text, const platform::AppHandle& app) {
    auto promise = std::make_shared<std::promise<Answer>>();
    Call call{"save_app_data", json::Value::object(), &app,
              std::make_shared<Resolver>([promise](Outcome outcome, std::string answer) {
                  promise->set_value({outcome, std::move(answer), std::this_thread::get_id()});
              }),
              shell::ArgumentsText{nullptr, text, 0}};
    auto answer = promise->get_future();
    // EXPECT is used because the ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(dispatch_command(app_command_table(), std::move(call), runtime));
    EXPECT_EQ(answer.wait_for(60s), std::future_status::ready);
    return answer.get();
}

// A save that hands over its arguments' text ends exactly as the same save read into values
// by the bridge: the same answer and the same file, whichever way the store took.
TEST_F(LibraryCommands, save_from_its_text_answers_and_writes_as_a_save_of_values) {
    // Beyond one ordinary save, the texts try half of a surrogate pair, a repeated key, an object
    // where the first case has a list, data that is a number, a missing data key and JSON that
    // breaks off. No outcome is written down here: the route through values supplies the expected
    // one.
    const std::string cases[] = {
        R"({"data":{"characters":[{"name":"Ava","b":[1,2.5,-3]}],"profile":{"id":"p"}}})",
        R"({"data":{"personas":["cut \ud83d here"]}})",
        R"({"data":{"profile":{"a":1,"a":2}}})",
        R"({"data":{"characters":{"name":"Ava"}}})",
        R"({"data":7})",
        R"({"other":{}})",
        R"({"data":{"characters":[)",
    };
    Runtime runtime(1, 1);
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        Answer expected;
        std::optional<std::string> expected_file;
        // Both routes start from a new run and no library file, otherwise the first save's file or
        // state could colour the second. Removing a file that is not there is not an error.
        library::begin_run_for_testing();
        std::filesystem::remove(file);
        if (auto values = json::read_page_json(text, shell::kArgumentsNesting)) {
            auto save = dispatch(app_command_table(), runtime, "save_app_data", std::move(*values), app);
            ASSERT_EQ(save.answer.wait_for(60s), std::future_status::ready);
            expected = save.answer.get();
            if (std::filesystem::exists(file))
                expected_file = mirrowvale::testing::read_file(file);
        } else {
            // Text that cannot be read yields no values to dispatch, so the expected rejection is
            // made directly. Going through a resolver gives the message the same JSON form as a
            // real answer. The thread is left empty because it is not compared.
            Resolver([&](Outcome outcome, std::string answer) { expected = {outcome, std::move(answer), {}}; })
                .reject(shell::unreadable_call_message("save_app_data", values.error().message));
        }

        library::begin_run_for_testing();
        std::filesystem::remove(file);
        auto answer = dispatch_save_text(runtime, text, app);
        EXPECT_EQ(answer.outcome, expected.outcome);
        EXPECT_EQ(answer.json_text, expected.json_text);
        // A refused save must leave no file either, so an expected file that is absent is checked
        // just as one that is present.
        if (expected_file)
            EXPECT_EQ(mirrowvale::testing::read_file(file), *expected_file);
        else
            EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// The first answer wins and returns true. Later ones return false without reaching the callback,
// whether they resolve or reject.
TEST(Resolver, answers_only_once) {
    int answers = 0;
    Resolver resolver([&](Outcome, std::string) { ++answers; });
    EXPECT_TRUE(resolver.resolve("1"));
    EXPECT_FALSE(resolver.reject("late"));
    EXPECT_FALSE(resolver.resolve("2"));
    EXPECT_EQ(answers, 1);
}

TEST(Arguments, are_read_in_order_and_the_first_failure_names_its_key) {
    struct Case {
        const char* name;
        const char* args;
        std::string expected;
    };
    // In the second case contents is wrong too, but fileName is asked for first and so is the one
    // named. An array has no keys, so it fails as a missing first key and not as a wrong type. The
    // extra appHandle is ignored.
    const Case cases[] = {
        {"all_present", R"({"exportFolder": "/tmp", "fileName": "a.json", "contents": "{}", "appHandle": 1})",
         "/tmp|a.json|{}"},
        {"second_missing", R"({"exportFolder": "/tmp", "contents": 5})",
         "invalid args `fileName` for command `write_export_file`: command write_export_file missing "
         "required key fileName"},
        {"first_wrong_type", R"({"exportFolder": null, "fileName": 1})",
         "invalid args `exportFolder` for command `write_export_file`: invalid type: null, expected a "
         "string"},
        {"not_an_object", R"([1, 2, 3])",
         "invalid args `exportFolder` for command `write_export_file`: command write_export_file missing "
         "required key exportFolder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = json::Value::parse(c.args);
        Arguments arguments("write_export_file", args);
        std::string seen;
        for (const char* key : {"exportFolder", "fileName", "contents"}) {
            auto text = arguments.text(key);
            if (!text) {
                seen = text.error().message;
                break;
            }
            // Joins the values read so far: "/tmp", then "/tmp|a.json", then "/tmp|a.json|{}". On
            // a failure the error message replaces this partial text and the loop ends.
            seen += (seen.empty() ? "" : "|") + *text;
        }
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(Arguments, flag_given_as_text_is_refused_after_earlier_keys_were_read) {
    auto args = json::Value::parse(R"({"requestId": "pair-1", "approved": "true"})");
    Arguments arguments("remote_access_approve_pairing", args);
    auto request_id = arguments.text("requestId");
    ASSERT_TRUE(request_id);
    EXPECT_EQ(*request_id, "pair-1");
    // The text "true" is not converted to a boolean. The error quotes the value it found, which
    // shows that it was a string.
    auto approved = arguments.flag("approved");
    ASSERT_FALSE(approved);
    EXPECT_EQ(approved.error().message,
              "invalid args `approved` for command `remote_access_approve_pairing`: "
              "invalid type: string \"true\", expected a boolean");
}

} // namespace
