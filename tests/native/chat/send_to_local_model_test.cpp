// send_to_local_model as the page calls it: through the test host's POST /__invoke, with
// a stand-in llama-server that each case steers. These tests use port 8080.

#include "support/child_process.h"
#include "support/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>

using namespace std::chrono_literals;
using mirrowvale::testing::ChildProcess;
using mirrowvale::testing::TempFolder;

namespace {

const char* kRequest =
    R"({"cmd":"send_to_local_model","args":{"request":{"messages":[{"role":"user","content":"Hello"}],)"
    R"("modelId":"casual","modelPackage":"standard","contextMode":"default","runMode":"gpu"}}})";

// A copy of the test host in an installation whose engine is the stand-in.
class SendToLocalModel : public ::testing::Test {
  protected:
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
        steering.push_back("XDG_DATA_HOME=" + (root.path() / "data").string());
        steering.push_back("MIRROWVALE_TEST_HEALTH_LIMIT_MS=1500");
        ChildProcess host((root.path() / "bin" / "mirrowvale-test-host").string(), {"--port", "0"}, steering);
        auto line = host.read_line(10s);
        if (!line)
            return "the host did not start";
        httplib::Client client("127.0.0.1", std::stoi(line->substr(line->rfind(':') + 1)));
        client.set_read_timeout(60s);
        auto response = client.Post("/__invoke", kRequest, "application/json");
        return response ? response->body : "no answer: " + httplib::to_string(response.error());
    }

    TempFolder root;
};

TEST_F(SendToLocalModel, replies_and_failures_reach_the_page_as_the_user_reads_them) {
    struct Case {
        const char* name;
        std::vector<std::string> steering;
        std::string expected;
    };
    const std::string label = "Mirrowvale Standard Casual";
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(invoke(c.steering), c.expected);
    }
}

} // namespace
