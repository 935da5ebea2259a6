/*
 * Helpers for tests that deal with real processes and sockets: they search PATH, pick loopback
 * ports, probe a pid, filter a log of one JSON value per line and cancel a blocking operation
 * partway. Both socket users bind to port 0 and read the chosen port back, but free_port gives its
 * socket up while LoopbackListener holds it for life. message_after_cancel leaves the waits
 * cancelled, so resume_image_studio_waits has to run before the next use.
 */
#include "studio/studio_fixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace mirrowvale::testing {

namespace fs = std::filesystem;

std::optional<fs::path> node_on_path() {
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry would turn into the relative path "node" and be looked up in the current
        // directory.
        if (folder.empty())
            continue;
        const fs::path candidate = fs::path(folder) / "node";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0, which makes bind choose a port; getsockname then overwrites address
    // with the real one.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!bound)
        throw std::runtime_error("no free loopback port");
    return ntohs(address.sin_port);
}

LoopbackListener::LoopbackListener(int backlog) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, backlog) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("could not listen on a free loopback port");
    m_port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    ::close(m_fd);
}

bool LoopbackListener::has_caller() const {
    pollfd waiting{m_fd, POLLIN, 0};
    // The zero timeout makes this a snapshot, and nothing is accepted, so a waiting connection is
    // still there on the next call.
    return ::poll(&waiting, 1, 0) == 1;
}

bool process_alive(pid_t pid) {
    // Signal 0 delivers nothing and only checks the target; an exited child not yet reaped still
    // counts as alive.
    return ::kill(pid, 0) == 0;
}

std::vector<json::Value> log_events(const fs::path& log, std::string_view kind) {
    std::vector<json::Value> events;
    // A log that cannot be opened gives no lines, hence an empty result.
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        auto event = json::Value::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == kind)
            events.push_back(std::move(event));
    }
    return events;
}

std::string message_after_cancel(const std::function<std::string()>& operation,
                                 const std::function<bool()>& waiting) {
    // The close waits for the blocking pool, so its cancel must end a wait about at once.
    constexpr auto kEndAfterCancel = std::chrono::seconds(2);
    auto running = std::async(std::launch::async, operation);
    const bool began = eventually(waiting, std::chrono::seconds(15));
    // Sent even when began is false, since that branch then waits for the operation without a
    // limit.
    studio::cancel_image_studio_waits();
    if (!began) {
        running.wait();
        return "the operation never began to wait";
    }
    if (running.wait_for(kEndAfterCancel) != std::future_status::ready) {
        running.wait();
        return "the cancel did not end the operation";
    }
    // An exception thrown by the operation comes out here, in the calling thread.
    return running.get();
}

} // namespace mirrowvale::testing
