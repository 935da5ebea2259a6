// The command table as the page reaches it: JSON over HTTP to the test host, which runs
// the real dispatcher and command bodies.

#include "config/app_identity.h"
#include "shell/content_policy.h"
#include "support/child_process.h"
#include "support/http.h"
#include "support/temp_folder.h"
#include "json/value.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace std::chrono_literals;
using mirrowvale::testing::ChildProcess;
using mirrowvale::testing::TempFolder;

namespace {

// Gives each test its own host process, data folder and HTTP client, so a library saved by one
// test is not seen by another. Within one test the host stays up, and a later call sees what an
// earlier one saved.
class TestHost : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so runs do not collide. Both environment
        // entries point into the temporary folder, which keeps the saves away from the real
        // library of whoever runs the tests.
        host =
            std::make_unique<ChildProcess>(MIRROWVALE_TEST_HOST, std::vector<std::string>{"--port", "0"},
                                           std::vector<std::string>{"HOME=" + home.path().string(),
                                                                    "XDG_DATA_HOME=" + data_home().string()});
        // The host's first line is the only source of the port, so nothing can be sent before it
        // arrives. A failed assertion here keeps the test body from running without a client.
        auto line = host->read_line(10s);
        ASSERT_TRUE(line) << "the test host printed nothing";
        const std::string prefix = "listening on http://127.0.0.1:";
        ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
        port = std::stoi(line->substr(prefix.size()));
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_connection_timeout(5s);
        client->set_read_timeout(30s);
    }

    std::filesystem::path data_home() const { return home.path() / "data"; }
    // Has to agree with where the host writes below XDG_DATA_HOME, because tests open this file
    // directly instead of asking the host for it.
    std::filesystem::path library_file() const {
        return data_home() / "Mirrowvale" / "mirrowvale-library.json";
    }

    // Joins status and body with a space so that one comparison covers both, as in "200
    // {"ok":null}". A transport failure becomes readable text that matches no expected reply.
    std::string invoke(const std::string& body) {
        auto response = client->Post("/__invoke", body, "application/json");
        if (!response)
            return "no response: " + httplib::to_string(response.error());
        return std::to_string(response->status) + " " + response->body;
    }

    // A message of the page's bridge as it posts it: status, outcome and body of the reply.
    std::string post_to_bridge(const std::string& body, const httplib::Headers& headers) {
        auto response = client->Post("/__bridge", headers, body, "application/json");
        if (!response)
            return "no response: " + httplib::to_string(response.error());
        // An absent header reads as an empty string, and then its separating space is dropped too.
        // A bare 204 therefore gives "204 " with a trailing space, while a resolved call gives
        // "200 resolved null".
        const std::string outcome = response->get_header_value("X-Mirrowvale-Outcome");
        return std::to_string(response->status) + (outcome.empty() ? "" : " " + outcome) + " " +
               response->body;
    }

    // This run's token, from the line of /__bridge.js that installs the bridge.
    std::string bridge_token() {
        auto script = client->Get("/__bridge.js");
        const std::string_view install = "__mirrowvaleBridgeKit.install(\"";
        if (!script)
            return {};
        // The last occurrence is taken, and the token is what lies between its opening quote and
        // the next one. If the marker is missing, npos is carried into end, so the single check
        // below covers both a missing marker and a missing closing quote. Callers get an empty
        // string in either case.
        const auto at = script->body.rfind(install);
        const auto end = at == std::string::npos ? at : script->body.find('"', at + install.size());
        if (end == std::string::npos)
            return {};
        return script->body.substr(at + install.size(), end - at - install.size());
    }

    std::string library_text() const {
        // Binary mode keeps the bytes as saved, which the replacement character test relies on. A
        // missing file gives empty text instead of an error.
        std::ifstream in(library_file(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Declared first because the paths given to the host come from it. Members are destroyed in
    // reverse order, so the folder also outlives the client and the process object.
    TempFolder home;
    std::unique_ptr<ChildProcess> host;
    std::unique_ptr<httplib::Client> client;
    int port = 0;
};

TEST_F(TestHost, dispatches_calls_like_the_page_makes_them) {
    struct Case {
        const char* name;
        const char* body;
        std::string expected;
    };
    // A command that fails still answers 200 and puts its message under "error"; a body that
    // cannot be parsed gives 400. The rows share one host, and the load comes first, while no
    // library exists. The overlong record has seven elements where the library has six fields,
    // hence "invalid length 7". The broken body is 23 characters long and ends before its closing
    // brace, hence column 23.
    const Case cases[] = {
        {"load_without_library", R"({"cmd": "load_app_data"})",
         R"(200 {"ok":{"exists":false,"characters":[],"chats":[],"personas":[],"scenarios":[],"lorebooks":[],"profile":null}})"},
        {"unknown_name", R"({"cmd": "load_library", "args": {}})",
         R"(200 {"error":"Command load_library not found"})"},
        {"wrong_case_name", R"({"cmd": "Save_App_Data", "args": {"data": {}}})",
         R"(200 {"error":"Command Save_App_Data not found"})"},
        {"missing_key", R"({"cmd": "save_app_data", "args": {}})",
         R"(200 {"error":"invalid args `data` for command `save_app_data`: command save_app_data missing required key data"})"},
        {"wrong_type_list", R"({"cmd": "save_app_data", "args": {"data": {"characters": null}}})",
         R"(200 {"error":"invalid args `data` for command `save_app_data`: invalid type: null, expected a sequence"})"},
        {"wrong_type_record", R"({"cmd": "save_app_data", "args": {"data": "everything"}})",
         R"(200 {"error":"invalid args `data` for command `save_app_data`: invalid type: string \"everything\", expected struct MirrowvaleLibraryData"})"},
        {"record_array_too_long",
         R"({"cmd": "save_app_data", "args": {"data": [[], [], [], [], [], null, []]}})",
         R"(200 {"error":"invalid args `data` for command `save_app_data`: invalid length 7, expected fewer elements in array"})"},
        {"version", R"({"cmd": "get_mirrowvale_version"})",
         "200 {\"ok\":\"" + std::string(mirrowvale::config::kVersion) + "\"}"},
        {"stop_without_engine", R"({"cmd": "stop_local_chat_model"})", R"(200 {"ok":null})"},
        {"chat_request_without_messages",
         R"({"cmd": "send_to_local_model", "args": {"request": {"modelId": "wild"}}})",
         R"(200 {"error":"invalid args `request` for command `send_to_local_model`: missing field `messages`"})"},
        {"chat_request_empty", R"({"cmd": "send_to_local_model", "args": {"request": {"messages": []}}})",
         R"(200 {"error":"Mirrowvale cannot send an empty message list to the model."})"},
        {"chat_request_unknown_style",
         R"({"cmd": "send_to_local_model", "args": {"request": {"messages": [["user", "hi"]], "modelId": "spicy"}}})",
         R"(200 {"error":"Mirrowvale received an unknown Chat Style. Choose Casual, Wild, or Echo."})"},
        {"generation_without_reference",
         R"({"cmd": "generate_image_studio_image", "args": {"request": {"prompt": "x"}}})",
         R"(200 {"error":"invalid args `request` for command `generate_image_studio_image`: missing field `referenceImageData`"})"},
        {"generation_without_instructions",
         R"({"cmd": "generate_image_studio_image", "args": {"request": ["  ", "data:,"]}})",
         R"(200 {"error":"Enter generation instructions first."})"},
        {"output_cleanup_without_comma", R"({"cmd": "delete_image_studio_output", "args": {"imageData": "data:"}})",
         R"(200 {"error":"Mirrowvale received an invalid image for Image Studio cleanup."})"},
        {"body_not_json", R"({"cmd": "load_app_data")",
         R"(400 {"error":"the request body is not JSON: EOF while parsing a value at line 1 column 23"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(invoke(c.body), c.expected);
    }
    // Every save above is refused over its name or arguments, and loading must not create the file
    // either, so the folder has to be without a library at the end.
    EXPECT_FALSE(std::filesystem::exists(library_file())) << "a refused save wrote the library";
}

// A record may come as an array whose elements fill the fields in order: characters, chats,
// personas, scenarios, lorebooks, profile. Here ["a"] becomes the characters and the sixth element
// the profile. The surplus argument names appHandle and unused are ignored.
TEST_F(TestHost, record_as_array_and_extra_keys_are_accepted) {
    EXPECT_EQ(
        invoke(
            R"({"cmd": "save_app_data", "args": {"appHandle": 1, "data": [["a"], [], [], [], [], {"id": "p"}]}})"),
        R"(200 {"ok":null})");
    const auto loaded = invoke(R"({"cmd": "load_app_data", "args": {"unused": true}})");
    // The cut at position 4 below drops "200 ", so the prefix has to be confirmed first. Comparing
    // parsed values keeps spacing out of the result.
    ASSERT_TRUE(loaded.starts_with("200 ")) << loaded;
    EXPECT_EQ(
        mirrowvale::json::Value::parse(loaded.substr(4)),
        mirrowvale::json::Value::parse(
            R"({"ok":{"exists":true,"characters":["a"],"chats":[],"personas":[],"scenarios":[],"lorebooks":[],"profile":{"id":"p"}}})"));
}

TEST_F(TestHost, repeated_key_in_the_page_json_keeps_its_last_value) {
    // The first data is null and the second an object, so finding profile 2 in the file shows that
    // the later one was used. The search text includes the space that the saved file has after a
    // colon.
    EXPECT_EQ(invoke(R"({"cmd": "save_app_data", "args": {"data": null, "data": {"profile": 2}}})"),
              R"(200 {"ok":null})");
    EXPECT_NE(library_text().find("\"profile\": 2"), std::string::npos);
}

TEST_F(TestHost, text_cut_inside_an_emoji_is_saved_with_a_replacement_character) {
    EXPECT_EQ(
        invoke(R"({"cmd": "save_app_data", "args": {"data": {"characters": [{"name": "Ava \ud83d"}]}}})"),
        R"(200 {"ok":null})");
    EXPECT_NE(library_text().find("\"name\": \"Ava \xEF\xBF\xBD\""), std::string::npos) << library_text();
}

TEST_F(TestHost, bridge_messages_are_answered_only_with_this_runs_token_from_the_pages_origin) {
    const std::string token = bridge_token();
    // bridge_token returns an empty string when it finds nothing; stopping here keeps that from
    // showing up as a row of puzzling 403 replies.
    ASSERT_EQ(token.size(), 32u) << "no token in /__bridge.js";
    const std::string own_origin = "http://127.0.0.1:" + std::to_string(port);
    struct Case {
        const char* name;
        std::string body;
        httplib::Headers headers;
        std::string expected;
    };
    const std::string version = std::string(mirrowvale::config::kVersion);
    const httplib::Headers own{{"X-Mirrowvale-Token", token}, {"Origin", own_origin}};
    // Once the headers are accepted, a bad message is answered 200 with the outcome "rejected",
    // whereas a failed token or origin check gives a bare 403. A missing Origin is accepted if the
    // token is right, but a different one is refused even with the right token. The foreign origin
    // differs from the host's own in its port alone, so the port counts in the comparison.
    const Case cases[] = {
        {"invoke", R"({"kind":"invoke","cmd":"get_mirrowvale_version","args":{}})", own,
         "200 resolved \"" + version + "\""},
        {"without_an_origin",
         R"({"kind":"invoke","cmd":"get_mirrowvale_version"})",
         {{"X-Mirrowvale-Token", token}},
         "200 resolved \"" + version + "\""},
        {"unknown_command", R"({"kind":"invoke","cmd":"Load_App_Data"})", own,
         R"(200 rejected "Command Load_App_Data not found")"},
        {"open_local_file", R"({"kind":"open-url","url":"file:///etc/passwd"})", own,
         R"(200 rejected "Mirrowvale could not open file:///etc/passwd: only mailto:, tel:, http: and https: addresses can be opened.")"},
        {"open_web_address", R"({"kind":"open-url","url":"https://example.com/"})", own, "200 resolved null"},
        {"unknown_kind", R"({"kind":"eval","code":"1"})", own,
         R"(200 rejected "Mirrowvale's page bridge does not know the message kind \"eval\".")"},
        {"not_json", "kind=invoke", own,
         R"(200 rejected "Mirrowvale could not read a call from its page: expected value at line 1 column 1")"},
        {"ready", R"({"kind":"ready"})", own, "204 "},
        {"another_origin",
         R"({"kind":"invoke","cmd":"get_mirrowvale_version"})",
         {{"X-Mirrowvale-Token", token}, {"Origin", "http://127.0.0.1:1"}},
         "403 "},
        {"wrong_token",
         R"({"kind":"invoke","cmd":"get_mirrowvale_version"})",
         {{"X-Mirrowvale-Token", "0123"}, {"Origin", own_origin}},
         "403 "},
        {"token_in_the_body",
         R"({"token":"TOKEN","kind":"invoke","cmd":"get_mirrowvale_version"})",
         {{"Origin", own_origin}},
         "403 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = c.body;
        // One row carries this marker. Swapping in the real token shows that the row is refused
        // because the token is in the body and not in the header, not because its value is wrong.
        if (auto at = body.find("TOKEN"); at != std::string::npos)
            body.replace(at, 5, token);
        EXPECT_EQ(post_to_bridge(body, c.headers), c.expected);
    }
}

TEST_F(TestHost, page_assets_are_sent_with_the_content_policy) {
    // The list mixes the page, the generated bridge script, ordinary scripts and styles, and a
    // video, since the policy header is expected on all of these kinds of reply.
    for (const char* path : {"/", "/index.html", "/__bridge.js", "/scripts/boot/main.js", "/styles/shell.css",
                             "/video/mirrowvale-startup.mp4"}) {
        SCOPED_TRACE(path);
        auto response = client->Get(path);
        // A failed request holds no response, so the test must stop before the pointer is used
        // below.
        ASSERT_TRUE(response) << httplib::to_string(response.error());
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->get_header_value("Content-Security-Policy"), mirrowvale::shell::kContentPolicy);
    }
}

TEST_F(TestHost, the_bridge_reaches_the_page_as_an_external_script_before_any_other) {
    auto page = client->Get("/");
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    // Matching the head tag and the script tag as one string proves that nothing stands between
    // them, so the bridge is installed before other scripts run.
    EXPECT_NE(page->body.find("<head><script src=\"/__bridge.js\"></script>"), std::string::npos);
    // The content policy refuses inline script, so every script tag must name its file.
    for (auto at = page->body.find("<script"); at != std::string::npos;
         at = page->body.find("<script", at + 1)) {
        // The length includes the closing bracket, so the tag is cut out whole, as in <script
        // src="/__bridge.js">, and the script's own text is left out of the search.
        const std::string tag = page->body.substr(at, page->body.find('>', at) - at + 1);
        // The leading space keeps an attribute such as data-src= from passing as src=.
        EXPECT_NE(tag.find(" src="), std::string::npos) << tag;
    }
}

} // namespace
