/*
 * Fetches an address over HTTPS and follows redirects by hand. https_get fixes one deadline, then
 * loops: parse_https_address splits the address, fetch_once sends a single request, and
 * resolve_location turns a redirect's Location into the next address, which goes back through the
 * parser. That second pass is what keeps a redirect off plain HTTP. A failure carries the step it
 * happened in and a readable cause, so callers can build a message without knowing the HTTP
 * client.
 */
#include "online/https_fetch.h"

#include <httplib.h>
#include <openssl/x509_vfy.h>

#include <charconv>
#include <optional>

namespace mirrowvale::online {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHttps = "https://";
constexpr int kHttpsPort = 443;

struct HttpsAddress {
    std::string host;
    int port = kHttpsPort;
    std::string target; // path and query; the fragment never goes to the server
};

std::optional<HttpsAddress> parse_https_address(std::string_view url) {
    if (!url.starts_with(kHttps))
        return std::nullopt;
    url.remove_prefix(kHttps.size());
    url = url.substr(0, url.find('#'));
    const size_t authority_end = url.find_first_of("/?");
    std::string_view authority = url.substr(0, authority_end);
    HttpsAddress address;
    address.target = authority_end == std::string_view::npos ? "/" : std::string(url.substr(authority_end));
    if (address.target.starts_with('?'))
        address.target.insert(0, "/");
    // User information is refused, so the text before an @ can't be taken for the host.
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    // A bracketed IPv6 host keeps its colons; the port follows the bracket.
    size_t host_end = authority.starts_with('[') ? authority.find(']') : authority.rfind(':');
    // For "[::1]:8443" the closing bracket is at 4, so the host is "::1" without its brackets, and
    // host_end moves on to the colon at 5, after which the port is read.
    if (authority.starts_with('[')) {
        if (host_end == std::string_view::npos)
            return std::nullopt;
        address.host = std::string(authority.substr(1, host_end - 1));
        host_end = authority.size() > host_end + 1 && authority[host_end + 1] == ':' ? host_end + 1
                                                                                      : std::string_view::npos;
    } else {
        address.host = std::string(authority.substr(0, host_end));
    }
    if (host_end != std::string_view::npos) {
        std::string_view port = authority.substr(host_end + 1);
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
        // The whole text after the colon must be a number from 1 to 65535: an empty port, trailing
        // characters as in "443x" or an overflow refuses the address.
        if (port.empty() || error != std::errc() || end != port.data() + port.size() || address.port <= 0 ||
            address.port > 65535)
            return std::nullopt;
    }
    if (address.host.empty())
        return std::nullopt;
    return address;
}

// Puts back the brackets the parser took off an IPv6 host; without them the host's colons would
// run into the port.
std::string origin_of(const HttpsAddress& address) {
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return std::string(kHttps) + (ipv6 ? "[" + address.host + "]" : address.host) + ":" +
           std::to_string(address.port);
}

// The absolute address a Location header points to, read against the address it came from.
std::string resolve_location(const HttpsAddress& from, std::string_view location) {
    if (location.starts_with("//"))
        return "https:" + std::string(location);
    if (location.find("://") != std::string_view::npos)
        return std::string(location);
    if (location.starts_with('/'))
        return origin_of(from) + std::string(location);
    // A relative location replaces the last segment of the path. The query is cut first so that a
    // slash in it doesn't count: from "/a/b?x=/y" the location "c" gives the path "/a/c".
    const std::string path = from.target.substr(0, from.target.find('?'));
    return origin_of(from) + path.substr(0, path.rfind('/') + 1) + std::string(location);
}

// The client's own error names are terse; these say what happened.
std::string describe(httplib::Error error, bool past_deadline, std::chrono::milliseconds whole_limit) {
    // The deadline comes first because a callback that stops the request for lack of time also
    // surfaces as a client error, which would hide the real cause.
    if (past_deadline)
        return "no complete answer within " + std::to_string(whole_limit.count() / 1000) + " seconds";
    switch (error) {
    case httplib::Error::Connection:
        return "the connection could not be made";
    case httplib::Error::ConnectionTimeout:
        return "the connection timed out";
    case httplib::Error::Read:
        return "the connection ended or stalled while reading the answer";
    case httplib::Error::Write:
        return "the request could not be sent";
    case httplib::Error::SSLConnection:
        return "the secure connection could not be set up";
    case httplib::Error::SSLLoadingCerts:
        return "the trusted certificate authorities could not be loaded";
    case httplib::Error::SSLServerVerification:
        return "the server's certificate could not be verified";
    default:
        return "the request failed (" + httplib::to_string(error) + ")";
    }
}

// The system's authorities and, when given, one more; the client takes ownership.
std::variant<X509_STORE*, FetchFailure> trusted_authorities(const std::string& extra_ca_file) {
    // Until it is returned the store belongs to this function, so each failure frees it;
    // X509_STORE_free accepts null, which covers a failed X509_STORE_new.
    X509_STORE* store = X509_STORE_new();
    if (!store || X509_STORE_set_default_paths(store) != 1) {
        X509_STORE_free(store);
        return FetchFailure{FetchStep::Prepare, "the system's certificate authorities could not be loaded"};
    }
    if (!extra_ca_file.empty() && X509_STORE_load_file(store, extra_ca_file.c_str()) != 1) {
        X509_STORE_free(store);
        return FetchFailure{FetchStep::Prepare, "the certificate authority file " + extra_ca_file +
                                                    " could not be loaded"};
    }
    return store;
}

// The time left, but at least 1 ms, so a spent budget never becomes a zero or negative timeout.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

struct Hop {
    FetchOutcome outcome;
    std::optional<std::string> location; // set when the reply redirects
};

Hop fetch_once(const FetchRequest& request, const HttpsAddress& address, Clock::time_point deadline) {
    auto authorities = trusted_authorities(request.extra_ca_file);
    if (auto* failure = std::get_if<FetchFailure>(&authorities))
        return {std::move(*failure), std::nullopt};

    httplib::SSLClient client(address.host, address.port);
    client.set_ca_cert_store(std::get<X509_STORE*>(authorities));
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(std::min(request.limits.connect, remaining(deadline)));
    client.set_read_timeout(remaining(deadline));
    // Redirects come back as plain replies, so https_get can check each address before anything is
    // sent to it.
    client.set_follow_location(false);

    httplib::Headers headers(request.headers.begin(), request.headers.end());
    bool head_received = false;
    int status = 0;
    std::optional<std::string> location;
    std::string body;
    // Every piece of the answer checks the budget, so a server that trickles bytes cannot
    // keep the request alive past it.
    auto result = client.Get(
        address.target, headers,
        [&](const httplib::Response& response) {
            // From here on a failure counts as FetchStep::Read instead of Send.
            head_received = true;
            status = response.status;
            if (response.status >= 300 && response.status < 400 && response.has_header("Location"))
                location = response.get_header_value("Location");
            return Clock::now() < deadline;
        },
        [&](const char* data, size_t length) {
            body.append(data, length);
            return Clock::now() < deadline;
        },
        [&](uint64_t, uint64_t) { return Clock::now() < deadline; });
    if (!result) {
        const bool late = Clock::now() >= deadline;
        return {FetchFailure{head_received ? FetchStep::Read : FetchStep::Send,
                             describe(result.error(), late, request.limits.whole)},
                std::nullopt};
    }
    // When the response handler was not called, status is still 0 and has to come from the result.
    if (!head_received)
        status = result->status;
    return {FetchReply{status, std::move(body)}, std::move(location)};
}

} // namespace

FetchOutcome https_get(const FetchRequest& request) {
    // Set once for all hops, so a chain of slow redirects shares one budget instead of getting a
    // fresh one each time.
    const auto deadline = Clock::now() + request.limits.whole;
    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        auto address = parse_https_address(url);
        if (!address) {
            // Only the first address is ours; every later one came from a server.
            return FetchFailure{redirects == 0 ? FetchStep::Prepare : FetchStep::Send,
                                redirects == 0 ? "the address " + url + " is not an https address"
                                               : "a redirect to " + url + " was refused: only https addresses are followed"};
        }
        auto hop = fetch_once(request, *address, deadline);
        // A reply that doesn't redirect is final whatever its status; judging a 404 is left to the
        // caller.
        if (!hop.location || std::holds_alternative<FetchFailure>(hop.outcome))
            return std::move(hop.outcome);
        // Tested after the fetch, so a limit of 10 allows 11 requests, and a limit of 0 fails on
        // the first redirect.
        if (redirects == request.max_redirects)
            return FetchFailure{FetchStep::Send, "more than " + std::to_string(request.max_redirects) + " redirects"};
        url = resolve_location(*address, *hop.location);
    }
}

} // namespace mirrowvale::online
