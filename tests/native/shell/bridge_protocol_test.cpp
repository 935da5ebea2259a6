// The page bridge's protocol: which requests of the page reach the hooks, what goes back,
// and that nothing a command, an event or the page sends can become script.

#include "shell/bridge_protocol.h"

#include "shell/bridge_fixture.h"
#include "json/writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

using namespace mirrowvale;
using namespace mirrowvale::shell;

namespace {

using mirrowvale::testing::act_on;
using mirrowvale::testing::echoing_hooks;
using mirrowvale::testing::kOrigin;
using mirrowvale::testing::make_bridge;
using mirrowvale::testing::nested_arrays;
using mirrowvale::testing::Received;
using mirrowvale::testing::written;

// Runs both halves of the bridge in one go. It suits hooks that answer before act returns, or not
// at all: the sink act_on passes writes to a local of act_on, which is gone once that call
// returns.
Received receive(const PageBridge& bridge, const BridgeRequest& request) {
    return act_on(bridge, bridge.read(request));
}

// Posts one body with this run's token from the page's origin to a fresh bridge whose
// hooks echo every call, and checks its receipt and its answer.
void expect_received(const std::string& body, Receipt receipt, const std::optional<std::string>& answer) {
    // A new bridge draws its own token, so the token sent below has to be read from this same
    // bridge.
    const PageBridge bridge = make_bridge(echoing_hooks());
    auto received = receive(bridge, {bridge.token(), kOrigin, body});
    EXPECT_EQ(received.receipt, receipt);
    // Comparing the whole vector demands exactly one answer, so a call answered twice fails just
    // as one left unanswered does. In the other branch front() is read only after the check has
    // failed, when the vector does have an element.
    if (answer)
        EXPECT_EQ(received.answers, std::vector<std::string>{*answer});
    else
        EXPECT_TRUE(received.answers.empty()) << received.answers.front();
}

// The receipt says whether an answer follows, not whether the call succeeded: refused messages are
// Answering too, with a rejected text, and among these cases ready alone ends without an answer.
TEST(BridgeProtocol, messages_reach_the_hooks_and_every_one_is_answered) {
    struct Case {
        const char* name;
        std::string body;
        Receipt receipt;
        // No value means that nothing may be sent back, which differs from an answer of null:
        // open_web_address expects the text "resolved null".
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {"invoke", R"({"kind":"invoke","cmd":"load_app_data","args":{"b":[1],"a":null}})", Receipt::Answering,
         R"(resolved {"args":{"a":null,"b":[1]},"cmd":"load_app_data"})"},
        {"invoke_without_args_gets_an_empty_object", R"({"kind":"invoke","cmd":"x"})", Receipt::Answering,
         R"(resolved {"args":{},"cmd":"x"})"},
        {"open_web_address", R"({"kind":"open-url","url":"https://example.com/help"})", Receipt::Answering,
         "resolved null"},
        {"open_local_file", R"({"kind":"open-url","url":"file:///etc/passwd"})", Receipt::Answering,
         R"(rejected "Mirrowvale could not open file:///etc/passwd: only mailto:, tel:, http: and https: addresses can be opened.")"},
        {"ready", R"({"kind":"ready"})", Receipt::Ready, std::nullopt},

        {"unknown_kind", R"({"kind":"x"})", Receipt::Answering,
         R"(rejected "Mirrowvale's page bridge does not know the message kind \"x\".")"},
        {"kind_of_the_wrong_case", R"({"kind":"Invoke","cmd":"x"})", Receipt::Answering,
         R"(rejected "Mirrowvale's page bridge does not know the message kind \"Invoke\".")"},
        {"kind_not_text", R"({"kind":{"a":1}})", Receipt::Answering,
         R"(rejected "Mirrowvale's page bridge does not know the message kind {\"a\":1}.")"},
        {"no_kind", R"({"cmd":"x"})", Receipt::Answering,
         R"(rejected "Mirrowvale's page bridge received a message without a kind.")"},
        {"invoke_without_cmd", R"({"kind":"invoke","args":{}})", Receipt::Answering,
         R"(rejected "Mirrowvale's page bridge received a call without a command name.")"},
        {"invoke_with_cmd_not_text", R"({"kind":"invoke","cmd":["load_app_data"]})", Receipt::Answering,
         R"(rejected "Mirrowvale's page bridge received a call without a command name.")"},
        {"open_url_not_text", R"({"kind":"open-url","url":{"href":"https://a.b"}})", Receipt::Answering,
         R"(rejected "Mirrowvale's page bridge received an address to open that is not text.")"},
        {"script_in_cmd", R"({"kind":"invoke","cmd":"\");alert(1);//</script>"})", Receipt::Answering,
         R"(resolved {"args":{},"cmd":"\");alert(1);//</script>"})"},
        {"script_in_kind", R"({"kind":"');alert(1);('"})", Receipt::Answering,
         R"(rejected "Mirrowvale's page bridge does not know the message kind \"');alert(1);('\".")"},
        {"lone_surrogate_in_cmd", R"({"kind":"invoke","cmd":"a\ud83d"})", Receipt::Answering,
         "resolved {\"args\":{},\"cmd\":\"a\xEF\xBF\xBD\"}"},
        {"array", R"(["invoke","x"])", Receipt::Answering,
         R"(rejected "Mirrowvale's page bridge received a message that is not an object.")"},
        {"null", "null", Receipt::Answering,
         R"(rejected "Mirrowvale's page bridge received a message that is not an object.")"},
        {"empty", "", Receipt::Answering,
         R"(rejected "Mirrowvale could not read a call from its page: EOF while parsing a value at line 1 column 0")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_received(c.body, c.receipt, c.answer);
    }
}

// Only the page that got this run's token may call, and only from its own origin: a
// browser names the origin of every request it posts, so another page that guessed or
// stole the token is still refused.
TEST(BridgeProtocol, requests_without_this_runs_token_or_from_another_origin_never_reach_the_hooks) {
    int calls = 0;
    BridgeHooks hooks;
    // This hook drops its CallAnswer, so the check for empty answers below could not show an
    // invoke that got through. The counter can, and the open hook adds to the same one.
    hooks.invoke = [&calls](std::string, json::Value, CallAnswer) { ++calls; };
    hooks.open_url = [&calls](std::string_view) -> Result<void> {
        ++calls;
        return {};
    };
    const PageBridge bridge = make_bridge(std::move(hooks));
    const std::string token = bridge.token();
    // Keeps all 32 characters of the real token and adds one, so a comparison that stopped at the
    // token's length would accept it.
    const std::string longer = token + "0";
    // Tokens are drawn with upper-case hex digits, so lowering the letters gives a text that a
    // comparison blind to case would accept. The inner cast is there because tolower is undefined
    // for negative char values.
    const std::string lower = [&] {
        std::string text = token;
        for (auto& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }();
    struct Case {
        const char* name;
        std::string token;
        std::string origin;
    };
    // Each case spoils one half and keeps the other right, so neither the token nor the origin can
    // carry a request alone. Browsers send the text "null" as the origin of a sandboxed frame, and
    // the last case fails a comparison that looks only at the beginning.
    const Case cases[] = {
        {"no_token", "", std::string(kOrigin)},
        {"wrong_token", "0123456789abcdef0123456789abcdef", std::string(kOrigin)},
        {"token_with_more_after_it", longer, std::string(kOrigin)},
        {"token_cut_short", token.substr(0, 31), std::string(kOrigin)},
        {"token_in_other_letter_case", lower, std::string(kOrigin)},
        {"another_origin", token, "http://127.0.0.1:8080"},
        {"origin_of_a_sandboxed_frame", token, "null"},
        {"origin_that_only_starts_like_ours", token, std::string(kOrigin) + ".example"},
    };
    // The last two bodies are not valid JSON. With the right token and origin such a message is
    // answered with the reader's error, but here it must be dropped in silence like the rest, so
    // that a stranger learns nothing from it. Five bodies and eight cases make 40 requests to one
    // bridge.
    for (const char* body : {R"({"kind":"invoke","cmd":"x"})", R"({"kind":"open-url","url":"https://a.b"})",
                             R"({"kind":"ready"})", R"({"kind":"invoke","cmd":"x","args":{"a":[1,}})", "x"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + body);
            auto received = receive(bridge, {c.token, c.origin, body});
            EXPECT_EQ(received.receipt, Receipt::Ignored);
            EXPECT_TRUE(received.answers.empty());
        }
    }
    EXPECT_EQ(calls, 0);
    // These are the HTTP statuses the page's post gets back. A 204 has no body, which fits Ready,
    // the receipt that no answer follows.
    EXPECT_EQ(reply_status(Receipt::Ignored), 403);
    EXPECT_EQ(reply_status(Receipt::Ready), 204);
    EXPECT_EQ(reply_status(Receipt::Answering), 200);
}

// Calls whose message the reader refuses (arguments nested past its limit, broken text,
// numbers out of range) are answered with the reader's message, naming the call when its
// plain members can be found. The page's own bridge writes kind and cmd before the
// arguments; a few cases put them elsewhere, which the bridge reads as well.
TEST(BridgeProtocol, every_call_is_answered_even_when_its_message_cannot_be_read) {
    struct Case {
        const char* name;
        std::string body;
        // An unreadable message can still count as ready: unreadable_ready puts 131 arrays inside
        // its object, past the limit, and expects Ready with no answer.
        Receipt receipt;
        std::optional<std::string> answer;
    };
    // Leaves two objects open, so a complete message has to add its argument and "}}". The text is
    // 54 characters long, and the expected columns build on that: in "[1,}" the stray brace is the
    // fourth character after it, at column 58.
    const std::string save = R"({"kind":"invoke","cmd":"save_app_data","args":{"data":)";
    const std::string unread = R"(rejected "Mirrowvale could not read the call )";
    // The message's own objects count towards the depth. Two objects and 128 arrays make 130
    // levels, which are read; the next array is level 131, and its bracket stands at column 54 +
    // 129 = 183. A hundred thousand arrays fail at that same column, as the reader goes no deeper.
    // Where args holds the arrays directly, one object is open, so the 130th bracket fails, at 24
    // + 130 = 154.
    const Case cases[] = {
        {"argument_nested_to_the_readers_limit_reaches_the_command", save + nested_arrays(128) + "}}",
         Receipt::Answering,
         R"(resolved {"args":{"data":)" + nested_arrays(128) + R"(},"cmd":"save_app_data"})"},
        {"argument_nested_one_past_the_limit", save + nested_arrays(129) + "}}", Receipt::Answering,
         unread + R"(save_app_data from its page: recursion limit exceeded at line 1 column 183")"},
        {"argument_nested_a_hundred_thousand_deep", save + nested_arrays(100000) + "}}", Receipt::Answering,
         unread + R"(save_app_data from its page: recursion limit exceeded at line 1 column 183")"},
        {"arguments_cut_short", save + R"({"characters":[{"name":"A","tags":[)", Receipt::Answering,
         unread + R"(save_app_data from its page: EOF while parsing a value at line 1 column 89")"},
        {"broken_array_in_the_arguments", save + "[1,}}}", Receipt::Answering,
         unread + R"(save_app_data from its page: expected value at line 1 column 58")"},
        {"number_out_of_range_in_the_arguments", save + R"({"x":1e400}}})", Receipt::Answering,
         unread + R"(save_app_data from its page: number out of range at line 1 column 64")"},
        {"invalid_utf8_in_the_arguments", save + "\"a\xC3(\"}}", Receipt::Answering,
         unread + R"(save_app_data from its page: invalid UTF-8 in a string at line 1 column 58")"},
        {"trailing_text_after_the_message", R"({"kind":"invoke","cmd":"x"} x)", Receipt::Answering,
         R"(rejected "Mirrowvale could not read the call x from its page: trailing characters at line 1 column 29")"},
        {"command_after_the_deep_arguments",
         R"({"kind":"invoke","args":{"data":)" + nested_arrays(200) + R"(},"cmd":"save_app_data"})",
         Receipt::Answering,
         R"(rejected "Mirrowvale could not read the call save_app_data from its page: recursion limit exceeded at line 1 column 161")"},
        {"brackets_and_quotes_inside_strings_are_stepped_over",
         R"({"kind":"invoke","args":{"a":"}]\"{[","b":)" + nested_arrays(129) + R"(},"cmd":"x"})",
         Receipt::Answering,
         R"(rejected "Mirrowvale could not read the call x from its page: recursion limit exceeded at line 1 column 171")"},
        {"unreadable_call_without_a_command_name", R"({"kind":"invoke","args":)" + nested_arrays(140) + "}",
         Receipt::Answering,
         R"(rejected "Mirrowvale could not read a call from its page: recursion limit exceeded at line 1 column 154")"},
        {"unreadable_address_to_open", "{\"kind\":\"open-url\",\"url\":\"a\x01\"}", Receipt::Answering,
         R"(rejected "Mirrowvale could not read a call from its page: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 28")"},
        {"cut_short", R"({"kind":"invoke","c)", Receipt::Answering,
         R"(rejected "Mirrowvale could not read a call from its page: EOF while parsing a string at line 1 column 19")"},
        {"unreadable_ready", R"({"kind":"ready","x":)" + nested_arrays(131) + "}", Receipt::Ready,
         std::nullopt},
        {"not_json_at_all", "TOKEN", Receipt::Answering,
         R"(rejected "Mirrowvale could not read a call from its page: expected value at line 1 column 1")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_received(c.body, c.receipt, c.answer);
    }
}

TEST(BridgeProtocol, an_answer_given_later_on_another_thread_reaches_the_sink_once) {
    CallAnswer kept;
    BridgeHooks hooks = echoing_hooks();
    // Replaces the echoing hook with one that only stores the answer function, so the call stays
    // open after act has returned.
    hooks.invoke = [&kept](std::string, json::Value, CallAnswer answer) { kept = std::move(answer); };
    const PageBridge bridge = make_bridge(std::move(hooks));

    // The message is read on one thread and acted on on another, as the window does it.
    PageMessage message;
    std::thread reader([&] {
        message = bridge.read({bridge.token(), kOrigin, R"({"kind":"invoke","cmd":"slow"})"});
    });
    // The join puts the reader's write to message before its use below, so the message needs no
    // lock.
    reader.join();
    std::vector<BridgeAnswer> answers;
    // Calls act directly instead of through act_on, because the answer comes after act returns and
    // the sink must write to a vector that is still alive then.
    auto receipt = bridge.act(std::move(message),
                              [&answers](BridgeAnswer answer) { answers.push_back(std::move(answer)); });
    EXPECT_EQ(receipt, Receipt::Answering);
    // The receipt comes first: Answering promises an answer, and nothing may reach the sink while
    // the hook still holds the call.
    EXPECT_TRUE(answers.empty());
    // Ends the test here if the hook was not called, before the worker would use an empty answer
    // function.
    ASSERT_TRUE(kept);
    // The second argument is JSON text, so the message brings its own quotes; false turns it into
    // a rejected answer.
    std::thread worker([&kept] { kept(false, R"("It took too long.")"); });
    worker.join();
    // The vector has no lock; joining the worker first is what makes this read valid. Stopping on
    // any other size also protects the access to answers[0].
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(written(answers[0]), R"(rejected "It took too long.")");
}

TEST(BridgeProtocol, every_run_draws_its_own_token) {
    const PageBridge first = make_bridge(echoing_hooks());
    const PageBridge second = make_bridge(echoing_hooks());
    // The refusal cases above build on this shape: they cut the token to 31 of its 32 characters
    // and lower its upper-case letters.
    EXPECT_EQ(first.token().size(), 32u);
    EXPECT_EQ(first.token().find_first_not_of("0123456789ABCDEF"), std::string::npos) << first.token();
    EXPECT_NE(first.token(), second.token());
    // A token made of hex digits needs no escaping between the quotes. The whole script is
    // compared, final line break included, and the event path changes its second argument alone.
    EXPECT_EQ(first.install_script(EventPath::WindowScripts),
              "__mirrowvaleBridgeKit.install(\"" + first.token() + "\",\"window-scripts\");\n");
    EXPECT_EQ(first.install_script(EventPath::ServerSentEvents),
              "__mirrowvaleBridgeKit.install(\"" + first.token() + "\",\"server-sent-events\");\n");
}

// The arguments of a deliver script, read back as one JSON array. JSON is a subset of
// JavaScript, so when the text between the parentheses is a JSON array of literals, the
// script calls the receiver with those values and runs nothing else.
json::Value arguments_of(const std::string& script, std::string_view receiver) {
    // The first half of this text is a guard: a script that runs before the page has defined its
    // receiver does nothing instead of throwing.
    const std::string prefix =
        "window.__mirrowvaleReceive && window.__mirrowvaleReceive." + std::string(receiver) + "(";
    EXPECT_TRUE(script.starts_with(prefix)) << script;
    EXPECT_TRUE(script.ends_with(");")) << script;
    // EXPECT_TRUE lets the function run on, so this return keeps the length below from wrapping
    // around on a script that is too short. The null it gives back equals no expected array, so
    // the caller's comparison fails too.
    if (!script.starts_with(prefix) || !script.ends_with(");"))
        return nullptr;
    // The 2 is the length of the closing ");". From deliver("chat-progress","[1]"); this leaves
    // "chat-progress","[1]", which the added brackets turn into an array of two strings.
    const std::string inside = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    return json::Value::parse("[" + inside + "]", nullptr, false);
}

// The value travels as a string that holds JSON text, not as a JavaScript value, so deliver_script
// has to quote even a text that is not JSON at all, such as alert(document.cookie).
TEST(BridgeProtocol, names_and_values_reach_the_page_as_json_strings_never_as_code) {
    struct Case {
        const char* name;
        std::string event;
        std::string json_text;
    };
    // Pasted in without quoting, 1);alert(1);( would close the call and start another. A raw line
    // break may not stand inside a JSON string, and U+2028 and U+2029 ended a line in older
    // JavaScript strings too. The empty case still has to give two arguments, both "".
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
        // The extra parentheses around the expected array keep the preprocessor from taking its
        // comma as the start of another macro argument.
        EXPECT_EQ(arguments_of(deliver_script(c.event, c.json_text), "deliver"),
                  (json::Value{c.event, c.json_text}));
    }
    // Pins the exact text once, since reading the arguments back would also accept other spacing
    // or other escapes. The quotes around [1] show that the value is passed as text.
    EXPECT_EQ(deliver_script("chat-progress", "[1]"),
              R"(window.__mirrowvaleReceive && window.__mirrowvaleReceive.deliver("chat-progress","[1]");)");
}

} // namespace
