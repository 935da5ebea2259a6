#include "app/arguments.h"
#include "app/dispatch.h"

#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace mirrowvale;
using namespace mirrowvale::app;

namespace {

struct Answer {
    Outcome outcome;
    std::string json_text;
    std::thread::id thread;
};

// Dispatches one call and hands back its answer through a future.
struct Dispatched {
    bool recognised;
    std::future<Answer> answer;
};

Dispatched dispatch(const CommandTable& table, Runtime& runtime, std::string name,
                    json::Value args = json::Value::object()) {
    static const platform::AppHandle app;
    auto promise = std::make_shared<std::promise<Answer>>();
    Call call;
    call.name = std::move(name);
    call.args = std::move(args);
    call.app = &app;
    call.resolver = std::make_shared<Resolver>([promise](Outcome outcome, std::string text) {
        promise->set_value({outcome, std::move(text), std::this_thread::get_id()});
    });
    auto future = promise->get_future();
    bool recognised = dispatch_command(table, std::move(call), runtime);
    return {recognised, std::move(future)};
}

CommandBody answer_thread_kind(std::string text) {
    return [text](json::Value&, const platform::AppHandle&) -> Result<Reply> { return text_reply(text); };
}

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
    EXPECT_EQ(not_found_message("Load_app_data"), "Command Load_app_data not found");
}

TEST(Dispatch, window_thread_command_answers_before_dispatch_returns) {
    Runtime runtime(2, 2);
    const CommandTable table{{"now", Execution::WindowThread, answer_thread_kind("done"), "x"}};
    auto call = dispatch(table, runtime, "now");
    ASSERT_TRUE(call.recognised);
    ASSERT_EQ(call.answer.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    auto answer = call.answer.get();
    EXPECT_EQ(answer.json_text, "\"done\"");
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
}

TEST(Dispatch, task_and_blocking_job_run_off_the_calling_thread_after_dispatch_returns) {
    for (auto execution : {Execution::Task, Execution::BlockingJob}) {
        SCOPED_TRACE(execution == Execution::Task ? "task" : "blocking job");
        Runtime runtime(2, 2);
        std::latch dispatched(1);
        const CommandTable table{{"later", execution,
                                  [&](json::Value&, const platform::AppHandle&) -> Result<Reply> {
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
    EXPECT_EQ(quick.answer.get().json_text, "\"quick\"");
    release.count_down();
    EXPECT_EQ(slow.answer.get().outcome, Outcome::Resolved);
}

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
    auto approved = arguments.flag("approved");
    ASSERT_FALSE(approved);
    EXPECT_EQ(approved.error().message,
              "invalid args `approved` for command `remote_access_approve_pairing`: "
              "invalid type: string \"true\", expected a boolean");
}

} // namespace
