// The page bridge's protocol: which messages of the page reach the hooks, what goes back,
// and that nothing a command, an event or the page sends can become script.

#include "shell/bridge_protocol.h"

#include "platform/opener.h"
#include "json/writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

using namespace mirrowvale;
using namespace mirrowvale::shell;

namespace {

// The line the bridge logs for a message of its page that carries no call id.
const std::string kNoCallId =
    "Mirrowvale's page bridge received a message without a call id, so it could not answer it.";

// The test's invoke hook answers every call at once with what reached it, so each case
// shows the command and arguments the hook saw; the opener only checks the address; the
// log is kept in `logged` when it is given.
BridgeHooks echoing_hooks(std::vector<std::string>* logged = nullptr) {
    BridgeHooks hooks;
    hooks.log = [logged](std::string_view line) {
        if (logged)
            logged->emplace_back(line);
    };
    hooks.invoke = [](std::string command, json::Value args, CallAnswer answer) {
        answer(true,
               json::write_compact(json::Value{{"args", std::move(args)}, {"cmd", std::move(command)}}));
    };
    hooks.open_url = platform::check_openable_url;
    return hooks;
}

PageBridge make_bridge(BridgeHooks hooks) {
    auto bridge = PageBridge::create(std::move(hooks));
    EXPECT_TRUE(bridge) << bridge.error().message;
    return std::move(*bridge);
}

// The message with "TOKEN" replaced by the bridge's token.
std::string with_token(std::string text, const std::string& token) {
    for (auto at = text.find("TOKEN"); at != std::string::npos; at = text.find("TOKEN", at + token.size()))
        text.replace(at, 5, token);
    return text;
}

struct Received {
    Receipt receipt;
    std::vector<std::string> answers; // as answer_record() writes them
};

Received receive(const PageBridge& bridge, const std::string& text) {
    Received received;
    received.receipt =
        bridge.receive(text, [&](BridgeAnswer answer) { received.answers.push_back(answer_record(answer)); });
    return received;
}

// Sends one message (with "TOKEN" standing for this run's token) to a fresh bridge whose
// hooks echo every call, and checks its receipt, its answer and what it logged.
void expect_received(const std::string& message, Receipt receipt, const std::optional<std::string>& answer,
                     const std::optional<std::string>& log) {
    std::vector<std::string> logged;
    const PageBridge bridge = make_bridge(echoing_hooks(&logged));
    auto received = receive(bridge, with_token(message, bridge.token()));
    EXPECT_EQ(received.receipt, receipt);
    if (answer)
        EXPECT_EQ(received.answers, std::vector<std::string>{*answer});
    else
        EXPECT_TRUE(received.answers.empty()) << received.answers.front();
    if (log)
        EXPECT_EQ(logged, std::vector<std::string>{*log});
    else
        EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST(BridgeProtocol, messages_reach_the_hooks_only_with_this_runs_token_and_an_id) {
    struct Case {
        const char* name;
        std::string message;
        Receipt receipt;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {"invoke",
         R"({"token":"TOKEN","kind":"invoke","id":1,"cmd":"load_app_data","args":{"b":[1],"a":null}})",
         Receipt::Answering,
         R"({"id":1,"resolved":true,"value":{"args":{"a":null,"b":[1]},"cmd":"load_app_data"}})"},
        {"invoke_without_args_gets_an_empty_object", R"({"token":"TOKEN","kind":"invoke","id":2,"cmd":"x"})",
         Receipt::Answering, R"({"id":2,"resolved":true,"value":{"args":{},"cmd":"x"}})"},
        {"largest_id", R"({"token":"TOKEN","kind":"invoke","id":18446744073709551615,"cmd":"x","args":1})",
         Receipt::Answering, R"({"id":18446744073709551615,"resolved":true,"value":{"args":1,"cmd":"x"}})"},
        {"open_web_address", R"({"token":"TOKEN","kind":"open-url","id":3,"url":"https://example.com/help"})",
         Receipt::Answering, R"({"id":3,"resolved":true,"value":null})"},
        {"open_local_file", R"({"token":"TOKEN","kind":"open-url","id":4,"url":"file:///etc/passwd"})",
         Receipt::Answering,
         R"({"id":4,"resolved":false,"value":"Mirrowvale could not open file:///etc/passwd: only mailto:, tel:, http: and https: addresses can be opened."})"},
        {"ready", R"({"token":"TOKEN","kind":"ready"})", Receipt::Ready, std::nullopt},
        {"ready_with_an_id", R"({"token":"TOKEN","kind":"ready","id":5})", Receipt::Ready, std::nullopt},

        {"unknown_kind", R"({"token":"TOKEN","kind":"x","id":6})", Receipt::Answering,
         R"({"id":6,"resolved":false,"value":"Mirrowvale's page bridge does not know the message kind \"x\"."})"},
        {"kind_of_the_wrong_case", R"({"token":"TOKEN","kind":"Invoke","id":7,"cmd":"x"})",
         Receipt::Answering,
         R"({"id":7,"resolved":false,"value":"Mirrowvale's page bridge does not know the message kind \"Invoke\"."})"},
        {"kind_not_text", R"({"token":"TOKEN","kind":{"a":1},"id":8})", Receipt::Answering,
         R"({"id":8,"resolved":false,"value":"Mirrowvale's page bridge does not know the message kind {\"a\":1}."})"},
        {"no_kind", R"({"token":"TOKEN","id":9})", Receipt::Answering,
         R"({"id":9,"resolved":false,"value":"Mirrowvale's page bridge received a message without a kind."})"},
        {"invoke_without_cmd", R"({"token":"TOKEN","kind":"invoke","id":10,"args":{}})", Receipt::Answering,
         R"({"id":10,"resolved":false,"value":"Mirrowvale's page bridge received a call without a command name."})"},
        {"invoke_with_cmd_not_text", R"({"token":"TOKEN","kind":"invoke","id":11,"cmd":["load_app_data"]})",
         Receipt::Answering,
         R"({"id":11,"resolved":false,"value":"Mirrowvale's page bridge received a call without a command name."})"},
        {"open_url_not_text", R"({"token":"TOKEN","kind":"open-url","id":12,"url":{"href":"https://a.b"}})",
         Receipt::Answering,
         R"({"id":12,"resolved":false,"value":"Mirrowvale's page bridge received an address to open that is not text."})"},
        {"script_in_cmd", R"({"token":"TOKEN","kind":"invoke","id":13,"cmd":"\");alert(1);//</script>"})",
         Receipt::Answering,
         R"({"id":13,"resolved":true,"value":{"args":{},"cmd":"\");alert(1);//</script>"}})"},
        {"script_in_kind", R"({"token":"TOKEN","kind":"');alert(1);('","id":14})", Receipt::Answering,
         R"({"id":14,"resolved":false,"value":"Mirrowvale's page bridge does not know the message kind \"');alert(1);('\"."})"},
        {"lone_surrogate_in_cmd", R"({"token":"TOKEN","kind":"invoke","id":15,"cmd":"a\ud83d"})",
         Receipt::Answering,
         "{\"id\":15,\"resolved\":true,\"value\":{\"args\":{},\"cmd\":\"a\xEF\xBF\xBD\"}}"},

        {"wrong_token", R"({"token":"0123456789abcdef0123456789abcdef","kind":"invoke","id":20,"cmd":"x"})",
         Receipt::Ignored, std::nullopt},
        {"token_with_more_after_it", R"({"token":"TOKEN0","kind":"invoke","id":21,"cmd":"x"})",
         Receipt::Ignored, std::nullopt},
        {"empty_token", R"({"token":"","kind":"invoke","id":22,"cmd":"x"})", Receipt::Ignored, std::nullopt},
        {"no_token", R"({"kind":"invoke","id":23,"cmd":"x"})", Receipt::Ignored, std::nullopt},
        {"token_not_text", R"({"token":["TOKEN"],"kind":"invoke","id":24,"cmd":"x"})", Receipt::Ignored,
         std::nullopt},
        {"ready_with_wrong_token", R"({"token":"nope","kind":"ready"})", Receipt::Ignored, std::nullopt},
        {"no_id", R"({"token":"TOKEN","kind":"invoke","cmd":"x"})", Receipt::Unanswerable, std::nullopt},
        {"id_as_text", R"({"token":"TOKEN","kind":"invoke","id":"1","cmd":"x"})", Receipt::Unanswerable,
         std::nullopt},
        {"id_negative", R"({"token":"TOKEN","kind":"invoke","id":-1,"cmd":"x"})", Receipt::Unanswerable,
         std::nullopt},
        {"id_fraction", R"({"token":"TOKEN","kind":"invoke","id":1.5,"cmd":"x"})", Receipt::Unanswerable,
         std::nullopt},
        {"id_too_large", R"({"token":"TOKEN","kind":"invoke","id":18446744073709551616,"cmd":"x"})",
         Receipt::Unanswerable, std::nullopt},
        {"unknown_kind_without_id", R"({"token":"TOKEN","kind":"x"})", Receipt::Unanswerable, std::nullopt},
        {"empty", "", Receipt::Ignored, std::nullopt},
        {"array", R"(["TOKEN","invoke",1,"x"])", Receipt::Ignored, std::nullopt},
        {"text", R"("TOKEN")", Receipt::Ignored, std::nullopt},
        {"null", "null", Receipt::Ignored, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_received(c.message, c.receipt, c.answer,
                        c.receipt == Receipt::Unanswerable ? std::optional<std::string>(kNoCallId) : std::nullopt);
    }
}

std::string nested_arrays(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Calls whose message the reader refuses (arguments nested past its limit, broken text,
// numbers out of range) are answered all the same whenever their id can be found, with the
// reader's message; only a message without a findable id goes unanswered, and is logged.
// The page's own bridge writes token, kind, id and cmd before the arguments; a few cases
// put them elsewhere, which the bridge reads as well.
TEST(BridgeProtocol, every_call_is_answered_even_when_its_message_cannot_be_read) {
    struct Case {
        const char* name;
        std::string message;
        Receipt receipt;
        std::optional<std::string> answer;
        std::optional<std::string> logged;
    };
    const std::string save =
        R"({"token":"TOKEN","kind":"invoke","id":1,"cmd":"save_app_data","args":{"data":)";
    const std::string unread = R"({"id":1,"resolved":false,"value":"Mirrowvale could not read the call )";
    const Case cases[] = {
        {"argument_nested_to_the_readers_limit_reaches_the_command", save + nested_arrays(128) + "}}",
         Receipt::Answering,
         R"({"id":1,"resolved":true,"value":{"args":{"data":)" + nested_arrays(128) +
             R"(},"cmd":"save_app_data"}})",
         std::nullopt},
        {"argument_nested_one_past_the_limit", save + nested_arrays(129) + "}}", Receipt::Answering,
         unread + R"(save_app_data from its page: recursion limit exceeded at line 1 column 233"})",
         std::nullopt},
        {"argument_nested_a_hundred_thousand_deep", save + nested_arrays(100000) + "}}", Receipt::Answering,
         unread + R"(save_app_data from its page: recursion limit exceeded at line 1 column 233"})",
         std::nullopt},
        {"arguments_cut_short", save + R"({"characters":[{"name":"A","tags":[)", Receipt::Answering,
         unread + R"(save_app_data from its page: EOF while parsing a value at line 1 column 139"})",
         std::nullopt},
        {"broken_array_in_the_arguments", save + "[1,}}}", Receipt::Answering,
         unread + R"(save_app_data from its page: expected value at line 1 column 108"})", std::nullopt},
        {"number_out_of_range_in_the_arguments", save + R"({"x":1e400}}})", Receipt::Answering,
         unread + R"(save_app_data from its page: number out of range at line 1 column 114"})", std::nullopt},
        {"invalid_utf8_in_the_arguments", save + "\"a\xC3(\"}}", Receipt::Answering,
         unread + R"(save_app_data from its page: invalid UTF-8 in a string at line 1 column 108"})",
         std::nullopt},
        {"trailing_text_after_the_message", R"({"token":"TOKEN","kind":"invoke","id":2,"cmd":"x"} x)",
         Receipt::Answering,
         R"({"id":2,"resolved":false,"value":"Mirrowvale could not read the call x from its page: trailing characters at line 1 column 79"})",
         std::nullopt},
        {"token_and_id_after_the_deep_arguments",
         R"({"kind":"invoke","args":{"data":)" + nested_arrays(200) +
             R"(},"id":3,"cmd":"save_app_data","token":"TOKEN"})",
         Receipt::Answering,
         R"({"id":3,"resolved":false,"value":"Mirrowvale could not read the call save_app_data from its page: recursion limit exceeded at line 1 column 161"})",
         std::nullopt},
        {"brackets_and_quotes_inside_strings_are_stepped_over",
         R"({"token":"TOKEN","kind":"invoke","args":{"a":"}]\"{[","b":)" + nested_arrays(129) +
             R"(},"id":4,"cmd":"x"})",
         Receipt::Answering,
         R"({"id":4,"resolved":false,"value":"Mirrowvale could not read the call x from its page: recursion limit exceeded at line 1 column 214"})",
         std::nullopt},
        {"unreadable_call_without_a_command_name",
         R"({"token":"TOKEN","kind":"invoke","id":5,"args":)" + nested_arrays(140) + "}", Receipt::Answering,
         R"({"id":5,"resolved":false,"value":"Mirrowvale could not read a call from its page: recursion limit exceeded at line 1 column 204"})",
         std::nullopt},
        {"unreadable_address_to_open",
         "{\"token\":\"TOKEN\",\"kind\":\"open-url\",\"id\":6,\"url\":\"a\x01\"}", Receipt::Answering,
         R"({"id":6,"resolved":false,"value":"Mirrowvale could not read a call from its page: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 78"})",
         std::nullopt},
        {"cut_short_before_the_id", R"({"token":"TOKEN","kind":"invoke","i)", Receipt::Unanswerable,
         std::nullopt,
         "Mirrowvale's page bridge could not read a message of its page, nor find its call id to answer "
         "it: EOF while parsing a string at line 1 column 62"},
        {"unreadable_with_an_id_that_is_not_a_number",
         R"({"token":"TOKEN","kind":"invoke","id":"7","args":)" + nested_arrays(130) + "}",
         Receipt::Unanswerable, std::nullopt,
         "Mirrowvale's page bridge could not read a message of its page, nor find its call id to answer "
         "it: recursion limit exceeded at line 1 column 206"},
        {"unreadable_with_the_id_given_last_as_a_nested_value",
         R"({"token":"TOKEN","kind":"invoke","id":8,"args":)" + nested_arrays(130) + R"(,"id":[8]})",
         Receipt::Unanswerable, std::nullopt,
         "Mirrowvale's page bridge could not read a message of its page, nor find its call id to answer "
         "it: recursion limit exceeded at line 1 column 204"},
        {"unreadable_ready", R"({"token":"TOKEN","kind":"ready","x":)" + nested_arrays(131) + "}",
         Receipt::Ready, std::nullopt, std::nullopt},
        {"unreadable_with_another_token",
         R"({"token":"0123456789abcdef0123456789abcdef","kind":"invoke","id":9,"cmd":"x","args":[1,})",
         Receipt::Ignored, std::nullopt, std::nullopt},
        {"unreadable_without_a_token", R"({"kind":"invoke","id":10,"cmd":"x","args":[1,})", Receipt::Ignored,
         std::nullopt, std::nullopt},
        {"unreadable_and_not_an_object", R"(["TOKEN","invoke",11,"x",[1,])", Receipt::Ignored, std::nullopt,
         std::nullopt},
        {"not_json_at_all", "TOKEN", Receipt::Ignored, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_received(c.message, c.receipt, c.answer, c.logged);
    }
}

TEST(BridgeProtocol, ignored_messages_never_reach_the_hooks) {
    int calls = 0;
    BridgeHooks hooks;
    hooks.invoke = [&calls](std::string, json::Value, CallAnswer) { ++calls; };
    hooks.open_url = [&calls](std::string_view) -> Result<void> {
        ++calls;
        return {};
    };
    hooks.log = [](std::string_view) {};
    const PageBridge bridge = make_bridge(std::move(hooks));
    for (const char* message :
         {R"({"token":"nope","kind":"invoke","id":1,"cmd":"x"})",
          R"({"token":"nope","kind":"open-url","id":2,"url":"https://a.b"})",
          R"({"kind":"invoke","id":3,"cmd":"x"})", R"({"token":"TOKEN","kind":"invoke","cmd":"x"})",
          R"({"token":"TOKEN","kind":"open-url","url":"https://a.b"})",
          R"({"token":"nope","kind":"invoke","id":4,"cmd":"x","args":{"a":[1,}})",
          R"({"token":"TOKEN","kind":"invoke","cmd":"x","args":{"a":[1,}})"}) {
        SCOPED_TRACE(message);
        EXPECT_NE(receive(bridge, with_token(message, bridge.token())).receipt, Receipt::Answering);
    }
    EXPECT_EQ(calls, 0);
}

TEST(BridgeProtocol, an_answer_given_later_on_another_thread_reaches_the_sink_once) {
    CallAnswer kept;
    BridgeHooks hooks = echoing_hooks();
    hooks.invoke = [&kept](std::string, json::Value, CallAnswer answer) { kept = std::move(answer); };
    const PageBridge bridge = make_bridge(std::move(hooks));

    std::vector<BridgeAnswer> answers;
    auto receipt = bridge.receive(
        with_token(R"({"token":"TOKEN","kind":"invoke","id":41,"cmd":"slow"})", bridge.token()),
        [&answers](BridgeAnswer answer) { answers.push_back(std::move(answer)); });
    EXPECT_EQ(receipt, Receipt::Answering);
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(kept);
    std::thread worker([&kept] { kept(false, R"("It took too long.")"); });
    worker.join();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answer_record(answers[0]), R"({"id":41,"resolved":false,"value":"It took too long."})");
}

TEST(BridgeProtocol, every_run_draws_its_own_token) {
    const PageBridge first = make_bridge(echoing_hooks());
    const PageBridge second = make_bridge(echoing_hooks());
    EXPECT_EQ(first.token().size(), 32u);
    EXPECT_EQ(first.token().find_first_not_of("0123456789ABCDEF"), std::string::npos) << first.token();
    EXPECT_NE(first.token(), second.token());
    EXPECT_EQ(first.install_script(BridgeTransport::ScriptMessages),
              "__mirrowvaleBridgeKit.install(__mirrowvaleBridgeKit.webkitTransport(\"" + first.token() +
                  "\"));\n");
    EXPECT_EQ(first.install_script(BridgeTransport::Http),
              "__mirrowvaleBridgeKit.install(__mirrowvaleBridgeKit.httpTransport(\"" + first.token() +
                  "\"));\n");
}

// The arguments of a settle or deliver script, read back as one JSON array. JSON is a
// subset of JavaScript, so when the text between the parentheses is a JSON array of
// literals, the script calls the receiver with those values and runs nothing else.
json::Value arguments_of(const std::string& script, std::string_view receiver) {
    const std::string prefix =
        "window.__mirrowvaleReceive && window.__mirrowvaleReceive." + std::string(receiver) + "(";
    EXPECT_TRUE(script.starts_with(prefix)) << script;
    EXPECT_TRUE(script.ends_with(");")) << script;
    if (!script.starts_with(prefix) || !script.ends_with(");"))
        return nullptr;
    const std::string inside = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    return json::Value::parse("[" + inside + "]", nullptr, false);
}

TEST(BridgeProtocol, names_and_values_reach_the_page_as_json_strings_never_as_code) {
    struct Case {
        const char* name;
        std::string event;
        std::string json_text;
    };
    const Case cases[] = {
        {"plain", "remote-pair-request", R"({"requestId":"pair-1"})"},
        {"quote_in_the_name", "a\");alert(1);(\"", "null"},
        {"markup_in_the_value", "x</script><script>alert(1)</script>",
         R"({"html":"</script><img src=x onerror=alert(1)>"})"},
        {"value_that_is_script", "x", "alert(document.cookie)"},
        {"value_that_ends_the_call", "x", "1);alert(1);("},
        {"line_breaks", "line\nbreak\r\u2028\u2029", "\"\\n\u2028\""},
        {"backslashes", "\\\"\\", "\"\\\\\""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(arguments_of(deliver_script(c.event, c.json_text), "deliver"),
                  (json::Value{c.event, c.json_text}));
        EXPECT_EQ(arguments_of(settle_script(BridgeAnswer{7, false, c.json_text}), "settle"),
                  (json::Value{7, false, c.json_text}));
    }
    EXPECT_EQ(settle_script(BridgeAnswer{42, true, R"({"a":"b"})"}),
              R"(window.__mirrowvaleReceive && window.__mirrowvaleReceive.settle(42,true,"{\"a\":\"b\"}");)");
    EXPECT_EQ(deliver_script("chat-progress", "[1]"),
              R"(window.__mirrowvaleReceive && window.__mirrowvaleReceive.deliver("chat-progress","[1]");)");
}

} // namespace
