/*
 * Runs the Image Studio HTTP client against real sockets on the loopback address. In most tests a
 * ScriptedResponder takes one connection on its own thread, reads the request and plays back a
 * response, while the test thread calls image_studio_request and turns the result into one line
 * with outcome. The request's bytes are asked for after the client call, because received waits
 * for the responder's thread to end. The remaining tests probe ports and measure how long the
 * client takes to give up.
 */
#include "studio/comfy_client.h"

#include "studio/studio_fixture.h"
#include "json/writer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mirrowvale;
using namespace std::chrono_literals;
using studio::ComfyAddress;
using mirrowvale::testing::LoopbackListener;

namespace {

using Clock = std::chrono::steady_clock;

// What the scripted server does once it has the request.
enum class Ending {
    Close,    // writes the response and closes
    KeepOpen, // writes the response and waits for the client to go
};

// A raw TCP server on 127.0.0.1 and a free port that takes one connection, records the
// request's bytes, writes a given response (or, without one, nothing at all) and then
// closes or waits for the client to close. Every wait is bounded, so a client that never
// comes or never goes cannot hold a test for long.
class ScriptedResponder {
  public:
    // The thread starts while the object is being built and holds its address, which is why the
    // class cannot be copied. The response is moved into the lambda, so the thread does not depend
    // on the caller's string.
    explicit ScriptedResponder(std::optional<std::string> response, Ending ending = Ending::Close)
        : m_thread([this, response = std::move(response), ending] { serve(response, ending); }) {}
    ScriptedResponder(const ScriptedResponder&) = delete;
    ScriptedResponder& operator=(const ScriptedResponder&) = delete;
    ~ScriptedResponder() {
        // A std::thread destroyed while still joinable ends the program, so the join is needed
        // even in tests that never ask for the request.
        if (m_thread.joinable())
            m_thread.join();
    }

    std::uint16_t port() const { return m_listener.port(); }
    ComfyAddress address() const { return {"127.0.0.1", port()}; }

    // The request's bytes, once the exchange is over.
    std::string received() {
        // The join is also what makes the read below free of a race: the server thread alone
        // writes m_request, and it has ended by then. A second call finds nothing to join and
        // returns the same bytes. Called before the client connects, this would wait out the 5 s
        // and return an empty text.
        if (m_thread.joinable())
            m_thread.join();
        return m_request;
    }

  private:
    static constexpr int kWaitMs = 5000;

    static bool readable(int fd) {
        pollfd waiting{fd, POLLIN, 0};
        // A poll that times out gives 0 and one that fails gives -1, and both count as not
        // readable. A closed connection does count as readable; the recv that follows then reports
        // the end.
        return ::poll(&waiting, 1, kWaitMs) == 1;
    }

    // Reads until the head and the body its Content-Length announces are in, or the client
    // closes.
    void read_request(int fd) {
        char block[4096];
        while (readable(fd)) {
            ssize_t got = ::recv(fd, block, sizeof block, 0);
            if (got <= 0)
                return;
            m_request.append(block, static_cast<size_t>(got));
            // TCP may deliver the request in pieces, so the search runs over everything gathered
            // so far and not over the latest block.
            auto head_end = m_request.find("\r\n\r\n");
            if (head_end == std::string::npos)
                continue;
            size_t body_length = 0;
            auto header = m_request.find("Content-Length: ");
            // The position check keeps the same words in a body from being taken for the header.
            if (header != std::string::npos && header < head_end)
                body_length = std::stoul(m_request.substr(header + 16));
            // "Content-Length: " has 16 characters, and stoul stops at the line end after the
            // digits. With the head's end found at 100 and a length of 2, the request is complete
            // at 100 + 4 + 2 = 106 bytes, the 4 being the blank line's \r\n\r\n.
            if (m_request.size() >= head_end + 4 + body_length)
                return;
        }
    }

    void serve(const std::optional<std::string>& response, Ending ending) {
        if (!readable(m_listener.fd()))
            return;
        int fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The request is read before anything is sent or closed: closing a socket with unread
        // bytes can reset the connection, and the client could then lose the response.
        read_request(fd);
        // An empty response and no response differ: the empty one sends nothing and goes on to
        // close, while a missing one leaves the client waiting on an open connection. MSG_NOSIGNAL
        // turns a write to a client that has gone into an error instead of a SIGPIPE that would
        // end the test program.
        if (response)
            ::send(fd, response->data(), response->size(), MSG_NOSIGNAL);
        if (!response || ending == Ending::KeepOpen) {
            char block[256];
            // Whatever still arrives is thrown away until the client closes, which makes recv
            // return 0, or until 5 s pass without a byte.
            while (readable(fd) && ::recv(fd, block, sizeof block, 0) > 0) {
            }
        }
        ::close(fd);
    }

    // Declared before the thread, which uses them from its first moment.
    LoopbackListener m_listener{4};
    std::string m_request;
    std::thread m_thread;
};

// A port on which nothing listens: taken free from the system and released at once.
std::uint16_t unused_port() {
    return LoopbackListener(1).port();
}

// One line for a value or a message, so a table states either and a failure shows which.
std::string outcome(const Result<json::Value>& result) {
    // The leading word keeps the two kinds apart, so a reply that is the JSON text "queued" cannot
    // be mistaken for a message. The compact form makes the comparison independent of the spaces
    // and key order in the reply.
    if (result)
        return "value " + json::write_compact(*result);
    return "error " + result.error().message;
}

std::string expected_request(std::string_view start_line, std::uint16_t port, std::string_view body) {
    // The header order and the line ends are part of what is checked. The length is the size of
    // the string in bytes: the é in Café takes two in UTF-8, so a client that counted characters
    // would announce one too few.
    return std::string(start_line) + "\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
}

TEST(ComfyClient, requests_are_sent_as_exact_bytes) {
    struct Case {
        std::string name;
        std::string method;
        std::string path;
        std::optional<json::Value> body;
        std::string start_line;
        std::string body_text;
    };
    const std::vector<Case> cases{
        {"get_without_body_sends_length_zero", "GET", "/queue", std::nullopt, "GET /queue HTTP/1.1", ""},
        {"empty_object_is_two_bytes", "POST", "/interrupt", json::Value::object(), "POST /interrupt HTTP/1.1",
         "{}"},
        {"body_is_compact_with_sorted_keys_and_byte_length", "POST", "/prompt",
         json::Value::parse(R"({"prompt": {"3": {"inputs": {"text": "Café"}}}, "client_id": "mirrowvale"})"),
         "POST /prompt HTTP/1.1", R"({"client_id":"mirrowvale","prompt":{"3":{"inputs":{"text":"Café"}}}})"},
        {"history_path_is_sent_as_given", "GET", "/history/abc-123", std::nullopt,
         "GET /history/abc-123 HTTP/1.1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own server, since one takes a single connection. The response
        // announces no length; its body ends where the server closes.
        ScriptedResponder server("HTTP/1.1 200 OK\r\n\r\n{}");
        auto reply = studio::image_studio_request(server.address(), c.method, c.path, c.body);
        EXPECT_EQ(outcome(reply), "value {}");
        EXPECT_EQ(server.received(), expected_request(c.start_line, server.port(), c.body_text));
    }
}

TEST(ComfyClient, responses_give_their_json_value_or_one_message) {
    struct Case {
        std::string name;
        std::string response;
        std::string expected;
    };
    // The blank line that ends the head is included, so a chunked case adds just the sizes and
    // data.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // This message is for a size that cannot be read as a number. A missing size line or line end
    // is an invalid chunked response, and data shorter than its size is an incomplete one.
    const std::string chunk_size_message = "error Mirrowvale received an invalid HTTP chunk size.";
    const std::vector<Case> cases{
        {"object", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"b\": 1, \"a\": [true]}",
         R"(value {"a":[true],"b":1})"},
        {"array", "HTTP/1.1 200 OK\r\n\r\n [1, 2] \n", "value [1,2]"},
        {"text", "HTTP/1.1 200 OK\r\n\r\n\"queued\"", R"(value "queued")"},
        {"number", "HTTP/1.1 200 OK\r\n\r\n42", "value 42"},
        {"content_length_plays_no_part", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[1,2]", "value [1,2]"},
        {"status_without_reason_phrase_succeeds", "HTTP/1.1 200\r\n\r\n{\"ok\":true}",
         R"(value {"ok":true})"},
        {"head_without_other_headers", "HTTP/1.1 200 OK\r\n\r\ntrue", "value true"},
        {"empty_success_body_is_not_json", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         "error Mirrowvale could not parse the Image Studio response: EOF while parsing a value at line 1 column 0"},
        {"blank_success_body_is_not_json", "HTTP/1.1 200 OK\r\n\r\n  \n",
         "error Mirrowvale could not parse the Image Studio response: EOF while parsing a value at line 2 "
         "column 0"},
        {"invalid_success_body", "HTTP/1.1 200 OK\r\n\r\nnot json",
         "error Mirrowvale could not parse the Image Studio response: expected value at line 1 column 2"},
        {"other_status_with_200_in_reason_fails", "HTTP/1.1 500 Not 200 Today\r\n\r\n",
         "error Image Studio returned HTTP/1.1 500 Not 200 Today"},
        {"error_with_json_body_gives_its_compact_text",
         "HTTP/1.1 400 Bad Request\r\n\r\n{ \"z\": 1, \"a\": {\"y\": \"x\"} }\n",
         R"(error Image Studio returned HTTP/1.1 400 Bad Request: {"a":{"y":"x"},"z":1})"},
        {"error_with_text_body_gives_it_trimmed", "HTTP/1.1 400 Bad Request\r\n\r\n  bad \n",
         "error Image Studio returned HTTP/1.1 400 Bad Request: bad"},
        {"error_with_blank_body_ends_with_status_line", "HTTP/1.1 400 Bad Request\r\n\r\n \r\n\t",
         "error Image Studio returned HTTP/1.1 400 Bad Request"},
        {"error_with_empty_body_ends_with_status_line", "HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\n",
         "error Image Studio returned HTTP/1.1 404 Not Found"},
        {"invalid_utf8_is_replaced_in_status_and_detail", "HTTP/1.1 404 N\xFFpe\r\n\r\nbad \xFE",
         "error Image Studio returned HTTP/1.1 404 N\uFFFDpe: bad \uFFFD"},
        {"no_response_at_all", "", "error Mirrowvale received an invalid Image Studio HTTP response."},
        {"head_never_ends", "HTTP/1.1 200 OK\r\n{}",
         "error Mirrowvale received an invalid Image Studio HTTP response."},
        {"chunked_body", chunked + "5\r\n\"hi!\"\r\n0\r\n\r\n", R"(value "hi!")"},
        {"chunked_in_any_letter_case",
         "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: Chunked\r\n\r\n5\r\n\"hi!\"\r\n0\r\n\r\n", R"(value "hi!")"},
        {"chunked_header_without_space_is_not_decoded",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n5\r\n\"hi!\"\r\n0\r\n\r\n",
         "error Mirrowvale could not parse the Image Studio response: trailing characters at line 2 column "
         "5"},
        {"chunks_are_joined", chunked + "3\r\n[1,\r\n2\r\n2]\r\n0\r\n\r\n", "value [1,2]"},
        {"chunk_extension_is_dropped", chunked + "5;ext=1\r\n\"hi!\"\r\n0;last\r\n\r\n", R"(value "hi!")"},
        {"chunk_size_is_hexadecimal", chunked + "1A\r\n\"abcdefghijklmnopqrstuvwx\"\r\n0\r\n\r\n",
         R"(value "abcdefghijklmnopqrstuvwx")"},
        {"chunk_size_with_plus_and_spaces", chunked + " +5 ;x\r\n\"hi!\"\r\n0\r\n\r\n", R"(value "hi!")"},
        {"trailers_after_last_chunk_are_ignored", chunked + "2\r\n{}\r\n0\r\nX-Trailer: 1\r\n\r\n",
         "value {}"},
        {"empty_chunked_success_is_not_json", chunked + "0\r\n\r\n",
         "error Mirrowvale could not parse the Image Studio response: EOF while parsing a value at line 1 column 0"},
        {"chunked_error_body_is_decoded_for_the_detail",
         "HTTP/1.1 400 Bad Request\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "error Image Studio returned HTTP/1.1 400 Bad Request: hello"},
        {"chunk_size_not_hexadecimal", chunked + "g\r\nhello\r\n0\r\n\r\n", chunk_size_message},
        {"chunk_size_negative", chunked + "-5\r\nhello\r\n0\r\n\r\n", chunk_size_message},
        {"chunk_size_lone_plus", chunked + "+\r\nhello\r\n0\r\n\r\n", chunk_size_message},
        {"chunk_size_empty", chunked + "\r\nhello\r\n0\r\n\r\n", chunk_size_message},
        {"chunk_size_with_prefix", chunked + "0x5\r\nhello\r\n0\r\n\r\n", chunk_size_message},
        {"chunk_size_over_64_bits", chunked + "10000000000000000\r\nhello\r\n0\r\n\r\n", chunk_size_message},
        {"chunk_size_not_utf8", chunked + "5\xFF\r\nhello\r\n0\r\n\r\n", chunk_size_message},
        {"chunk_size_at_64_bit_limit_is_incomplete", chunked + "FFFFFFFFFFFFFFFF\r\nhello\r\n",
         "error Mirrowvale received an incomplete chunked HTTP response."},
        {"missing_final_chunk", chunked + "5\r\n\"hi!\"\r\n",
         "error Mirrowvale received an invalid chunked HTTP response."},
        {"empty_chunked_body", chunked, "error Mirrowvale received an invalid chunked HTTP response."},
        {"size_line_without_line_end", chunked + "5;x",
         "error Mirrowvale received an invalid chunked HTTP response."},
        {"chunk_shorter_than_its_size", chunked + "10\r\nhello",
         "error Mirrowvale received an incomplete chunked HTTP response."},
        {"chunk_without_closing_line_end", chunked + "5\r\nhello",
         "error Mirrowvale received an incomplete chunked HTTP response."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For the case with an empty response the server closes without sending a byte, so the
        // client sees the end of the stream straight away.
        ScriptedResponder server(c.response);
        EXPECT_EQ(outcome(studio::image_studio_request(server.address(), "GET", "/queue", std::nullopt)),
                  c.expected);
    }
}

// ComfyUI leaves its answer empty only to an interrupt and to a change of its queue; to
// anything else an empty answer is a broken one.
TEST(ComfyClient, an_empty_success_counts_only_for_the_interrupt_and_the_queue_change) {
    struct Case {
        std::string name;
        std::string method;
        std::string path;
        std::string response;
        std::string expected;
    };
    const std::string empty = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    // Only the last chunk, of size 0, so the body is empty once decoded although bytes followed
    // the head.
    const std::string empty_chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
    const std::string not_json =
        "error Mirrowvale could not parse the Image Studio response: EOF while parsing a value at line 1 column 0";
    // Method and whole path both decide: GET /interrupt and POST /queue/clear are refused an empty
    // answer. Empty means no bytes at all, so a body of blanks is parsed and fails even for the
    // queue change.
    const std::vector<Case> cases{
        {"interrupt", "POST", "/interrupt", empty, "value null"},
        {"queue change", "POST", "/queue", empty, "value null"},
        {"queue change, chunked", "POST", "/queue", empty_chunked, "value null"},
        {"queue change with a body", "POST", "/queue", "HTTP/1.1 200 OK\r\n\r\n{}", "value {}"},
        {"queue change, blank", "POST", "/queue", "HTTP/1.1 200 OK\r\n\r\n \n",
         "error Mirrowvale could not parse the Image Studio response: EOF while parsing a value at line 2 column 0"},
        {"queue reading", "GET", "/queue", empty, not_json},
        {"queue reading, chunked", "GET", "/queue", empty_chunked, not_json},
        {"prompt", "POST", "/prompt", empty, not_json},
        {"history", "GET", "/history/abc", empty, not_json},
        {"interrupt by GET", "GET", "/interrupt", empty, not_json},
        {"a longer path", "POST", "/queue/clear", empty, not_json},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResponder server(c.response);
        // The optional is written out because the two branches need a common type; std::nullopt
        // alone would not give one with a plain value.
        const auto body = c.method == "POST" ? std::optional<json::Value>(json::Value::object()) : std::nullopt;
        EXPECT_EQ(outcome(studio::image_studio_request(server.address(), c.method, c.path, body)), c.expected);
    }
}

TEST(ComfyClient, unfinished_exchanges_fail_after_the_read_time_out) {
    struct Case {
        std::string name;
        std::optional<std::string> response;
    };
    // The second case has a complete JSON body and still fails, because the client takes the close
    // of the connection as the end of the response and the server does not close.
    const std::vector<Case> cases{
        {"server_never_answers", std::nullopt},
        {"server_answers_but_keeps_the_connection", "HTTP/1.1 200 OK\r\n\r\n{}"},
    };
    const auto io_timeout = 300ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResponder server(c.response, Ending::KeepOpen);
        auto started = Clock::now();
        auto reply =
            studio::image_studio_request(server.address(), "GET", "/queue", std::nullopt, {io_timeout});
        auto took = Clock::now() - started;
        EXPECT_EQ(
            outcome(reply),
            "error Mirrowvale could not read the Image Studio response: Connection timed out (os error 110)");
        EXPECT_GE(took, io_timeout - 20ms);
        // The limit lies below the 5 s after which the server itself would close, so a pass shows
        // that the client's own time-out ended the wait. The 20 ms above allow for a timer that
        // fires slightly early.
        EXPECT_LT(took, 3s);
    }
}

TEST(ComfyClient, nothing_listening_gives_the_connect_message_and_a_quick_no) {
    ComfyAddress address{"127.0.0.1", unused_port()};
    EXPECT_EQ(outcome(studio::image_studio_request(address, "GET", "/queue", std::nullopt)),
              "error Mirrowvale could not connect to Image Studio: Connection refused (os error 111)");
    auto started = Clock::now();
    EXPECT_FALSE(studio::probe_image_studio_port(address));
    EXPECT_LT(Clock::now() - started, studio::kImageStudioProbeTimeout + 200ms);
}

TEST(ComfyClient, host_names_are_resolved_for_requests_and_the_probe) {
    for (std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        {
            // The probe uses up a server's only connection, so it gets one of its own, and the
            // block ends that server before the next starts. The probe sends no request; once it
            // closes, the server's read ends and its thread can be joined.
            ScriptedResponder server("");
            EXPECT_TRUE(studio::probe_image_studio_port({host, server.port()}));
        }
        ScriptedResponder server("HTTP/1.1 200 OK\r\n\r\n[]");
        EXPECT_EQ(outcome(studio::image_studio_request({host, server.port()}, "GET", "/queue", std::nullopt)),
                  "value []");
        // The header carries the host as the caller wrote it and not the address it was resolved
        // to. The line ends on both sides make sure the whole line is matched.
        EXPECT_NE(server.received().find("\r\nHost: " + host + ":" + std::to_string(server.port()) + "\r\n"),
                  std::string::npos);
    }
}

// A listener whose accept queue is full drops further handshakes, so a connect to it
// neither succeeds nor is refused: the probe must give up at its time-out.
TEST(ComfyClient, probe_gives_up_at_its_time_out) {
    LoopbackListener listener(0);
    ComfyAddress comfy{"127.0.0.1", listener.port()};
    bool full = false;
    // Nobody accepts here, so each probe that succeeds leaves its connection in the queue. The
    // first that fails shows that the queue is full and ends the loop, so the 100 ms are waited
    // for about once and not 16 times.
    for (int attempt = 0; attempt < 16 && !full; ++attempt)
        full = !studio::probe_image_studio_port(comfy, 100ms);
    // Without a full queue the probe below would simply connect, and its measured time would say
    // nothing about the time-out.
    ASSERT_TRUE(full) << "the listener's queue never filled";
    auto started = Clock::now();
    EXPECT_FALSE(studio::probe_image_studio_port(comfy));
    auto took = Clock::now() - started;
    // The lower limit tells a real time-out from a quick refusal, and the upper one leaves room
    // for a slow machine.
    EXPECT_GE(took, studio::kImageStudioProbeTimeout - 20ms);
    EXPECT_LT(took, studio::kImageStudioProbeTimeout + 500ms);
}

} // namespace
