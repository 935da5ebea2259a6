// The phone's HTTP surface over loopback: the route table and the framework's answers,
// the refusals of a POST body in their order, and the 401 of every unauthorised form,
// which must reach the desktop page as nothing at all.

#include "remote/phone_answers.h"
#include "remote/phone_http.h"
#include "remote/remote_fixture.h"
#include "support/json_samples.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using namespace mirrowvale;
using namespace mirrowvale::testing;
using namespace std::chrono_literals;

namespace {

using mirrowvale::testing::kNotPaired;
// The type of the refusals made while a body is decoded; the route's own errors come as
// application/json.
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
// Only the beginning is fixed for most parse errors, since the reader's own message follows. The
// next prefix is used in the same way for bodies that are valid JSON but not the expected record.
constexpr std::string_view kParseFailure = "Failed to parse the request body as JSON: ";
constexpr std::string_view kRecordFailure = "Failed to deserialize the JSON body into the target type: ";
using mirrowvale::testing::kTooLong;
constexpr std::string_view kWrongType = "Expected request with `Content-Type: application/json`";

// The bodies are complete and valid for their routes, so a refusal of a request that carries one
// must come from something else: the method, the type, the credentials or the state of the
// pairing.
const std::string kMessageBody = R"({"characterIndex":0,"conversationId":"c1","text":"Hello"})";
const std::string kMutateBody = R"({"characterIndex":0,"action":"createChat"})";
const std::string kPairBody = R"({"deviceId":"phone-2","deviceName":"Other phone"})";

// One request as the phone could send it, and what must come back.
struct Exchange {
    // Shown through SCOPED_TRACE, so a failure inside the shared helper names the row it belongs
    // to.
    const char* name;
    const char* method;
    const char* path;
    std::string content_type;
    std::string body;
    int status;
    std::string answer_type; // empty: not checked
    std::string answer;      // compared whole, or as a prefix when `prefix`
    bool prefix = false;
};

// A method not named here is sent as POST. The content type and body are used for PUT and POST
// only, so the rows for GET and DELETE leave them empty. The result may hold a transport error
// instead of an answer and must be tested before use.
httplib::Result send(httplib::Client& client, const Exchange& e, const httplib::Headers& headers = {}) {
    const std::string method = e.method;
    if (method == "GET")
        return client.Get(e.path, headers);
    if (method == "HEAD")
        return client.Head(e.path, headers);
    if (method == "DELETE")
        return client.Delete(e.path, headers);
    if (method == "PUT")
        return client.Put(e.path, headers, e.body, e.content_type.c_str());
    return client.Post(e.path, headers, e.body, e.content_type.c_str());
}

// A failed ASSERT leaves only this helper, so the remaining rows of a table still run.
void expect_exchange(httplib::Client& client, const Exchange& e, const httplib::Headers& headers = {}) {
    SCOPED_TRACE(e.name);
    auto answer = send(client, e, headers);
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, e.status);
    if (!e.answer_type.empty()) {
        EXPECT_EQ(answer->get_header_value("Content-Type"), e.answer_type);
    }
    // A prefix is enough where the text goes on with details from the JSON reader or the record
    // decoder. Otherwise the whole body must match, and an empty `answer` then demands an empty
    // body.
    if (e.prefix) {
        EXPECT_TRUE(answer->body.starts_with(e.answer)) << answer->body;
    } else {
        EXPECT_EQ(answer->body, e.answer);
    }
}

using mirrowvale::testing::nested_arrays;

} // namespace

TEST_F(RemoteAccess, static_routes_and_framework_answers) {
    const auto status = start();
    auto client = phone(status);
    // The first two rows name paths that do not exist and get 404. The others name existing paths
    // with a method they do not take and get 405. No credentials are sent, so the method is judged
    // before the pairing.
    const Exchange table[] = {
        {"unknown path", "GET", "/nothing", "", "", 404, "", ""},
        {"unknown api path", "POST", "/api/other", "application/json", "{}", 404, "", ""},
        {"pairing route asked with GET", "GET", "/api/pair", "", "", 405, "", ""},
        {"page asked with POST", "POST", "/", "application/json", "{}", 405, "", ""},
        {"library asked with DELETE", "DELETE", "/api/library", "", "", 405, "", ""},
        {"message asked with PUT", "PUT", "/api/message", "application/json", kMessageBody, 405, "", ""},
    };
    for (const auto& e : table)
        expect_exchange(*client, e);

    // A 405 must name the methods the path does take: POST alone for a route that acts, GET and
    // HEAD for the page.
    auto get_pair = client->Get("/api/pair");
    ASSERT_TRUE(get_pair);
    EXPECT_EQ(get_pair->get_header_value("Allow"), "POST");
    auto post_page = client->Post("/", "{}", "application/json");
    ASSERT_TRUE(post_page);
    EXPECT_EQ(post_page->get_header_value("Allow"), "GET, HEAD");

    // The page is served without credentials and whatever the query says, even with an empty key,
    // because a browser opening the pairing link has no headers to show yet.
    for (const char* path : {"/", "/?key=anything", "/?key="}) {
        SCOPED_TRACE(path);
        // No compression layer: the page goes out as it is even to a client that accepts one.
        auto page_answer = client->Get(path, {{"Accept-Encoding", "br, gzip, deflate"}});
        ASSERT_TRUE(page_answer);
        EXPECT_EQ(page_answer->status, 200);
        EXPECT_EQ(page_answer->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_FALSE(page_answer->has_header("Content-Encoding"));
        EXPECT_FALSE(page_answer->has_header("Cache-Control"));
        // The title is found as plain text, which also shows that the body was not compressed.
        EXPECT_NE(page_answer->body.find("<title>Mirrowvale Remote</title>"), std::string::npos);
    }

    auto logo = client->Get("/mirrowvale-logo.png");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->status, 200);
    EXPECT_EQ(logo->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(logo->get_header_value("Cache-Control"), "public, max-age=86400");
    // The eight bytes that begin each PNG file, so the body is a real image and not an error page
    // under an image type.
    EXPECT_TRUE(logo->body.starts_with("\x89PNG\r\n\x1a\n"));

    auto head = client->Head("/mirrowvale-logo.png");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Type"), "image/png");
    // HEAD must announce the size that GET delivers, although it sends no body itself.
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(logo->body.size()));
    EXPECT_EQ(head->get_header_value("Cache-Control"), "public, max-age=86400");
    EXPECT_TRUE(head->body.empty());
}

// From a client without the pairing token no body is looked at: whatever it sends, the
// answer is the not-paired one, and nothing reaches the desktop.
TEST_F(RemoteAccess, bodies_without_credentials_are_never_read) {
    const auto status = start();
    auto client = phone(status);
    // One byte more than the limit. Blanks are enough, as the content must not matter here.
    const std::string over_limit(remote::kPhoneBodyLimit + 1, ' ');
    const std::string kJson(R"(application/json)");
    // With good credentials these rows would get different refusals: 415 for the type, 413 for the
    // length, 400 for the syntax and the nesting, 422 for the record. Here they must all end in
    // the same 401, which shows that the credentials are checked before any of it.
    const Exchange table[] = {
        {"plain text", "POST", "/api/message", "text/plain", kMessageBody, 401, kJson,
         std::string(kNotPaired)},
        {"over the limit", "POST", "/api/message", kJson, over_limit, 401, kJson, std::string(kNotPaired)},
        {"syntax error", "POST", "/api/pair", kJson, "{\"deviceId\":", 401, kJson, std::string(kNotPaired)},
        {"deep nesting", "POST", "/api/mutate", kJson, nested_arrays(100000), 401, kJson,
         std::string(kNotPaired)},
        {"not the record", "POST", "/api/pair", kJson, R"(["phone-2"])", 401, kJson, std::string(kNotPaired)},
    };
    for (const auto& e : table)
        expect_exchange(*client, e, phone_headers("mv-wrong", "phone-1"));
    EXPECT_TRUE(page->take_events().empty());
}

// With the credentials, a body's refusals come in their order: the media type, the length,
// the JSON, the route's record, then the route's own checks.
TEST_F(RemoteAccess, post_bodies_with_credentials_are_refused_in_order) {
    const auto status = start();
    // Pairing raises an event of its own. It is taken out in the next line, so that the check at
    // the end sees only what the refused bodies caused.
    pair(status, "phone-1");
    page->take_events();
    auto client = phone(status);
    const std::string over_limit(remote::kPhoneBodyLimit + 1, ' ');
    // A JSON text of exactly the limit: a string, which is JSON but not the route's record.
    const std::string at_limit = "\"" + std::string(remote::kPhoneBodyLimit - 2, 'a') + "\"";
    const std::string kPlain(kPlainText);
    // One zero and then kJsonValueLimit more make an array with one element above the limit; with
    // a limit of 3 it would be [0,0,0,0]. The text is valid JSON and short enough for the length
    // check, so only the count can refuse it.
    const std::string many_values = "[" + [] {
        std::string values = "0";
        for (size_t i = 0; i < remote::kJsonValueLimit; ++i)
            values += ",0";
        return values;
    }() + "]";
    // Some rows break two rules at once to fix the order. The oversized body gets 415 as
    // text/plain but 413 as JSON, although its blanks would not parse either. The NUL row gives
    // its length of 17, since a string built from the literal alone would end at the NUL. A
    // repeated key is valid syntax and fails only at the record, with 422. In the last row the
    // type application/problem+json is accepted, so the answer is the 409 for a second phone.
    const Exchange table[] = {
        {"plain text", "POST", "/api/message", "text/plain", kMessageBody, 415, kPlain,
         std::string(kWrongType)},
        {"no content type", "POST", "/api/message", "", kMessageBody, 415, kPlain, std::string(kWrongType)},
        {"json as a parameter only", "POST", "/api/pair", "text/plain; type=application/json", kPairBody, 415,
         kPlain, std::string(kWrongType)},
        {"wrong type before length", "POST", "/api/mutate", "text/plain", over_limit, 415, kPlain,
         std::string(kWrongType)},
        {"length before syntax", "POST", "/api/message", "application/json", over_limit, 413, kPlain,
         std::string(kTooLong)},
        {"body of exactly the limit is read", "POST", "/api/pair", "application/json", at_limit, 422, kPlain,
         std::string(kRecordFailure), true},
        {"syntax error", "POST", "/api/message", "application/json", "{\"text\":", 400, kPlain,
         std::string(kParseFailure), true},
        {"more values than a phone ever sends", "POST", "/api/mutate", "application/json", many_values, 400,
         kPlain,
         std::string(kParseFailure) + "more than " + std::to_string(remote::kJsonValueLimit) + " values"},
        {"nesting deeper than the reader's cap", "POST", "/api/pair", "application/json",
         nested_arrays(10000), 400, kPlain, std::string(kParseFailure), true},
        {"NUL byte", "POST", "/api/pair", "application/json", std::string("{\"deviceId\":\"a\0\"}", 17), 400,
         kPlain, std::string(kParseFailure), true},
        {"repeated key", "POST", "/api/pair", "application/json",
         R"({"deviceId":"a","deviceId":"b","deviceName":"x"})", 422, kPlain, std::string(kRecordFailure),
         true},
        {"wrong field type", "POST", "/api/message", "application/json",
         R"({"characterIndex":"0","conversationId":"c1","text":"Hello"})", 422, kPlain,
         std::string(kRecordFailure), true},
        {"array form too short", "POST", "/api/pair", "application/json", R"(["phone-2"])", 422, kPlain,
         std::string(kRecordFailure), true},
        {"missing field", "POST", "/api/mutate", "application/json", R"({"characterIndex":0})", 422, kPlain,
         std::string(kRecordFailure), true},
        // Past decoding, the route's own checks answer.
        {"json with a charset", "POST", "/api/mutate", "application/json; charset=utf-8",
         R"({"characterIndex":0,"action":"nothing"})", 400, "application/json",
         R"({"error":"Mirrowvale received an unknown companion action."})"},
        {"structured json type", "POST", "/api/pair", "application/problem+json", kPairBody, 409,
         "application/json",
         R"({"error":"Mirrowvale Remote Access already has a paired device. Revoke it on the desktop app before pairing another phone."})"},
    };
    // Each row carries the headers of the paired phone, even those that ask to pair phone-2, so no
    // refusal here can come from the credentials.
    for (const auto& e : table)
        expect_exchange(*client, e, phone_headers(status.pairingToken, "phone-1"));
    // The mutate row with an unknown action passes decoding, yet the desktop must not hear of it
    // either.
    EXPECT_TRUE(page->take_events().empty());
}

TEST_F(RemoteAccess, every_unauthorised_form_gets_the_not_paired_answer_and_no_event) {
    const auto status = start();
    auto client = phone(status);
    const std::string token = status.pairingToken;

    struct Route {
        const char* method;
        const char* path;
        std::string body;
    };
    // The three routes that need a paired phone. /api/pair is left out, since a phone that is not
    // paired yet has to be able to use it.
    const Route routes[] = {
        {"GET", "/api/library", ""},
        {"POST", "/api/message", kMessageBody},
        {"POST", "/api/mutate", kMutateBody},
    };
    struct Form {
        const char* name;
        httplib::Headers headers;
    };
    // The headers are taken by value, so erasing one leaves `right` whole for the forms that
    // follow.
    const auto without = [](httplib::Headers headers, const char* name) {
        headers.erase(name);
        return headers;
    };
    const auto right = phone_headers(token, "phone-1");
    // Sends each form to each route, so the ten forms below make 30 requests. A failed ASSERT
    // leaves only this lambda; the test itself goes on.
    const auto check = [&](const std::vector<Form>& forms) {
        for (const auto& form : forms) {
            for (const auto& route : routes) {
                SCOPED_TRACE(std::string(form.name) + " on " + route.path);
                auto answer = std::string(route.method) == "GET"
                                  ? client->Get(route.path, form.headers)
                                  : client->Post(route.path, form.headers, route.body, "application/json");
                ASSERT_TRUE(answer) << httplib::to_string(answer.error());
                EXPECT_EQ(answer->status, 401);
                EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
                EXPECT_EQ(answer->body, kNotPaired);
            }
        }
    };

    // The token alone is not enough: until a device is stored, even the right one with a device id
    // is refused.
    check({{"the right token before any phone paired", right}});
    pair(status, "phone-1");
    page->take_events();

    // Shows that `right` works once the phone is paired. Without this, the refusals below could
    // all come from some fault in the headers they are derived from.
    auto library = client->Get("/api/library", right);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->status, 200) << library->body;

    check({
        {"a wrong token", phone_headers("mv-" + std::string(32, 'A'), "phone-1")},
        {"no authorization", without(right, "Authorization")},
        {"bearer in lower case", {{"Authorization", "bearer " + token}, {"X-Mirrowvale-Device", "phone-1"}}},
        // HTTP drops the white space around a header value before any route sees it (the
        // framework does, as a browser's fetch does when it sends), so a trailing space
        // never reaches the check; a space inside the value does.
        {"two spaces after Bearer",
         {{"Authorization", "Bearer  " + token}, {"X-Mirrowvale-Device", "phone-1"}}},
        {"a space inside the device id", phone_headers(token, "phone -1")},
        {"the token alone", {{"Authorization", token}, {"X-Mirrowvale-Device", "phone-1"}}},
        {"a byte above 0x7E after the token",
         {{"Authorization", "Bearer " + token + "\xC3\xA9"}, {"X-Mirrowvale-Device", "phone-1"}}},
        {"no device header", without(right, "X-Mirrowvale-Device")},
        {"the device id in other case", phone_headers(token, "PHONE-1")},
        {"another device id", phone_headers(token, "phone-2")},
    });
    // A byte that no header value may hold makes the request no HTTP at all.
    auto malformed = client->Get("/api/library", phone_headers(token, "phone-1\x7F"));
    // The byte 0x7F makes the server refuse the request as malformed, so the answer is 400 and the
    // pairing check is not reached. The bytes above 0x7F in the table do get through to that check
    // and end in 401.
    ASSERT_TRUE(malformed) << httplib::to_string(malformed.error());
    EXPECT_EQ(malformed->status, 400);

    ASSERT_TRUE(remote::remote_access_revoke_device());
    // The same headers that got 200 above must fail right after the revoke, without a restart and
    // with the token unchanged.
    check({{"the paired headers after revoke", right}});
    EXPECT_TRUE(page->take_events().empty());
}

TEST_F(RemoteAccess, restart_changes_the_token_and_forgets_the_phone) {
    const auto first = start();
    pair(first, "phone-1");
    // Confirms that the phone was paired before the stop. Otherwise the unpaired state after the
    // restart would prove nothing.
    auto before = remote::remote_access_status();
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->paired);

    ASSERT_TRUE(remote::stop_remote_access());
    auto settings = test_settings();
    // The second server takes the port of the first, as when a phone still has the old address
    // open. The settings are set between the stop and the next start, so that start uses them.
    settings.port = port_of(first.url);
    remote::set_remote_settings(settings);
    const auto second = start();
    EXPECT_NE(second.pairingToken, first.pairingToken);
    EXPECT_FALSE(second.paired);
    page->take_events();

    auto client = phone(second);
    // The two tokens fail for different reasons: the first is no longer valid, the second is valid
    // but the restarted server has no device stored.
    for (const auto& token : {first.pairingToken, second.pairingToken}) {
        auto answer = client->Get("/api/library", phone_headers(token, "phone-1"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 401);
        EXPECT_EQ(answer->body, kNotPaired);
    }
    // A route that would raise an event is tried with the old token as well, since reading the
    // library alone could not show that the desktop stays undisturbed.
    auto old_link = client->Post("/api/message", phone_headers(first.pairingToken, "phone-1"), kMessageBody,
                                 "application/json");
    ASSERT_TRUE(old_link);
    EXPECT_EQ(old_link->status, 401);
    EXPECT_TRUE(page->take_events().empty());
}

TEST_F(RemoteAccess, stop_lets_a_waiting_request_finish_and_refuses_new_connections) {
    const auto status = start();
    // Taken from the status before the stop, as the late connection further down needs the port of
    // a server that is gone by then.
    const int port = port_of(status.url);
    // Nobody answers this pairing, so it waits for its whole time-out.
    auto waiting = std::async(std::launch::async, [&] {
        // The request has its own client, because the call blocks until the pairing ends.
        auto client = phone(status);
        auto answer =
            client->Post("/api/pair", phone_headers(status.pairingToken, ""), kPairBody, "application/json");
        if (!answer)
            ADD_FAILURE() << httplib::to_string(answer.error());
        // -1 is no HTTP status, so a lost connection cannot be mistaken for the expected 403.
        return answer ? answer->status : -1;
    });
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // The event shows that the request has reached the route and is waiting for the desktop.
    // Stopping before that could test a request that was never accepted. The deadline keeps a
    // missing event from hanging the test.
    while (page->take_events().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);

    ASSERT_TRUE(remote::stop_remote_access());
    // A new client means a new connection, which the stopped server must no longer accept.
    httplib::Client late("127.0.0.1", port);
    late.set_connection_timeout(1s);
    auto refused = late.Get("/");
    EXPECT_FALSE(refused);
    // 403 is the answer to a pairing that timed out, so the request ran to its normal end and was
    // not cut off by the stop.
    EXPECT_EQ(waiting.get(), 403);
}

TEST_F(RemoteAccess, connection_kept_open_across_a_stop_opens_nothing_more) {
    const auto status = start();
    pair(status, "phone-1");
    (void)page->take_events();
    auto client = phone(status);
    // Keeps one connection for all requests of this client, so the later ones can arrive on a
    // connection opened before the stop.
    client->set_keep_alive(true);
    const auto headers = phone_headers(status.pairingToken, "phone-1");
    auto before = client->Get("/api/library", headers);
    ASSERT_TRUE(before) << httplib::to_string(before.error());
    // The headers and the connection work before the stop, so a failure afterwards comes from the
    // stop.
    ASSERT_EQ(before->status, 200);

    ASSERT_TRUE(remote::stop_remote_access());
    // The same connection, if the server still reads it, carries the old token.
    auto after = client->Get("/api/library", headers);
    // Two outcomes are right. The server may have closed the connection, which gives no answer at
    // all, or it still reads the request and must then refuse the old token with 401. A 200 would
    // mean that the stopped server still hands out the library.
    if (after) {
        EXPECT_EQ(after->status, 401);
        EXPECT_EQ(after->body,
                  R"({"error":"This Mirrowvale companion is not paired with the desktop app."})");
    }
    // Pairing needs the token but no paired device, so it could still raise a dialog if the old
    // token were accepted after the stop.
    auto pairing =
        client->Post("/api/pair", phone_headers(status.pairingToken, ""), kPairBody, "application/json");
    if (pairing) {
        EXPECT_EQ(pairing->status, 401);
    }
    EXPECT_TRUE(page->take_events().empty()) << "a stopped server asked the desktop";
}

TEST_F(RemoteAccess, held_waits_leave_the_page_and_library_answering) {
    const auto status = start();
    pair(status, "phone-1");
    page->take_events();
    const auto headers = phone_headers(status.pairingToken, "phone-1");

    // Every waiting place taken by chat turns that nobody answers.
    const size_t places = test_settings().bounds.max_waiting_requests;
    // A future from std::async waits for its task when it is destroyed. The vector is declared
    // after the status, the headers and the count that the tasks refer to, so it goes first, and a
    // test that ends early still waits for them.
    std::vector<std::future<int>> turns;
    for (size_t i = 0; i < places; ++i) {
        turns.push_back(std::async(std::launch::async, [&] {
            // One client per turn, since each call holds its client until the answer comes.
            auto client = phone(status);
            auto answer = client->Post("/api/message", headers, kMessageBody, "application/json");
            return answer ? answer->status : -1;
        }));
    }
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // take_events empties the list, so the sizes are added up over the rounds. With four places,
    // rounds of 1, 0 and 3 events make 4.
    size_t raised = 0;
    while (raised < places && std::chrono::steady_clock::now() < deadline) {
        raised += page->take_events().size();
        std::this_thread::sleep_for(5ms);
    }
    // From here on each waiting place is known to be taken. Without this the request for one more
    // could find a free place and wait instead of being refused.
    ASSERT_EQ(raised, places);

    auto client = phone(status);
    const auto begun = std::chrono::steady_clock::now();
    auto page_answer = client->Get("/");
    auto library = client->Get("/api/library", headers);
    // There is no place left for this one. It must be refused with 503 at once and not queue
    // behind the held turns.
    auto one_more = client->Post("/api/message", headers, kMessageBody, "application/json");
    const auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_TRUE(page_answer && library && one_more);
    EXPECT_EQ(page_answer->status, 200);
    EXPECT_EQ(library->status, 200);
    EXPECT_EQ(one_more->status, 503);
    // The three requests run one after another, so the limit is for their sum. If one of them
    // waited for a held turn to end, the time would show it.
    EXPECT_LT(took, 1s);
    // The refused extra request must not have disturbed the held ones: each turn keeps its place
    // until its own time limit and then answers 500. get() also waits for the threads to finish.
    for (auto& turn : turns)
        EXPECT_EQ(turn.get(), 500) << "a chat turn nobody answers ends with its time-out";
}
