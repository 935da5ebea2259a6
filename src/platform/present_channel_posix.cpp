#include "platform/present_channel.h"

#include "platform/files.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace mirrowvale::platform {

namespace {

using namespace std::chrono_literals;

// The whole protocol: one request, answered with one word once the window was asked.
constexpr std::string_view kRequest = "present";
constexpr std::string_view kAnswer = "presented";
// Each read and write of one exchange ends within this, so a peer that connects and stays
// silent holds the listener, which serves one request at a time, no longer.
constexpr auto kExchangeTimeout = 1000ms;
// How often a second start tries again while the running app does not listen yet.
constexpr auto kRetryPause = 100ms;
// Second starts that may wait while one is served; any more are refused by the system.
constexpr int kBacklog = 4;

struct ChannelAddress {
    sockaddr_un address{};
    socklen_t size = 0;
};

// Sequenced packets keep each message whole: one read is one request, never half of one.
int open_socket() {
    return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
}

Result<ChannelAddress> channel_address(const std::filesystem::path& folder) {
    auto name = TRY(present_channel_name(folder));
    ChannelAddress channel;
    channel.address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte and runs exactly as far as the size says.
    std::memcpy(channel.address.sun_path + 1, name.data(), name.size());
    channel.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return channel;
}

void bound_exchange(int fd) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kExchangeTimeout);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(kExchangeTimeout - seconds);
    const timeval limit{static_cast<time_t>(seconds.count()), static_cast<suseconds_t>(micros.count())};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// The user the system recorded for the other end when it connected (or listened).
bool peer_is_same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool receive_exactly(int fd, std::string_view expected) {
    char message[32];
    const ssize_t got = ::recv(fd, message, sizeof message, 0);
    return got == static_cast<ssize_t>(expected.size()) &&
           std::string_view(message, expected.size()) == expected;
}

bool send_message(int fd, std::string_view message) {
    return ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

// One attempt; the error number says why it failed (ECONNREFUSED: nothing listens).
int ask_once(const ChannelAddress& channel) {
    UniqueFd socket(open_socket());
    const int fd = socket.get();
    if (fd < 0)
        return errno;
    bound_exchange(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&channel.address), channel.size) != 0)
        return errno;
    if (!peer_is_same_user(fd))
        return EPERM;
    if (!send_message(fd, kRequest))
        return errno;
    if (!receive_exactly(fd, kAnswer))
        return EPROTO;
    return 0;
}

} // namespace

Result<std::string> present_channel_name(const std::filesystem::path& folder) {
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0)
        return Error{os_error_text(errno)};
    char name[64];
    std::snprintf(name, sizeof name, "mirrowvale-present-%llx-%llx",
                  static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino));
    return std::string(name);
}

struct PresentListener::State {
    UniqueFd listening;
    UniqueFd wake;
    std::function<void()> present;
    std::thread thread;

    void serve_one(int fd) {
        UniqueFd connection(fd);
        bound_exchange(fd);
        if (!peer_is_same_user(fd) || !receive_exactly(fd, kRequest))
            return;
        present();
        send_message(fd, kAnswer);
    }

    void serve() {
        pollfd watched[2] = {{listening.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (watched[1].revents != 0)
                return;
            if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return;
            if (!(watched[0].revents & POLLIN))
                continue;
            const int fd = ::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                serve_one(fd);
                continue;
            }
            // When the process is out of descriptors or memory, the connection stays queued and
            // wakes the poll at once again; a pause keeps the listener from spinning meanwhile.
            if (errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(kRetryPause);
        }
    }
};

Result<PresentListener> PresentListener::start(const std::filesystem::path& folder,
                                               std::function<void()> present) {
    auto channel = TRY(channel_address(folder));
    auto state = std::make_unique<State>();
    state->present = std::move(present);
    state->listening.reset(open_socket());
    if (state->listening.get() < 0)
        return Error{os_error_text(errno)};
    if (::bind(state->listening.get(), reinterpret_cast<const sockaddr*>(&channel.address), channel.size) !=
            0 ||
        ::listen(state->listening.get(), kBacklog) != 0)
        return Error{os_error_text(errno)};
    state->wake.reset(::eventfd(0, EFD_CLOEXEC));
    if (state->wake.get() < 0)
        return Error{os_error_text(errno)};
    State* serving = state.get();
    state->thread = std::thread([serving] { serving->serve(); });
    return PresentListener(std::move(state));
}

PresentListener::PresentListener(std::unique_ptr<State> state) : m_state(std::move(state)) {}

PresentListener::PresentListener(PresentListener&& other) noexcept = default;

PresentListener::~PresentListener() {
    stop();
}

void PresentListener::stop() {
    if (!m_state)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_state->wake.get(), &one, sizeof one);
    m_state->thread.join();
    m_state.reset();
}

Result<void> ask_to_present(const std::filesystem::path& folder, std::chrono::milliseconds patience) {
    auto channel = TRY(channel_address(folder));
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const int failed = ask_once(channel);
        if (failed == 0)
            return {};
        if (failed != ECONNREFUSED || std::chrono::steady_clock::now() >= deadline)
            return Error{os_error_text(failed)};
        std::this_thread::sleep_for(kRetryPause);
    }
}

} // namespace mirrowvale::platform
