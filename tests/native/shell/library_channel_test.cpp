// The library channel's calls, read under the page bridge's rules: only this run's token,
// only the library's two commands, and the arguments read as the bridge's address reads
// them, so the road lets a script of the page do nothing the bridge does not.

#include "shell/library_channel.h"

#include "shell/bridge_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace mirrowvale;
using namespace mirrowvale::shell;
using mirrowvale::testing::act_on;
using mirrowvale::testing::echoing_hooks;
using mirrowvale::testing::make_bridge;
using mirrowvale::testing::nested_arrays;
using mirrowvale::testing::Received;

namespace {

Received receive(const PageBridge& bridge, std::string_view token, std::string_view command,
                 const std::string& arguments_text) {
    // Reading and acting are two steps: read_channel_call judges the token, the command and the
    // arguments, and act_on carries out its decision and collects the receipt and the answers for
    // the test to compare.
    return act_on(bridge, read_channel_call(bridge, {token, command, arguments_text}));
}

TEST(LibraryChannel, the_library_calls_reach_the_hooks_and_every_other_call_is_refused) {
    struct Case {
        const char* name;
        std::string command;
        std::string arguments;
        std::string answer;
    };
    // The start of a rejection for unreadable arguments; a case adds the reader's reason and
    // position. The text is a JSON string, so the closing quote comes with the case.
    const std::string unread =
        R"(rejected "Mirrowvale could not read the call save_app_data from its page: )";
    // The columns count bytes from 1. {"data": takes 8, so the 129th opening bracket stands at
    // column 8 + 129 = 137. The cut-off text is 23 bytes long and ends at column 23. In the
    // invalid UTF-8 case the byte C3 at column 11 needs a continuation byte, and the parenthesis
    // at column 12 is none.
    const Case cases[] = {
        {"load", "load_app_data", "{}", R"(resolved {"args":{},"cmd":"load_app_data"})"},
        {"save", "save_app_data", R"({"data":{"characters":[{"name":"Ava"}]}})",
         R"(resolved {"args":{"data":{"characters":[{"name":"Ava"}]}},"cmd":"save_app_data"})"},
        {"argument_nested_to_the_readers_limit", "save_app_data", R"({"data":)" + nested_arrays(128) + "}",
         R"(resolved {"args":{"data":)" + nested_arrays(128) + R"(},"cmd":"save_app_data"})"},
        {"argument_nested_one_past_the_limit", "save_app_data", R"({"data":)" + nested_arrays(129) + "}",
         unread + R"(recursion limit exceeded at line 1 column 137")"},
        {"arguments_cut_short", "save_app_data", R"({"data":{"characters":[)",
         unread + R"(EOF while parsing a value at line 1 column 23")"},
        {"invalid_utf8", "save_app_data", "{\"data\":\"a\xC3(\"}",
         unread + R"(invalid UTF-8 in a string at line 1 column 12")"},
        {"lone_surrogate_is_repaired", "save_app_data", R"({"data":"a\udc00"})",
         "resolved {\"args\":{\"data\":\"a\xEF\xBF\xBD\"},\"cmd\":\"save_app_data\"}"},
        {"another_command", "write_export_file", R"({"exportFolder":"/tmp","fileName":"a","contents":"b"})",
         R"(rejected "Mirrowvale's library channel does not carry the call write_export_file.")"},
        {"a_library_command_in_other_letter_case", "Save_App_Data", "{}",
         R"(rejected "Mirrowvale's library channel does not carry the call Save_App_Data.")"},
        {"script_in_the_command", "\");alert(1);//", "{}",
         R"(rejected "Mirrowvale's library channel does not carry the call \");alert(1);//.")"},
    };
    const PageBridge bridge = make_bridge(echoing_hooks());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto received = receive(bridge, bridge.token(), c.command, c.arguments);
        // With the right token even a refused command counts as answering: the page is told of the
        // rejection, where a wrong token gets silence.
        EXPECT_EQ(received.receipt, Receipt::Answering);
        // Comparing the whole list also catches a call that is answered twice or not at all.
        EXPECT_EQ(received.answers, std::vector<std::string>{c.answer});
    }
}

// A command that reads its own text gets it unread, with what keeps it in memory, only where
// the road kept the memory; every other call is read here as before.
TEST(LibraryChannel, a_command_that_reads_its_own_text_gets_it_unread_while_its_memory_is_kept) {
    BridgeHooks hooks = echoing_hooks();
    // Only the save is named here, so the load below must still go through the parsed road
    // although its memory is kept too.
    hooks.reads_own_text = [](std::string_view command) { return command == "save_app_data"; };
    std::vector<std::string> texts;
    const void* kept_memory = nullptr;
    // The hook notes what it was given and answers at once, so the lists can be compared as soon
    // as act_on returns. It captures locals by reference, which are declared before the bridge and
    // so outlive it.
    hooks.invoke_text = [&](std::string command, ArgumentsText args, CallAnswer answer) {
        kept_memory = args.memory.get();
        texts.push_back(command + " " + std::string(args.text) + " " + std::to_string(args.readable_past_end));
        answer(true, "null");
    };
    const PageBridge bridge = make_bridge(std::move(hooks));
    auto memory = std::make_shared<int>(0);
    // Broken JSON on purpose: it can reach the hook only if nothing on the way tried to parse it.
    const std::string cut_short = R"({"data":{"characters":[)";

    auto kept = act_on(bridge, read_channel_call(bridge, {bridge.token(), "save_app_data", cut_short, 64, memory}));
    EXPECT_EQ(kept.answers, std::vector<std::string>{"resolved null"});
    EXPECT_EQ(texts, std::vector<std::string>{"save_app_data " + cut_short + " 64"});
    // The same address shows that the hook received the caller's own memory owner and not a
    // substitute.
    EXPECT_EQ(kept_memory, memory.get());

    // The same call without a memory owner is parsed here instead, so the broken text is rejected
    // and the hook does not run.
    auto unkept = act_on(bridge, read_channel_call(bridge, {bridge.token(), "save_app_data", cut_short, 64}));
    EXPECT_EQ(unkept.answers,
              std::vector<std::string>{R"(rejected "Mirrowvale could not read the call save_app_data from its page: )"
                                       R"(EOF while parsing a value at line 1 column 23")"});
    auto load = act_on(bridge, read_channel_call(bridge, {bridge.token(), "load_app_data", "{}", 64, memory}));
    EXPECT_EQ(load.answers, std::vector<std::string>{R"(resolved {"args":{},"cmd":"load_app_data"})"});
    // Still the one entry from the first call: neither the unkept save nor the load came to the
    // text hook.
    EXPECT_EQ(texts.size(), 1u);
}

// Without this run's token a call is refused before anything else is looked at: it learns
// neither whether its command would travel nor whether its arguments could be read.
TEST(LibraryChannel, calls_without_this_runs_token_never_reach_the_hooks) {
    int calls = 0;
    BridgeHooks hooks = echoing_hooks();
    // This replaces the echoing hook with one that counts and never answers, so a call that
    // slipped through would show in the count.
    hooks.invoke = [&calls](std::string, json::Value, CallAnswer) { ++calls; };
    const PageBridge bridge = make_bridge(std::move(hooks));
    const std::string token = bridge.token();
    // Besides an empty and an unrelated token, the list has the real one with a character added
    // and with its first character missing, so a comparison of only the common part would be
    // caught.
    for (const std::string& wrong :
         {std::string(), std::string("0123456789ABCDEF0123456789ABCDEF"), token + "0", token.substr(1)}) {
        for (const char* command : {"load_app_data", "save_app_data", "write_export_file"}) {
            // Readable, cut short and too deeply nested arguments must all end alike; a different
            // result would tell the caller that its text had been parsed.
            for (const std::string& arguments :
                 {std::string("{}"), std::string("{\"data\":["), nested_arrays(500)}) {
                SCOPED_TRACE(wrong + " " + command + " " + arguments.substr(0, 10));
                auto received = receive(bridge, wrong, command, arguments);
                EXPECT_EQ(received.receipt, Receipt::Ignored);
                EXPECT_TRUE(received.answers.empty());
            }
        }
    }
    EXPECT_EQ(calls, 0);
}

} // namespace
