// llama-server-standin: a small fake of the local AI engine for tests. The app starts it
// exactly like the real engine program and talks HTTP to it, so the real process start,
// health wait, stop and chat-completion code all run against it. Test-only; never installed.
//
// Command line (what the app passes):
//   --model PATH --n-gpu-layers N --ctx-size N --host H --port P --reasoning on|off
//   [--cache-type-k q8_0 --cache-type-v q8_0]
// An unknown option or a bad value exits with code 2 (after the start was recorded).
// The model file is not opened; it need not exist.
//
// Endpoints:
//   GET  /health               503 {"error":{"code":503,"message":"Loading model",...}} while
//                              loading, then 200 {"status":"ok"}
//   POST /v1/chat/completions  200 with an OpenAI-style chat.completion whose only choice's
//                              content is "Echo: " + the content of the last message
//                              (503 while loading, 400 when the body is not usable JSON)
//
// Environment, read once at start:
//   MIRROWVALE_STANDIN_LOG=FILE           append one JSON line per event to FILE:
//       {"event":"start","pid":N,"argv":[...],"cwd":"..."}   at start (argv without the
//                                                            program name)
//       {"event":"request","pid":N,"path":"/v1/chat/completions","body":"..."}
//                                                            per completion request, raw body
//       {"event":"hold","pid":N,"holder_pid":N,"ms":N}       see HOLD_PORT_MS
//       {"event":"exit","pid":N,"signal":"SIGTERM"}          on SIGTERM / SIGINT
//   MIRROWVALE_STANDIN_LOAD_MS=N          /health (and completions) answer 503 for the first
//                                         N ms after start (default 0)
//   MIRROWVALE_STANDIN_NEVER_HEALTHY=1    /health answers 503 forever
//   MIRROWVALE_STANDIN_EXIT_AT_ONCE=1     exit with code 1 right after recording the start
//   MIRROWVALE_STANDIN_SIGNAL_AT_ONCE=N   end by signal N right after recording the start
//                                         (9 writes no core file)
//   MIRROWVALE_STANDIN_LOAD_FAILS_MS=N    listen and answer 503 as if loading, then exit with
//                                         code 3 after N ms, as an engine whose model does not
//                                         load
//   MIRROWVALE_STANDIN_DROP_COMPLETIONS=1 end with code 4 when a completion request arrives,
//                                         so its connection closes without an answer
//   MIRROWVALE_STANDIN_IGNORE_SIGTERM=1   ignore SIGTERM (SIGKILL still ends it)
//   MIRROWVALE_STANDIN_HEALTH_HTTP10=1    answer with "HTTP/1.0" status lines. httplib always
//                                         writes HTTP/1.1, so in this mode the whole server is
//                                         a plain socket accept loop (one thread per
//                                         connection, Connection: close, same answers); the
//                                         host must then be an IPv4 literal
//   MIRROWVALE_STANDIN_REPLY=TEXT         reply content instead of the echo
//   MIRROWVALE_STANDIN_REASONING_ONLY=1   the message has "content":"" and the reply text in
//                                         "reasoning_content"
//   MIRROWVALE_STANDIN_REPLY_STATUS=N     answer completions with status N and
//   MIRROWVALE_STANDIN_REPLY_BODY=TEXT    this raw body (either one alone works: status alone
//                                         sends a small error body, body alone is sent with 200)
//   MIRROWVALE_STANDIN_REPLY_DELAY_MS=N   sleep N ms before answering a completion
//   MIRROWVALE_STANDIN_CONTROL=FILE       read FILE at every completion request; when it holds a
//                                         JSON object, its "delayMs", "status" and "reply"
//                                         override the three settings above for that request,
//                                         so a test can steer one request at a time; its
//                                         "when" list of {"bodyContains":TEXT, and any of
//                                         the three} overrides them again for a request
//                                         whose raw body holds TEXT (the first match wins);
//                                         "hold": true (at the top or in a rule) holds the
//                                         answer until the file, read again every 20 ms, no
//                                         longer holds that request (at most 10 minutes), so a
//                                         test lets the reply go once it has seen what it
//                                         waits for; the answer follows the file as it then is
//   MIRROWVALE_STANDIN_INVALID_UTF8=1     200 reply whose content is the reply text, a blank
//                                         and the single byte 0xFF (not valid UTF-8)
//   MIRROWVALE_STANDIN_HOLD_PORT_MS=N     after binding, fork a holder process that shares the
//                                         listening socket; once the stand-in itself has ended
//                                         (SIGTERM, SIGKILL, anything) the holder keeps
//                                         accepting and closing connections on the port for
//                                         N ms, then exits. Its pid is in the "hold" event.
//
// SIGTERM and SIGINT end the program with code 0 at once, in-flight requests included.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
    std::string log_path;
    long load_ms = 0;
    bool never_healthy = false;
    bool exit_at_once = false;
    int signal_at_once = 0;
    long load_fails_ms = 0;
    bool drop_completions = false;
    bool ignore_sigterm = false;
    bool http10 = false;
    std::optional<std::string> reply;
    bool reasoning_only = false;
    int reply_status = 0;
    std::optional<std::string> reply_body;
    long reply_delay_ms = 0;
    bool hold = false;
    bool invalid_utf8 = false;
    long hold_port_ms = 0;
    std::string control_path;
};

struct Options {
    std::string model, host;
    int port = 0;
};

struct Answer {
    int status = 200;
    std::string body;
};

Settings g_settings;
Clock::time_point g_started;

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool env_flag(const char* name) {
    return env_text(name) == "1";
}

long env_number(const char* name) {
    auto value = env_text(name);
    if (!value || value->empty())
        return 0;
    return std::strtol(value->c_str(), nullptr, 10);
}

Settings read_settings() {
    Settings s;
    s.log_path = env_text("MIRROWVALE_STANDIN_LOG").value_or("");
    s.load_ms = env_number("MIRROWVALE_STANDIN_LOAD_MS");
    s.never_healthy = env_flag("MIRROWVALE_STANDIN_NEVER_HEALTHY");
    s.exit_at_once = env_flag("MIRROWVALE_STANDIN_EXIT_AT_ONCE");
    s.signal_at_once = static_cast<int>(env_number("MIRROWVALE_STANDIN_SIGNAL_AT_ONCE"));
    s.load_fails_ms = env_number("MIRROWVALE_STANDIN_LOAD_FAILS_MS");
    s.drop_completions = env_flag("MIRROWVALE_STANDIN_DROP_COMPLETIONS");
    s.ignore_sigterm = env_flag("MIRROWVALE_STANDIN_IGNORE_SIGTERM");
    s.http10 = env_flag("MIRROWVALE_STANDIN_HEALTH_HTTP10");
    s.reply = env_text("MIRROWVALE_STANDIN_REPLY");
    s.reasoning_only = env_flag("MIRROWVALE_STANDIN_REASONING_ONLY");
    s.reply_status = static_cast<int>(env_number("MIRROWVALE_STANDIN_REPLY_STATUS"));
    s.reply_body = env_text("MIRROWVALE_STANDIN_REPLY_BODY");
    s.reply_delay_ms = env_number("MIRROWVALE_STANDIN_REPLY_DELAY_MS");
    s.control_path = env_text("MIRROWVALE_STANDIN_CONTROL").value_or("");
    s.invalid_utf8 = env_flag("MIRROWVALE_STANDIN_INVALID_UTF8");
    s.hold_port_ms = env_number("MIRROWVALE_STANDIN_HOLD_PORT_MS");
    return s;
}

// One write() per line on an O_APPEND descriptor, so lines from several stand-ins sharing
// one log file never interleave.
void log_event(json event) {
    if (g_settings.log_path.empty())
        return;
    event["pid"] = static_cast<long>(getpid());
    std::string line = event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    int fd = open(g_settings.log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

bool is_integer(const std::string& text) {
    if (text.empty())
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

std::optional<std::string> parse_options(const std::vector<std::string>& args, Options& out) {
    bool have_k = false, have_v = false;
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::string& name = args[i];
        if (i + 1 >= args.size())
            return "missing value after " + name;
        const std::string& value = args[i + 1];
        if (name == "--model") {
            out.model = value;
        } else if (name == "--n-gpu-layers" || name == "--ctx-size") {
            if (!is_integer(value))
                return "bad number for " + name + ": " + value;
        } else if (name == "--host") {
            out.host = value;
        } else if (name == "--port") {
            if (!is_integer(value))
                return "bad port: " + value;
            out.port = std::atoi(value.c_str());
            if (out.port < 1 || out.port > 65535)
                return "bad port: " + value;
        } else if (name == "--reasoning") {
            if (value != "on" && value != "off")
                return "bad value for --reasoning: " + value;
        } else if (name == "--cache-type-k" || name == "--cache-type-v") {
            if (value != "q8_0")
                return "unsupported cache type: " + value;
            (name == "--cache-type-k" ? have_k : have_v) = true;
        } else {
            return "unknown option: " + name;
        }
    }
    if (out.model.empty())
        return "--model is required";
    if (have_k != have_v)
        return "--cache-type-k and --cache-type-v go together";
    if (out.host.empty())
        out.host = "127.0.0.1";
    if (out.port == 0)
        out.port = 8080;
    return std::nullopt;
}

bool loaded() {
    if (g_settings.never_healthy || g_settings.load_fails_ms > 0)
        return false;
    return Clock::now() - g_started >= std::chrono::milliseconds(g_settings.load_ms);
}

std::string error_body(int code, const std::string& message, const std::string& type) {
    return json{{"error", {{"code", code}, {"message", message}, {"type", type}}}}.dump();
}

Answer loading_answer() {
    return {503, error_body(503, "Loading model", "unavailable_error")};
}

Answer health_answer() {
    if (!loaded())
        return loading_answer();
    return {200, R"({"status":"ok"})"};
}

std::string last_message_text(const json& messages) {
    const json& content = messages.back().value("content", json(""));
    return content.is_string() ? content.get<std::string>() : content.dump();
}

// The settings of one request: the start-up ones, overridden by the control file's
// fields when it exists.
void apply_control(const json& control, Settings& s) {
    if (control.contains("delayMs") && control["delayMs"].is_number_integer())
        s.reply_delay_ms = control["delayMs"].get<long>();
    if (control.contains("status") && control["status"].is_number_integer())
        s.reply_status = control["status"].get<int>();
    if (control.contains("reply") && control["reply"].is_string())
        s.reply = control["reply"].get<std::string>();
    if (control.contains("hold") && control["hold"].is_boolean())
        s.hold = control["hold"].get<bool>();
}

// Nothing when the control file is there but holds no JSON object, as while a test is
// writing it.
std::optional<Settings> request_settings(const std::string& body) {
    Settings s = g_settings;
    if (s.control_path.empty())
        return s;
    std::ifstream in(s.control_path);
    if (!in)
        return s;
    json control = json::parse(in, nullptr, false);
    if (!control.is_object())
        return std::nullopt;
    apply_control(control, s);
    const json& rules = control.contains("when") ? control["when"] : json();
    if (!rules.is_array())
        return s;
    for (const json& rule : rules) {
        if (!rule.is_object() || !rule.contains("bodyContains") || !rule["bodyContains"].is_string())
            continue;
        if (body.find(rule["bodyContains"].get_ref<const std::string&>()) == std::string::npos)
            continue;
        apply_control(rule, s);
        break;
    }
    return s;
}

// The settings of a request once the control file no longer holds it. A file caught
// half written keeps the hold as it was.
Settings released_settings(const std::string& body) {
    constexpr auto kCheck = std::chrono::milliseconds(20);
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    Settings settings = request_settings(body).value_or(g_settings);
    while (settings.hold && Clock::now() < deadline) {
        std::this_thread::sleep_for(kCheck);
        settings = request_settings(body).value_or(settings);
    }
    return settings;
}

Answer completion_answer(const std::string& body) {
    log_event({{"event", "request"}, {"path", "/v1/chat/completions"}, {"body", body}});
    if (g_settings.drop_completions)
        std::_Exit(4); // the system closes the request's connection, unanswered
    const Settings settings = released_settings(body);
    if (settings.reply_delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.reply_delay_ms));
    if (!loaded())
        return loading_answer();

    if (settings.reply_status != 0 || settings.reply_body) {
        int status = settings.reply_status != 0 ? settings.reply_status : 200;
        std::string text =
            settings.reply_body ? *settings.reply_body : error_body(status, "stand-in error", "server_error");
        return {status, text};
    }

    json request = json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return {400, error_body(400, "the request body is not a JSON object", "invalid_request_error")};
    const json& messages = request.value("messages", json());
    if (!messages.is_array() || messages.empty() || !messages.back().is_object())
        return {400,
                error_body(400, "'messages' must be a non-empty array of objects", "invalid_request_error")};

    std::string reply = settings.reply.value_or("Echo: " + last_message_text(messages));
    size_t prompt_bytes = 0;
    for (const json& m : messages)
        if (m.is_object() && m.value("content", json()).is_string())
            prompt_bytes += m["content"].get_ref<const std::string&>().size();

    json message = {{"role", "assistant"}, {"content", reply}};
    if (g_settings.reasoning_only)
        message = {{"role", "assistant"}, {"content", ""}, {"reasoning_content", reply}};
    // The marker is replaced by the raw invalid byte after dumping, since the JSON writer
    // itself only produces valid UTF-8.
    const std::string marker = "@@STANDIN-INVALID-BYTE@@";
    if (g_settings.invalid_utf8)
        message["content"] = reply + " " + marker;

    int prompt_tokens = static_cast<int>(prompt_bytes / 4 + 1);
    int completion_tokens = static_cast<int>(reply.size() / 4 + 1);
    json answer = {
        {"choices", json::array({{{"index", 0}, {"finish_reason", "stop"}, {"message", message}}})},
        {"created", static_cast<long>(std::time(nullptr))},
        {"id", "chatcmpl-standin"},
        {"model", request.value("model", json("standin"))},
        {"object", "chat.completion"},
        {"usage",
         {{"prompt_tokens", prompt_tokens},
          {"completion_tokens", completion_tokens},
          {"total_tokens", prompt_tokens + completion_tokens}}}};
    std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace);
    if (g_settings.invalid_utf8) {
        size_t at = text.find(marker);
        if (at != std::string::npos)
            text.replace(at, marker.size(), "\xFF");
    }
    return {200, text};
}

const char* reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

Answer not_found_answer() {
    return {404, error_body(404, "File Not Found", "not_found_error")};
}

// ---- httplib server (the normal mode) ----

int run_httplib(const Options& options, const std::function<void()>& after_bind) {
    httplib::Server server;
    // httplib's default sets SO_REUSEPORT, which would let a second engine share the port.
    // The real engine refuses a port in use, so only SO_REUSEADDR here.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    auto send = [](httplib::Response& res, const Answer& answer) {
        res.status = answer.status;
        res.set_content(answer.body, "application/json; charset=utf-8");
    };
    server.Get("/health",
               [&](const httplib::Request&, httplib::Response& res) { send(res, health_answer()); });
    server.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
        send(res, completion_answer(req.body));
    });
    if (!server.bind_to_port(options.host, options.port)) {
        std::fprintf(stderr, "llama-server-standin: could not bind %s:%d\n", options.host.c_str(),
                     options.port);
        return 1;
    }
    after_bind();
    std::fprintf(stderr, "llama-server-standin: listening on %s:%d\n", options.host.c_str(), options.port);
    return server.listen_after_bind() ? 0 : 1;
}

// ---- plain socket server (HTTP/1.0 mode) ----

int open_listener(const Options& options) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(options.port));
    if (inet_pton(AF_INET, options.host.c_str(), &addr.sin_addr) != 1)
        return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void serve_http10_connection(int fd) {
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::string data;
    char buffer[8192];
    size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos && data.size() < 65536) {
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    Answer answer{400, error_body(400, "bad request", "invalid_request_error")};
    if (head_end != std::string::npos) {
        std::string head = data.substr(0, head_end);
        std::string body = data.substr(head_end + 4);
        std::string request_line = head.substr(0, head.find("\r\n"));
        size_t content_length = 0;
        std::string lowered = lower(head);
        size_t at = lowered.find("\r\ncontent-length:");
        if (at != std::string::npos)
            content_length = std::strtoul(lowered.c_str() + at + 17, nullptr, 10);
        while (body.size() < content_length) {
            ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            body.append(buffer, static_cast<size_t>(n));
        }
        if (request_line.starts_with("GET /health "))
            answer = health_answer();
        else if (request_line.starts_with("POST /v1/chat/completions "))
            answer = completion_answer(body.substr(0, content_length));
        else
            answer = not_found_answer();
    }
    std::string reply = "HTTP/1.0 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) +
                        "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                        std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
    size_t sent = 0;
    while (sent < reply.size()) {
        ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    close(fd);
}

int run_http10(const Options& options, const std::function<void()>& after_bind) {
    int listener = open_listener(options);
    if (listener < 0) {
        std::fprintf(stderr, "llama-server-standin: could not bind %s:%d\n", options.host.c_str(),
                     options.port);
        return 1;
    }
    after_bind();
    std::fprintf(stderr, "llama-server-standin: listening on %s:%d (HTTP/1.0)\n", options.host.c_str(),
                 options.port);
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return 1;
        }
        std::thread(serve_http10_connection, fd).detach();
    }
}

// ---- port holder ----

// Runs in the forked holder: waits until the stand-in has ended (it is then reparented),
// then keeps taking and dropping connections on the shared listening socket for `ms`.
[[noreturn]] void hold_port(pid_t parent, long ms) {
    while (getppid() == parent)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    // The listening socket is the only open socket here; find it among the inherited fds.
    std::vector<int> listeners;
    for (int fd = 3; fd < 1024; ++fd) {
        int accepting = 0;
        socklen_t len = sizeof(accepting);
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) == 0 && accepting)
            listeners.push_back(fd);
    }
    while (!listeners.empty() && Clock::now() < until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd p{listeners.front(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<long>(left.count() + 1, 100))) > 0) {
            int fd = accept(listeners.front(), nullptr, nullptr);
            if (fd >= 0)
                close(fd);
        }
    }
    _exit(0);
}

void start_port_holder() {
    if (g_settings.hold_port_ms <= 0)
        return;
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        signal(SIGTERM, SIG_DFL);
        hold_port(parent, g_settings.hold_port_ms);
    }
    if (child > 0)
        log_event(
            {{"event", "hold"}, {"holder_pid", static_cast<long>(child)}, {"ms", g_settings.hold_port_ms}});
}

// ---- signals ----

// Blocks SIGINT (and SIGTERM unless it is ignored) in every thread; one watcher thread
// takes them with sigwait, records the exit and ends the process.
sigset_t block_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    if (g_settings.ignore_sigterm)
        signal(SIGTERM, SIG_IGN);
    else
        sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

// An engine whose model does not load: it ends a while after it began listening.
void start_load_failure() {
    if (g_settings.load_fails_ms <= 0)
        return;
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_settings.load_fails_ms));
        std::_Exit(3);
    }).detach();
}

void start_signal_watcher(sigset_t set) {
    std::thread([set] {
        int sig = 0;
        sigwait(&set, &sig);
        log_event({{"event", "exit"}, {"signal", sig == SIGTERM ? "SIGTERM" : "SIGINT"}});
        std::_Exit(0);
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    g_started = Clock::now();
    g_settings = read_settings();
    sigset_t stop_signals = block_stop_signals();

    std::vector<std::string> args(argv + 1, argv + argc);
    std::error_code ec;
    log_event({{"event", "start"}, {"argv", args}, {"cwd", std::filesystem::current_path(ec).string()}});
    if (g_settings.exit_at_once)
        return 1;
    if (g_settings.signal_at_once > 0) {
        signal(g_settings.signal_at_once, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, g_settings.signal_at_once);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(g_settings.signal_at_once);
        return 1; // a signal whose default action does not end the program
    }

    Options options;
    if (auto error = parse_options(args, options)) {
        std::fprintf(stderr, "llama-server-standin: %s\n", error->c_str());
        return 2;
    }

    auto after_bind = [&] {
        start_port_holder();
        start_signal_watcher(stop_signals);
        start_load_failure();
    };
    return g_settings.http10 ? run_http10(options, after_bind) : run_httplib(options, after_bind);
}
