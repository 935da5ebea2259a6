#include "studio/comfy_client.h"

#include "platform/tcp_socket.h"
#include "studio/image_studio_cancel.h"
#include "json/strict_reader.h"
#include "json/utf8.h"
#include "json/valid_utf8.h"
#include "json/writer.h"

#include <algorithm>
#include <charconv>

namespace mirrowvale::studio {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

constexpr std::string_view kInvalidResponse = "Mirrowvale received an invalid Image Studio HTTP response.";
constexpr std::string_view kInvalidChunked = "Mirrowvale received an invalid chunked HTTP response.";
constexpr std::string_view kInvalidChunkSize = "Mirrowvale received an invalid HTTP chunk size.";
constexpr std::string_view kIncompleteChunk = "Mirrowvale received an incomplete chunked HTTP response.";

Error failure(std::string_view message) {
    return Error{std::string(message)};
}

std::string address_text(const ComfyAddress& address) {
    return address.host + ":" + std::to_string(address.port);
}

// Every request carries the same four headers, a GET without a body too, and asks the
// server to close the connection, which is how the end of the response is known.
std::string request_text(std::string_view method, std::string_view path, const std::string& host,
                         const std::string& body) {
    std::string text;
    text.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
    text.append("Host: ").append(host).append(kLineEnd);
    text.append("Content-Type: application/json\r\n");
    text.append("Content-Length: ").append(std::to_string(body.size())).append(kLineEnd);
    text.append("Connection: close\r\n\r\n");
    text.append(body);
    return text;
}

// The head's first line; a head of one line has no line feed at all.
std::string_view status_line_of(std::string_view head) {
    auto line_feed = head.find('\n');
    if (line_feed == std::string_view::npos)
        return head;
    auto line = head.substr(0, line_feed);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Success is the status code itself, the field after the version: a reason phrase may be
// missing, and may contain "200" while the code says something else.
bool is_success(std::string_view status_line) {
    auto space = status_line.find(' ');
    if (space == std::string_view::npos)
        return false;
    auto code = status_line.substr(space + 1);
    return code.substr(0, code.find(' ')) == "200";
}

bool is_chunked(std::string head) {
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return head.find("transfer-encoding: chunked") != std::string::npos;
}

Result<std::uint64_t> read_chunk_size(std::string_view line) {
    if (!json::is_valid_utf8(line))
        return failure(kInvalidChunkSize);
    // Chunk extensions carry nothing that ComfyUI's answers need.
    auto digits = json::trim_unicode_white_space(line.substr(0, line.find(';')));
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::uint64_t size = 0;
    auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (digits.empty() || problem != std::errc{} || end != digits.data() + digits.size())
        return failure(kInvalidChunkSize);
    return size;
}

// A chunked body must end with its zero-size chunk, so a body cut off between chunks is
// told apart from a complete one. What follows the last chunk (trailers) is not needed.
Result<std::string> decode_chunked(std::string_view body) {
    std::string decoded;
    size_t at = 0;
    for (;;) {
        if (body.size() - at < 2)
            return failure(kInvalidChunked);
        auto line_end = body.find(kLineEnd, at);
        if (line_end == std::string_view::npos)
            return failure(kInvalidChunked);
        auto size = TRY(read_chunk_size(body.substr(at, line_end - at)));
        if (size == 0)
            return decoded;
        auto data = line_end + kLineEnd.size();
        auto left = body.size() - data;
        // Compared this way round so that a size near the 64-bit limit cannot wrap.
        if (left < 2 || left - 2 < size)
            return failure(kIncompleteChunk);
        decoded.append(body.substr(data, size));
        at = data + size + 2;
    }
}

Error status_failure(std::string_view status_line, std::string_view body, const RefusalReader& explain) {
    auto message = "Image Studio returned " + std::string(status_line);
    auto text = json::replace_invalid_utf8(std::string(body));
    auto trimmed = json::trim_unicode_white_space(text);
    if (trimmed.empty())
        return Error{message};
    auto parsed = json::read_strict(body);
    if (parsed && explain) {
        if (auto reason = explain(*parsed))
            return Error{message + ": " + *reason};
    }
    return Error{message + ": " + (parsed ? json::write_compact(*parsed) : std::string(trimmed))};
}

// ComfyUI acknowledges an interrupt and a change of its queue with an empty body; every
// other answer of its carries JSON.
bool answered_empty(std::string_view method, std::string_view path) {
    return method == "POST" && (path == "/interrupt" || path == "/queue");
}

Result<json::Value> read_response(std::string_view response, std::string_view method, std::string_view path,
                                  const RefusalReader& explain) {
    auto head_end = response.find(kHeadEnd);
    if (head_end == std::string_view::npos)
        return failure(kInvalidResponse);
    auto head = json::replace_invalid_utf8(std::string(response.substr(0, head_end)));
    // A Content-Length in the answer plays no part: the body is everything up to the
    // close, or what its chunks hold.
    std::string_view body = response.substr(head_end + kHeadEnd.size());
    std::string decoded;
    if (is_chunked(head)) {
        decoded = TRY(decode_chunked(body));
        body = decoded;
    }
    auto status_line = status_line_of(head);
    if (!is_success(status_line))
        return status_failure(status_line, body, explain);
    // Only an entirely empty body counts as that acknowledgement; anything else must be JSON.
    if (body.empty() && answered_empty(method, path))
        return json::Value(nullptr);
    auto value = json::read_strict(body);
    if (!value)
        return Error{"Mirrowvale could not parse the Image Studio response: " + value.error().message};
    return std::move(value).value();
}

} // namespace

Result<json::Value> image_studio_request(const ComfyAddress& address, std::string_view method,
                                         std::string_view path, const std::optional<json::Value>& body,
                                         const ComfyTimeouts& timeouts, const RefusalReader& explain) {
    auto connection = platform::TcpStream::connect(address.host, address.port);
    if (!connection)
        return Error{"Mirrowvale could not connect to Image Studio: " + connection.error().message};
    // A refused time-out only takes the bound away; the exchange itself can still work.
    connection->set_io_timeout(timeouts.io);
    // The app's close ends the exchange at once rather than after the I/O time-out.
    CancellableConnection cancellable(*connection);
    auto body_text = body ? json::write_compact(*body) : std::string();
    auto sent = connection->write_all(request_text(method, path, address_text(address), body_text));
    if (!sent)
        return Error{"Mirrowvale could not send an Image Studio request: " + sent.error().message};
    auto response = connection->read_to_end();
    if (!response)
        return Error{"Mirrowvale could not read the Image Studio response: " + response.error().message};
    return read_response(*response, method, path, explain);
}

bool probe_image_studio_port(const ComfyAddress& address, std::chrono::milliseconds timeout) {
    return platform::tcp_port_answers(address.host, address.port, timeout);
}

} // namespace mirrowvale::studio
