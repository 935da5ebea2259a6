// The server's bounds, tried the way a stranger on the same network would try them: a
// header section without end, bodies too long however they are framed, a request sent a
// byte at a time, a body sent without the pairing token, another site's Host, and more
// connections than one client may hold.

#include "remote/phone_answers.h"
#include "remote/phone_limits.h"
#include "remote/raw_connection.h"
#include "remote/remote_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace mirrowvale;
using namespace mirrowvale::testing;
using namespace std::chrono_literals;

namespace {

using mirrowvale::testing::kTooLong;

std::string head(std::string_view method, std::string_view path, int port, std::string_view extra = "") {
    return std::string(method) + " " + std::string(path) +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + std::string(extra);
}

std::string credentials(const remote::RemoteAccessStatus& status, std::string_view device = "phone-1") {
    return "Authorization: Bearer " + status.pairingToken +
           "\r\nX-Mirrowvale-Device: " + std::string(device) + "\r\n";
}

std::string body_of(std::string_view answer) {
    const auto at = answer.find("\r\n\r\n");
    return at == std::string_view::npos ? std::string() : std::string(answer.substr(at + 4));
}

std::string header_of(std::string_view answer, std::string_view name) {
    const auto head_end = answer.find("\r\n\r\n");
    const std::string line = "\r\n" + std::string(name) + ": ";
    const auto at = answer.substr(0, head_end).find(line);
    if (at == std::string_view::npos)
        return {};
    const auto start = at + line.size();
    return std::string(answer.substr(start, answer.find("\r\n", start) - start));
}

} // namespace

TEST_F(RemoteAccess, header_section_over_its_limit_is_refused_with_431) {
    const auto status = start();
    const int port = port_of(status.url);
    struct Case {
        const char* name;
        std::string headers;
        int expected;
    };
    std::string many_small;
    for (int i = 0; i < 40; ++i)
        many_small += "X-Filler-" + std::to_string(i) + ": " + std::string(500, 'a') + "\r\n";
    const Case cases[] = {
        {"one long line", "X-Long: " + std::string(remote::kHeaderLimit + 1024, 'a') + "\r\n", 431},
        {"many lines", many_small, 431},
        {"a large section under the limit", "X-Long: " + std::string(remote::kHeaderLimit / 2, 'a') + "\r\n",
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        (void)connection.send(head("GET", "/", port, c.headers) + "\r\n");
        const auto answer = connection.read_answer(5s);
        EXPECT_EQ(status_of(answer), c.expected) << answer.substr(0, 200);
    }
}

// An endless header section is cut off at the limit, whatever keeps coming.
TEST_F(RemoteAccess, endless_header_section_is_cut_off) {
    const auto status = start();
    const int port = port_of(status.url);
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    (void)connection.send(head("GET", "/", port));
    const std::string line = "X-Filler: " + std::string(8000, 'a') + "\r\n";
    size_t sent = 0;
    while (sent < 4 * remote::kHeaderLimit && connection.send(line))
        sent += line.size();
    EXPECT_EQ(status_of(connection.read_answer(5s)), 431);
    EXPECT_TRUE(connection.closed_within(5s));
}

// A body the route does not take still counts against the limit, however it is framed.
TEST_F(RemoteAccess, chunked_bodies_over_the_limit_are_refused_on_every_route) {
    const auto status = start();
    pair(status, "phone-1");
    page->take_events();
    const int port = port_of(status.url);
    struct Case {
        const char* name;
        const char* method;
        const char* path;
    };
    const Case cases[] = {
        {"chat turn", "POST", "/api/message"},      {"library, which takes no body", "PUT", "/api/library"},
        {"page, which takes no body", "POST", "/"}, {"library view with a body", "GET", "/api/library"},
        {"unknown path", "POST", "/nothing"},
    };
    const std::string piece(64 * 1024, ' ');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    const std::string chunk = size_line + piece + "\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(
            head(c.method, c.path, port,
                 credentials(status) + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
            "\r\n"));
        size_t sent = 0;
        while (sent <= remote::kPhoneBodyLimit + piece.size() && connection.send(chunk))
            sent += piece.size();
        const auto answer = connection.read_answer(5s);
        EXPECT_EQ(status_of(answer), 413);
        EXPECT_EQ(body_of(answer), kTooLong);
    }
}

// The whole request must be in by its deadline: sending one byte now and then keeps a
// connection for no longer than that, and so does sitting idle between requests.
TEST_F(RemoteAccess, whole_request_deadline_cuts_off_a_trickle_and_an_idle_connection) {
    auto settings = test_settings();
    settings.bounds.request_deadline = 400ms;
    remote::set_remote_settings(settings);
    const auto status = start();
    const int port = port_of(status.url);

    RawConnection trickle(port);
    ASSERT_TRUE(trickle.connected());
    const std::string request = head("GET", "/", port) + "X-Slow: " + std::string(200, 'a') + "\r\n\r\n";
    bool cut_off = false;
    for (size_t i = 0; i < request.size() && !cut_off; ++i) {
        // Each byte comes well within any per-read time-out; only the whole-request
        // deadline can end this.
        cut_off = !trickle.send(request.substr(i, 1)) || trickle.closed_within(50ms);
    }
    EXPECT_TRUE(cut_off) << "a request sent a byte at a time was never cut off";

    RawConnection idle(port);
    ASSERT_TRUE(idle.send(head("GET", "/mirrowvale-logo.png", port) + "\r\n"));
    EXPECT_EQ(status_of(idle.read_answer(5s)), 200);
    EXPECT_TRUE(idle.closed_within(5s)) << "an idle kept-alive connection stayed open";
}

// Without the pairing token the answer comes from the headers alone: the server never
// reads the body, so it can never parse one.
TEST_F(RemoteAccess, body_without_credentials_is_answered_before_it_is_sent) {
    const auto status = start();
    const int port = port_of(status.url);
    for (const char* path : {"/api/message", "/api/mutate", "/api/pair"}) {
        SCOPED_TRACE(path);
        RawConnection connection(port);
        ASSERT_TRUE(
            connection.send(head("POST", path, port,
                                 "Authorization: Bearer mv-wrong\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " +
                                     std::to_string(remote::kPhoneBodyLimit) + "\r\n") +
                            "\r\n"));
        // Not one byte of the announced body has been sent.
        const auto answer = connection.read_answer(5s);
        EXPECT_EQ(status_of(answer), 401);
        EXPECT_EQ(body_of(answer),
                  R"({"error":"This Mirrowvale companion is not paired with the desktop app."})");
    }
    EXPECT_TRUE(page->take_events().empty());
}

// A page of another site that a browser was made to send here (DNS rebinding) names that
// site in Host; only this server's own address and the loopback are answered.
TEST_F(RemoteAccess, host_header_must_name_this_server) {
    const auto status = start();
    const int port = port_of(status.url);
    const std::string own = std::to_string(port);
    struct Case {
        std::string host_line;
        const char* path;
        int expected;
    };
    const Case cases[] = {
        {"Host: 127.0.0.1:" + own + "\r\n", "/", 200},
        {"Host: localhost:" + own + "\r\n", "/", 200},
        {"Host: LOCALHOST:" + own + "\r\n", "/mirrowvale-logo.png", 200},
        {"Host: evil.example:" + own + "\r\n", "/", 421},
        {"Host: evil.example:" + own + "\r\n", "/api/library", 421},
        {"Host: evil.example\r\n", "/", 421},
        {"Host: 127.0.0.1\r\n", "/", 421},
        {"Host: 127.0.0.1:" + std::to_string(port + 1) + "\r\n", "/", 421},
        {"", "/", 421},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host_line + c.path);
        RawConnection connection(port);
        ASSERT_TRUE(connection.send("GET " + std::string(c.path) + " HTTP/1.1\r\n" + c.host_line + "\r\n"));
        EXPECT_EQ(status_of(connection.read_answer(5s)), c.expected);
    }
}

TEST_F(RemoteAccess, answers_are_never_sniffed_and_api_answers_never_stored) {
    const auto status = start();
    const int port = port_of(status.url);
    struct Case {
        const char* path;
        const char* cache_control;
    };
    const Case cases[] = {
        {"/api/library", "no-store"},
        {"/", ""},
        {"/mirrowvale-logo.png", "public, max-age=86400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RawConnection connection(port);
        ASSERT_TRUE(connection.send(head("GET", c.path, port) + "\r\n"));
        const auto answer = connection.read_answer(5s);
        EXPECT_EQ(header_of(answer, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(header_of(answer, "Cache-Control"), c.cache_control);
    }
}

// One client can hold only so many connections; the next is closed at once, while a
// client at another address is still served.
TEST_F(RemoteAccess, connections_per_client_are_bounded) {
    auto settings = test_settings();
    settings.bounds.max_client_connections = 3;
    remote::set_remote_settings(settings);
    const auto status = start();
    const int port = port_of(status.url);

    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
        ASSERT_TRUE(held.back()->send(head("GET", "/mirrowvale-logo.png", port) + "\r\n"));
        ASSERT_EQ(status_of(held.back()->read_answer(5s)), 200);
    }
    RawConnection one_more(port, "127.0.0.2");
    (void)one_more.send(head("GET", "/", port) + "\r\n");
    const auto refused = one_more.read_answer(5s);
    EXPECT_TRUE(refused.empty()) << refused.substr(0, 100);
    EXPECT_TRUE(one_more.was_closed());

    RawConnection phone_connection(port, "127.0.0.1");
    ASSERT_TRUE(phone_connection.send(head("GET", "/", port) + "\r\n"));
    EXPECT_EQ(status_of(phone_connection.read_answer(5s)), 200);
}

// A declared length past the body limit is refused from the headers alone, on every route
// and whoever asks: nothing of the body is read first, however much is announced.
TEST_F(RemoteAccess, declared_length_over_the_limit_is_refused_at_the_header_on_every_route) {
    const auto status = start();
    pair(status, "phone-1");
    page->take_events();
    const int port = port_of(status.url);
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        bool with_credentials;
    };
    const Case cases[] = {
        {"page", "GET", "/", false},
        {"page, asked with HEAD", "HEAD", "/", false},
        {"logo", "GET", "/mirrowvale-logo.png", false},
        {"library view", "GET", "/api/library", true},
        {"library view without credentials", "GET", "/api/library", false},
        {"unknown path", "GET", "/nothing", false},
        {"unknown path, posted", "POST", "/nothing", true},
        {"page, posted", "POST", "/", false},
        {"library, put", "PUT", "/api/library", true},
        {"chat turn", "POST", "/api/message", true},
        {"pairing", "POST", "/api/pair", true},
    };
    for (const char* length : {"1000000000", "1000000000000000"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", Content-Length " + length);
            RawConnection connection(port);
            ASSERT_TRUE(connection.send(
                head(c.method, c.path, port,
                     (c.with_credentials ? credentials(status) : std::string()) +
                         "Content-Type: application/json\r\nContent-Length: " + length + "\r\n") +
                "\r\n"));
            // Not one byte of the body is sent: the answer comes from the headers.
            const auto answer = connection.read_answer(5s);
            EXPECT_EQ(status_of(answer), 413) << answer.substr(0, 200);
            if (std::string_view(c.method) != "HEAD") {
                EXPECT_EQ(body_of(answer), kTooLong);
            }
        }
    }
    EXPECT_TRUE(page->take_events().empty());
}

// The whole-request deadline holds for a client that never pauses, also on a body that
// never reaches the body limit (tiny chunks under long extensions).
TEST_F(RemoteAccess, deadline_cuts_off_a_client_that_sends_without_pause) {
    auto settings = test_settings();
    settings.bounds.request_deadline = 300ms;
    remote::set_remote_settings(settings);
    const auto status = start();
    pair(status, "phone-1");
    page->take_events();
    const int port = port_of(status.url);
    // One byte of body per chunk, under an extension as long as a chunk header may be.
    const std::string tiny_chunk = "1;x=" + std::string(30000, 'a') + "\r\nb\r\n";
    const std::string chunked = "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string start;
    };
    const Case cases[] = {
        {"a route that takes no body", head("GET", "/", port, chunked)},
        {"a chat turn", head("POST", "/api/message", port, credentials(status) + chunked)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.send(c.start));
        // Without the deadline the server reads on for as long as this sends.
        EXPECT_TRUE(connection.flood(tiny_chunk, 10s).cut_off) << "still reading after 10 s";
    }
    EXPECT_TRUE(page->take_events().empty());
}

// After a refusal the server reads on for a moment, so the client sees the answer before
// the close resets the connection; a client that goes on sending at full speed is cut off
// after a bounded amount. The bound allows for what the two sockets' buffers hold.
TEST_F(RemoteAccess, wind_down_after_a_refusal_reads_a_bounded_amount) {
    constexpr size_t kMostSent = 64 * 1024 * 1024;
    const auto status = start();
    const int port = port_of(status.url);
    struct Case {
        const char* name;
        std::string start;
        int expected;
    };
    const Case cases[] = {
        {"header section past its limit",
         head("GET", "/", port, "X-Long: " + std::string(remote::kHeaderLimit, 'a')), 431},
        {"declared length past the limit",
         head("GET", "/", port, "Content-Length: 1000000000000\r\n") + "\r\n", 413},
        {"another site's Host",
         "GET / HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 1000000000000\r\n\r\n", 421},
        {"not HTTP", "GET / HTTP/1.1\r\nHost\x01: x\r\n\r\n", 400},
    };
    const std::string piece(64 * 1024, 'a');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.send(c.start));
        EXPECT_EQ(status_of(connection.read_answer(5s)), c.expected);
        const auto flood = connection.flood(piece, 10s);
        EXPECT_TRUE(flood.cut_off) << "still reading after 10 s";
        EXPECT_LT(flood.bytes, kMostSent);
    }
}

// With every place taken, a newcomer gets the place of a connection that only holds its
// own, the one that has held it so longest first: one whose body never comes, one whose
// client reads nothing of its answers. A connection whose request waits for the desktop
// keeps its place; with only such connections left, the newcomer is closed instead.
TEST_F(RemoteAccess, full_table_makes_room_from_connections_that_only_hold_their_place) {
    auto settings = test_settings();
    settings.bounds.max_connections = 3;
    settings.waits = {10s, 10s};
    remote::set_remote_settings(settings);
    const auto status = start();
    pair(status, "phone-1");
    page->take_events();
    const int port = port_of(status.url);
    const std::string page_request = head("GET", "/", port) + "\r\n";
    const std::string turn_body = R"({"characterIndex":0,"conversationId":"chat-1","text":"Hello"})";
    const std::string chat_turn =
        head("POST", "/api/message", port,
             credentials(status) + "Content-Type: application/json\r\nContent-Length: " +
                 std::to_string(turn_body.size()) + "\r\n") +
        "\r\n" + turn_body;
    const auto turns_with_the_desktop = [&](size_t count) {
        size_t seen = 0;
        for (int i = 0; i < 250 && seen < count; ++i) {
            {
                std::lock_guard lock(page->mutex);
                seen = page->events.size();
            }
            if (seen < count)
                std::this_thread::sleep_for(20ms);
        }
        return seen;
    };

    RawConnection waiting(port, "127.0.0.2");
    ASSERT_TRUE(waiting.send(chat_turn));
    ASSERT_EQ(turns_with_the_desktop(1), 1u);
    RawConnection no_body(port, "127.0.0.3");
    ASSERT_TRUE(no_body.send(head("GET", "/", port, "Content-Length: 5\r\n") + "\r\n"));
    std::this_thread::sleep_for(100ms);
    RawConnection unread(port, "127.0.0.4", kSmallReceiveBuffer);
    std::string pipelined;
    for (int i = 0; i < 64; ++i)
        pipelined += head("GET", "/mirrowvale-logo.png", port) + "\r\n";
    ASSERT_TRUE(unread.send(pipelined));
    // Long enough for the unread answers to count as such.
    std::this_thread::sleep_for(remote::kUnreadAfter + 500ms);

    RawConnection first_newcomer(port);
    ASSERT_TRUE(first_newcomer.send(page_request));
    EXPECT_EQ(status_of(first_newcomer.read_answer(5s)), 200);
    EXPECT_TRUE(no_body.closed_within(2s)) << "the connection whose body never came was kept";

    RawConnection second_newcomer(port);
    ASSERT_TRUE(second_newcomer.send(page_request));
    EXPECT_EQ(status_of(second_newcomer.read_answer(5s)), 200);
    EXPECT_TRUE(unread.closed_within(2s)) << "the connection that reads nothing was kept";

    // Both newcomers now wait for the desktop too.
    ASSERT_TRUE(first_newcomer.send(chat_turn));
    ASSERT_TRUE(second_newcomer.send(chat_turn));
    ASSERT_EQ(turns_with_the_desktop(3), 3u);
    RawConnection turned_away(port);
    (void)turned_away.send(page_request);
    const auto refused = turned_away.read_answer(2s);
    EXPECT_TRUE(refused.empty()) << refused.substr(0, 100);
    EXPECT_TRUE(turned_away.was_closed());

    for (const auto& event : page->take_events()) {
        const auto id = json::Value::parse(event.payload).value("requestId", "");
        (void)remote::remote_access_complete_chat({id, true, "kept", std::nullopt});
    }
    for (auto* connection : {&waiting, &first_newcomer, &second_newcomer}) {
        const auto answer = connection->read_answer(5s);
        EXPECT_EQ(status_of(answer), 200) << "a connection waiting for the desktop was closed";
        EXPECT_EQ(body_of(answer), R"({"content":"kept"})");
    }
}

// A client must take its answers: all of a connection's answers go out within one write
// deadline, whether it asks for them one by one or all at once, and each at the least
// reading speed. A client that reads at a phone's pace gets them all.
TEST_F(RemoteAccess, answers_go_out_within_one_write_deadline_at_the_least_reading_speed) {
    // Far more than the two ends' kernels hold at once.
    constexpr size_t kAnswers = 32;
    constexpr size_t kKiB = 1024;
    struct Case {
        const char* name;
        std::chrono::milliseconds write_deadline;
        size_t min_reading_speed;
        std::chrono::milliseconds reading_window;
        size_t reads_at;
        bool closed;
    };
    const Case cases[] = {
        // Each answer alone goes out well within the deadline.
        {"pipelined answers share one write deadline", 1000ms, 1, 60s, 400 * kKiB, true},
        {"a client below the least reading speed", 120s, 64 * kKiB, 500ms, 32 * kKiB, true},
        {"a client at a phone's pace", 3000ms, 64 * kKiB, 500ms, 4096 * kKiB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = test_settings();
        settings.bounds.write_deadline = c.write_deadline;
        settings.bounds.min_reading_speed = c.min_reading_speed;
        settings.bounds.reading_window = c.reading_window;
        remote::set_remote_settings(settings);
        (void)remote::stop_remote_access();
        const auto status = start();
        const int port = port_of(status.url);
        RawConnection client(port, nullptr, kSmallReceiveBuffer);
        std::string pipelined;
        for (size_t i = 0; i < kAnswers; ++i)
            pipelined += head("GET", "/mirrowvale-logo.png", port) + "\r\n";
        ASSERT_TRUE(client.send(pipelined));
        const auto received = client.read_at_pace(c.reads_at, kAnswers, 10s);
        EXPECT_EQ(client.was_closed(), c.closed);
        if (c.closed) {
            EXPECT_LT(whole_answers(received), kAnswers);
        } else {
            EXPECT_EQ(whole_answers(received), kAnswers);
        }
    }
}

// Bodies held at once stay within the budget: one that would pass it is answered 503
// before it is read, and fits again once the body before it is done with.
TEST_F(RemoteAccess, bodies_past_the_budget_are_refused_until_room_is_made) {
    constexpr std::string_view kBusy =
        R"({"error":"Mirrowvale Remote Access is busy with other phone requests. Try again in a moment."})";
    constexpr std::string_view kParseFailure = "Failed to parse the request body as JSON: ";
    auto settings = test_settings();
    settings.bounds.body_budget = 1000;
    remote::set_remote_settings(settings);
    const auto status = start();
    pair(status, "phone-1");
    page->take_events();
    const int port = port_of(status.url);
    const auto post_head = [&](std::string_view framing) {
        return head("POST", "/api/message", port,
                    credentials(status) + "Content-Type: application/json\r\n" + std::string(framing)) +
               "\r\n";
    };
    const auto declared = [&](size_t length) {
        return post_head("Content-Length: " + std::to_string(length) + "\r\n");
    };

    // Not valid JSON, so each body that is read is answered at once without the desktop.
    RawConnection holder(port);
    ASSERT_TRUE(holder.send(declared(600)));
    std::this_thread::sleep_for(200ms);

    struct Case {
        const char* name;
        std::string head;
        size_t body;
        int expected;
    };
    const Case cases[] = {
        {"declared length that fits beside the held body", declared(400), 400, 400},
        {"declared length past the budget", declared(401), 0, 503},
        {"chunks, which may grow to the body limit", post_head("Transfer-Encoding: chunked\r\n"), 0, 503},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.send(c.head + std::string(c.body, 'x')));
        const auto answer = connection.read_answer(5s);
        EXPECT_EQ(status_of(answer), c.expected) << answer.substr(0, 200);
        if (c.expected == 503) {
            EXPECT_EQ(body_of(answer), kBusy);
        } else {
            EXPECT_TRUE(body_of(answer).starts_with(kParseFailure)) << body_of(answer);
        }
    }

    ASSERT_TRUE(holder.send(std::string(600, 'x')));
    EXPECT_EQ(status_of(holder.read_answer(5s)), 400);
    RawConnection after(port);
    ASSERT_TRUE(after.send(declared(1000) + std::string(1000, 'x')));
    EXPECT_EQ(status_of(after.read_answer(5s)), 400) << "the budget was not given back";
    EXPECT_TRUE(page->take_events().empty());
}
