// send_to_local_model as the page calls it: through the test host's POST /__invoke, with
// a stand-in llama-server that each case steers. These tests use port 8080.

#include "support/child_process.h"
#include "support/http.h"
#include "support/temp_folder.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using mirrowvale::testing::ChildProcess;
using mirrowvale::testing::TempFolder;

namespace {

// The adjacent literals join into one JSON body. The style and package chosen here decide the
// label "Mirrowvale Standard Casual" that the expected texts below contain, so changing them means
// changing those texts too.
const char* kRequest =
    R"({"cmd":"send_to_local_model","args":{"request":{"messages":[{"role":"user","content":"Hello"}],)"
    R"("modelId":"casual","modelPackage":"standard","contextMode":"default","runMode":"gpu"}}})";

// A copy of the test host in an installation whose engine is the stand-in.
class SendToLocalModel : public ::testing::Test {
  protected:
    // Lays out bin with the host, the engine under resources/engine and the model under
    // resources/models. The model is an empty file: the unnamed stream creates it and closes it at
    // the end of the statement. This runs once per test, so the cases of one table share the
    // installation.
    void SetUp() override {
        const auto bin = root.path() / "bin";
        std::filesystem::create_directories(bin / "resources" / "engine");
        std::filesystem::create_directories(bin / "resources" / "models");
        std::filesystem::copy_file(MIRROWVALE_TEST_HOST, bin / "mirrowvale-test-host");
        std::filesystem::copy_file(MIRROWVALE_ENGINE_STANDIN, bin / "resources" / "engine" / "llama-server");
        std::ofstream(bin / "resources" / "models" / "Qwen3-14B-Q4_K_M.gguf");
    }

    // Starts the host with the stand-in steered by `steering`, sends one chat request and
    // returns the host's answer body.
    std::string invoke(std::vector<std::string> steering) {
        // The limit has to be in the environment before the host starts. 1500 ms also explains the
        // wording "within 1 seconds" in the never_ready row: the message gives whole seconds, and
        // 1500 / 1000 leaves 1.
        steering.push_back("MIRROWVALE_TEST_HEALTH_LIMIT_MS=1500");
        auto host = start_host(steering);
        auto port = host_port(*host);
        if (!port)
            return "the host did not start";
        return post(*port, kRequest);
    }

    // Port 0 lets the system pick a free port for the host, which host_port then reads from its
    // output. The data folder is placed below the temporary root, so a run does not use the data
    // of the user who starts the tests.
    std::unique_ptr<ChildProcess> start_host(std::vector<std::string> steering) {
        steering.push_back("XDG_DATA_HOME=" + (root.path() / "data").string());
        return std::make_unique<ChildProcess>((root.path() / "bin" / "mirrowvale-test-host").string(),
                                              std::vector<std::string>{"--port", "0"}, steering);
    }

    // Waits up to ten seconds for the host's first line and takes the number after its last colon,
    // so a line ending in ":41234" gives 41234. Without a colon, rfind returns npos, adding 1
    // wraps to 0 and the whole line is parsed; std::stoi throws if that does not begin with a
    // number.
    static std::optional<int> host_port(ChildProcess& host) {
        auto line = host.read_line(10s);
        if (!line)
            return std::nullopt;
        return std::stoi(line->substr(line->rfind(':') + 1));
    }

    // Returns the body whatever the HTTP status is. A failed connection comes back as text too, so
    // it shows up in the comparison of the calling test instead of ending it.
    static std::string post(int port, const std::string& body) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60s);
        auto response = client.Post("/__invoke", body, "application/json");
        return response ? response->body : "no answer: " + httplib::to_string(response.error());
    }

    // The hosts are locals of the test bodies or of invoke, so they are destroyed before this
    // folder is.
    TempFolder root;
};

TEST_F(SendToLocalModel, replies_and_failures_reach_the_page_as_the_user_reads_them) {
    struct Case {
        const char* name;
        std::vector<std::string> steering;
        std::string expected;
    };
    const std::string label = "Mirrowvale Standard Casual";
    // Bodies are compared as whole strings, so key order, spacing and escaping count: the engine's
    // own JSON in context_too_large comes back with its quotes escaped inside the error text. In
    // invalid_utf8 the bytes EF BF BD are U+FFFD, the replacement character, so a reply with bad
    // bytes is repaired and not refused. The load failure comes after 300 ms, well inside the 1500
    // ms limit, and is therefore reported by exit code and not as a timeout.
    const Case cases[] = {
        {"trimmed_reply",
         {"MIRROWVALE_STANDIN_REPLY= \n Hello there.\n "},
         R"({"ok":{"content":"Hello there."}})"},
        {"server_error",
         {"MIRROWVALE_STANDIN_REPLY_STATUS=500", "MIRROWVALE_STANDIN_REPLY_BODY=engine broke"},
         R"({"error":")" + label + R"( returned an error (500 Internal Server Error): engine broke"})"},
        {"context_too_large",
         {"MIRROWVALE_STANDIN_REPLY_STATUS=400",
          R"(MIRROWVALE_STANDIN_REPLY_BODY={"error":{"type":"exceed_context_size_error"}})"},
         R"({"error":")" + label +
             R"( returned an error (400 Bad Request): {\"error\":{\"type\":\"exceed_context_size_error\"}}"})"},
        {"no_choices",
         {R"(MIRROWVALE_STANDIN_REPLY_BODY={"object":"chat.completion"})"},
         R"({"error":"Mirrowvale received an unreadable response from )" + label +
             R"(: missing field `choices`"})"},
        {"not_json",
         {"MIRROWVALE_STANDIN_REPLY_BODY=<html>"},
         R"({"error":"Mirrowvale received an unreadable response from )" + label +
             R"(: expected value at line 1 column 1"})"},
        {"empty_choices",
         {R"(MIRROWVALE_STANDIN_REPLY_BODY={"choices":[]})"},
         R"({"error":")" + label + R"( returned an empty reply."})"},
        {"blank_content",
         {"MIRROWVALE_STANDIN_REPLY= \n\t "},
         R"({"error":")" + label + R"( returned an empty reply."})"},
        {"reasoning_only",
         {"MIRROWVALE_STANDIN_REASONING_ONLY=1"},
         R"({"error":")" + label + R"( returned an empty reply."})"},
        {"invalid_utf8",
         {"MIRROWVALE_STANDIN_INVALID_UTF8=1", "MIRROWVALE_STANDIN_REPLY=Fine"},
         "{\"ok\":{\"content\":\"Fine \xEF\xBF\xBD\"}}"},
        {"never_ready",
         {"MIRROWVALE_STANDIN_NEVER_HEALTHY=1"},
         R"({"error":"Mirrowvale started )" + label +
             R"(, but it was not ready within 1 seconds. Check that the model file is present and that no other local AI engine is using port 8080."})"},
        {"ends_while_starting",
         {"MIRROWVALE_STANDIN_EXIT_AT_ONCE=1"},
         R"({"error":"Mirrowvale started )" + label +
             R"(, but it ended with exit code 1 before it was ready. Check that the model file is present and that no other local AI engine is using port 8080."})"},
        {"killed_while_starting",
         {"MIRROWVALE_STANDIN_SIGNAL_AT_ONCE=9"},
         R"({"error":"Mirrowvale started )" + label +
             R"(, but it ended with signal 9 (SIGKILL) before it was ready. Check that the model file is present and that no other local AI engine is using port 8080."})"},
        {"model_fails_while_loading",
         {"MIRROWVALE_STANDIN_LOAD_FAILS_MS=300"},
         R"({"error":"Mirrowvale started )" + label +
             R"(, but it ended with exit code 3 before it was ready. Check that the model file is present and that no other local AI engine is using port 8080."})"},
        {"connection_dropped",
         {"MIRROWVALE_STANDIN_DROP_COMPLETIONS=1"},
         R"({"error":"Mirrowvale could not reach )" + label +
             R"(. Details: the engine closed the connection before it answered."})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(invoke(c.steering), c.expected);
    }
}

TEST_F(SendToLocalModel, an_engine_stopped_while_it_loads_is_reported_as_stopped) {
    const auto log = root.path() / "standin.log";
    // The long limit keeps the health timeout from answering the chat before the stop does. The
    // two loops below sleep or wait for about ten seconds each at most, far less than 60. The log
    // file serves as the sign that the engine is running.
    auto host = start_host({"MIRROWVALE_STANDIN_NEVER_HEALTHY=1", "MIRROWVALE_STANDIN_LOG=" + log.string(),
                            "MIRROWVALE_TEST_HEALTH_LIMIT_MS=60000"});
    auto port = host_port(*host);
    ASSERT_TRUE(port) << "the host did not start";
    // The chat call blocks until the stop ends it, so it needs a thread of its own. With a
    // deferred launch it would not begin before get(), and wait_for would never report it ready.
    auto chat = std::async(std::launch::async, [&] { return post(*port, kRequest); });
    // The page leaves the chat once the engine has started loading. A stop that comes
    // before the engine is recorded finds nothing to stop, so it is sent again until the
    // chat request has its answer.
    for (int i = 0; i < 500 && !std::filesystem::exists(log); ++i)
        std::this_thread::sleep_for(20ms);
    // Waiting comes before each stop, so no further stop is sent once the chat has its answer. A
    // stop that finds nothing is expected to answer ok as well.
    for (int i = 0; i < 50 && chat.wait_for(200ms) != std::future_status::ready; ++i)
        EXPECT_EQ(post(*port, R"({"cmd":"stop_local_chat_model","args":{}})"), R"({"ok":null})");
    // A requested stop has its own wording. The same signal without a stop, in
    // killed_while_starting above, reads "it ended with signal 9 (SIGKILL)".
    EXPECT_EQ(chat.get(),
              R"({"error":"Mirrowvale started Mirrowvale Standard Casual, but it was stopped before it )"
              R"(was ready and ended with signal 9 (SIGKILL)."})");
}

} // namespace
