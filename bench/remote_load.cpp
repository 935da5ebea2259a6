// Prints how the Remote Access server holds up under a phone's traffic: the real server on
// 127.0.0.1 and a free port, one paired device, a library of about 5 MB that the desktop
// keeps saving, and several clients asking for the phone page and the whole library at
// once. Figures only; nothing here passes or fails.

#include "library/library_store.h"
#include "platform/memory_tuning.h"
#include "remote/phone_routes.h"
#include "remote/remote_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace mirrowvale;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 8;
constexpr int kRequestsPerClient = 200;
constexpr auto kLoadLimit = std::chrono::seconds(10);
// The pairing request's JSON body spells this id out again; change both together, so that the
// paired device and the header name the same one.
constexpr const char* kDeviceId = "bench-phone";

// 24 characters with a 150 KB image each and 24 chats of 60 messages of 600 characters:
// about 5 MB written, a library some months into use.
constexpr int kCharacters = 24;
constexpr size_t kImageBytes = 150 * 1024;
constexpr int kMessages = 60;
constexpr size_t kMessageLength = 600;

// Repeats the piece past the wanted length and cuts the rest off. The piece must not be empty, or
// the loop never ends. The length counts bytes, so a cut can split a UTF-8 character. The prose
// piece is 61 bytes: nine repeats make 549, and the remaining 51 of the 600 end just before the
// two-byte "É". A message length of 601 would split it.
std::string repeated_to(std::string_view piece, size_t length) {
    std::string text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    text.resize(length);
    return text;
}

library::MirrowvaleLibraryData make_library() {
    const std::string prose =
        repeated_to("The lantern swayed over the harbour, and Ava said \"Éclair?\"\n", kMessageLength);
    library::MirrowvaleLibraryData data;
    for (int i = 0; i < kCharacters; ++i) {
        // The index is part of the repeated piece, so no two characters have the same image text.
        const std::string image_body =
            repeated_to("iVBORw0KGgoAAAANSUhEUgAA" + std::to_string(i), kImageBytes);
        data.characters.push_back({{"name", "Character " + std::to_string(i)},
                                   {"imageData", "data:image/png;base64," + image_body}});
        json::Value messages = json::Value::array();
        for (int m = 0; m < kMessages; ++m)
            messages.push_back({{"role", m % 2 ? "character" : "user"}, {"text", prose}});
        const std::string chat_id = "chat-" + std::to_string(i);
        data.chats.push_back(
            {{"activeChatId", chat_id},
             {"conversations",
              json::Value::array({{{"id", chat_id}, {"title", "Chat 1"}, {"messages", messages}}})}});
    }
    data.profile = {{"id", "profile-bench"}};
    return data;
}

// A port nothing listens on now: the system picks one for a socket bound to port 0, which
// is closed again before the server binds it.
int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Stays -1 unless both bind and getsockname succeed; getsockname is what reveals the port the
    // system picked.
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A memory figure of /proc/self/status: "VmRSS" now, "VmHWM" the peak so far.
std::string process_memory(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The colon check makes the whole field name match, not just its beginning. The value is
        // returned with its unit, so "VmRSS:   5120 kB" gives "5120 kB".
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    }
    return "unknown";
}

httplib::Client loopback_client(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(30));
    client.set_write_timeout(std::chrono::seconds(5));
    // Keeps one connection open across requests, so the load measures answers and not a new TCP
    // connection each time.
    client.set_keep_alive(true);
    return client;
}

// Answers every pairing request with approval, from a thread of its own, as the desktop
// page's dialog would from the window.
class PairingApprover {
  public:
    void on_event(const std::string& name, const std::string& payload) {
        if (name != "remote-pair-request")
            return;
        const auto event = json::Value::parse(payload, nullptr, false);
        // A payload that is not a JSON object gives an empty request id, which is still passed on.
        const auto request_id = event.is_object() ? event.value("requestId", std::string()) : std::string();
        std::lock_guard lock(m_mutex);
        // The thread owns a copy of the id, since the payload may be gone by the time it runs. The
        // emitter returns from on_event without waiting for the approval.
        m_threads.emplace_back(
            [request_id] { (void)remote::remote_access_approve_pairing(request_id, true); });
    }
    // Destroying a std::thread that was not joined would end the process. The approval threads
    // never take m_mutex, so joining them under the lock cannot block them.
    ~PairingApprover() {
        std::lock_guard lock(m_mutex);
        for (auto& thread : m_threads)
            thread.join();
    }

  private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

// A failed request is counted in errors and its time is kept as well, so the percentiles cover
// failures too.
struct RouteFigures {
    std::vector<double> milliseconds;
    int errors = 0;
};

// Prints one route's line and returns its error count.
int print_route(const char* path, RouteFigures figures, double seconds) {
    auto& times = figures.milliseconds;
    std::sort(times.begin(), times.end());
    // Picks the time at a share of the sorted list. With 800 times, 0.50 reads index 400 and 0.99
    // index 792; the min keeps a share of 1.0 inside the list.
    const auto at = [&](double share) {
        return times.empty() ? 0.0
                             : times[std::min(times.size() - 1, static_cast<size_t>(share * times.size()))];
    };
    std::printf("GET %-13s %5zu requests  %7.1f req/s  p50 %7.2f ms  p99 %7.2f ms  errors %d\n", path,
                times.size(), static_cast<double>(times.size()) / seconds, at(0.50), at(0.99),
                figures.errors);
    return figures.errors;
}

// The benchmark's app-data folder, removed however the run ends.
struct BenchFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("mirrowvale-bench-remote-" + std::to_string(::getpid()));
    BenchFolder() { std::filesystem::create_directories(path); }
    // A copy would remove the same folder a second time, possibly while the first is still in use.
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder() {
        // With an error code remove_all reports failure without throwing a filesystem error, which
        // must not leave a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

int main(int, char** argv) {
    // The server runs with the allocator settings of the app itself.
    platform::prefer_large_memory_pages(argv);
    // Declared first and so destroyed last, after the approver has joined its threads.
    const BenchFolder bench_folder;
    const auto& folder = bench_folder.path;
    // Must be declared before app, whose emit callback keeps a reference to it.
    PairingApprover approver;
    platform::AppHandle app;
    app.paths.local_app_data = [folder]() -> Result<std::filesystem::path> { return folder; };
    app.emit = [&approver](std::string name, std::string payload) { approver.on_event(name, payload); };

    const auto data = make_library();
    if (auto saved = library::save_app_data(app, data); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().message.c_str());
        return 1;
    }
    auto path = library::library_file_path(app);
    std::printf("library file        %.1f MB\n",
                static_cast<double>(std::filesystem::file_size(*path)) / 1e6);

    const int port = free_loopback_port();
    remote::RemoteSettings settings;
    settings.bind_address = "127.0.0.1";
    settings.port = port;
    settings.waits.pairing = std::chrono::seconds(10);
    settings.find_lan_address = [] { return std::string("127.0.0.1"); };
    // The settings are in place before the server starts, and the clients below use the same port
    // number.
    remote::set_remote_settings(settings);
    auto status = remote::start_remote_access(app);
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().message.c_str());
        return 1;
    }
    // The token comes from the started server, so these headers can only be built now. Pairing and
    // load requests share them.
    const httplib::Headers phone = {{"Authorization", "Bearer " + status->pairingToken},
                                    {"X-Mirrowvale-Device", kDeviceId}};
    {
        auto client = loopback_client(port);
        auto paired = client.Post("/api/pair", phone, R"({"deviceId":"bench-phone","deviceName":"bench"})",
                                  "application/json");
        if (!paired || paired->status != 200) {
            std::fprintf(stderr, "pairing failed: %s\n",
                         paired ? paired->body.c_str() : httplib::to_string(paired.error()).c_str());
            return 1;
        }
    }

    // Read after the server's start and the pairing, so the later figure shows what the load adds.
    // The clients run in this process too, and their buffers count in it.
    std::printf("RSS before load     %s\n", process_memory("VmRSS").c_str());
    std::atomic<bool> loading{true};
    std::atomic<int> saves{0}, failed_saves{0};
    std::thread saver([&] {
        while (loading) {
            if (library::save_app_data(app, data))
                ++saves;
            else
                ++failed_saves;
        }
    });

    // Each client keeps its connection and alternates the page and the library, as a phone
    // does on its first load and after each change.
    const char* const paths[] = {"/", "/api/library"};
    // One entry for each client and route, at c * 2 + route: client 3's library figures are at
    // index 7. The vector never grows while the clients run and each writes only its own two
    // entries, so no lock is needed.
    std::vector<RouteFigures> figures(kClients * 2);
    const auto start = Clock::now();
    const auto deadline = start + kLoadLimit;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            auto client = loopback_client(port);
            // The deadline is checked only before a request. One already sent is still waited for,
            // so the load can last longer than the limit.
            for (int r = 0; r < kRequestsPerClient && Clock::now() < deadline; ++r) {
                // Adding the client number makes even clients begin with the page and odd ones
                // with the library, so both routes are asked for from the start.
                const int route = (r + c) % 2;
                auto& mine = figures[c * 2 + route];
                const auto sent = Clock::now();
                auto answer = client.Get(paths[route], phone);
                mine.milliseconds.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                if (!answer || answer->status != 200 || answer->body.empty())
                    ++mine.errors;
            }
        });
    }
    for (auto& client : clients)
        client.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Cleared only after every client has finished, so the saves go on beside the whole load. The
    // saver completes the save in progress before it ends.
    loading = false;
    saver.join();

    int errors = 0;
    for (int route = 0; route < 2; ++route) {
        RouteFigures merged;
        for (int c = 0; c < kClients; ++c) {
            const auto& mine = figures[c * 2 + route];
            merged.milliseconds.insert(merged.milliseconds.end(), mine.milliseconds.begin(),
                                       mine.milliseconds.end());
            merged.errors += mine.errors;
        }
        // Both routes are divided by the same elapsed time, so their two rates add up to the
        // server's total rate.
        errors += print_route(paths[route], std::move(merged), seconds);
    }
    std::printf("errors              %d\n", errors);
    std::printf("clients             %d for %.1f s\n", kClients, seconds);
    std::printf("saves beside        %d (failed %d)\n", saves.load(), failed_saves.load());
    std::printf("RSS after load      %s\n", process_memory("VmRSS").c_str());
    std::printf("RSS peak            %s\n", process_memory("VmHWM").c_str());

    (void)remote::stop_remote_access();
    return 0;
}
