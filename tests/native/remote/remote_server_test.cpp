// The Remote Access commands and the server's state: starts, stops, restarts, a port that
// is taken, a listener that fails on its own, the address the link names, and the ids.

#include "platform/files.h"
#include "remote/lan_address.h"
#include "remote/pairing_qr.h"
#include "remote/prefixed_id.h"
#include "remote/remote_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace mirrowvale;
using namespace mirrowvale::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kOffStatus =
    R"({"running":false,"url":"","pairingUrl":"","pairingToken":"","paired":false})";

// A listening socket on loopback that is not Remote Access, closed with the test. With
// `shared`, it lets any other socket that asks for the same share the port.
class OccupiedPort {
  public:
    explicit OccupiedPort(bool shared = false) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        const int on = 1;
        if (shared && (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
                       ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0))
            ADD_FAILURE() << "could not mark the port as shared";
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_fd, 1) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "could not occupy a port";
        m_port = ntohs(address.sin_port);
    }
    ~OccupiedPort() { ::close(m_fd); }
    int port() const { return m_port; }

  private:
    int m_fd;
    int m_port = 0;
};

// The server's listening socket in this process, found by its port; -1 when none.
int listening_socket_on(int port) {
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t flag_length = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 && listening)
            return fd;
    }
    return -1;
}

bool status_turns_off_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto status = remote::remote_access_status();
        if (status && !status->running)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace

TEST_F(RemoteAccess, second_start_replies_the_running_status) {
    const auto first = start();
    ASSERT_TRUE(first.running);
    EXPECT_EQ(first.url, "http://127.0.0.1:" + std::to_string(port_of(first.url)));
    EXPECT_EQ(first.pairingUrl, first.url + "?key=" + first.pairingToken);
    EXPECT_EQ(first.pairingToken.size(), 35u);
    EXPECT_FALSE(first.paired);

    const auto second = start();
    EXPECT_TRUE(second.running);
    EXPECT_EQ(second.url, first.url);
    EXPECT_EQ(second.pairingToken, first.pairingToken);
    EXPECT_EQ(second.pairingUrl, first.pairingUrl);
}

TEST_F(RemoteAccess, status_is_written_in_field_order) {
    const auto status = start();
    EXPECT_EQ(remote::format_remote_access_status(status),
              R"({"running":true,"url":")" + status.url + R"(","pairingUrl":")" + status.pairingUrl +
                  R"(","pairingToken":")" + status.pairingToken + R"(","paired":false})");
}

TEST_F(RemoteAccess, commands_while_off_change_nothing) {
    EXPECT_TRUE(remote::stop_remote_access());
    EXPECT_TRUE(remote::remote_access_revoke_device());
    auto status = remote::remote_access_status();
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(remote::format_remote_access_status(*status), kOffStatus);
    auto svg = remote::remote_access_qr_svg();
    ASSERT_FALSE(svg);
    EXPECT_EQ(svg.error().message, "Start Remote Access before generating a pairing QR code.");
}

TEST_F(RemoteAccess, stop_turns_status_off_and_frees_the_port_for_a_new_start) {
    const auto first = start();
    ASSERT_TRUE(remote::stop_remote_access());
    auto status = remote::remote_access_status();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->running);

    // The same port again: the old listener is closed by the stop itself.
    auto settings = test_settings();
    settings.port = port_of(first.url);
    remote::set_remote_settings(settings);
    const auto second = start();
    EXPECT_EQ(second.url, first.url);
    EXPECT_NE(second.pairingToken, first.pairingToken);
    EXPECT_FALSE(second.paired);
}

// A port another program listens on is never shared, also when that program offers to
// share it: the kernel would split the phone's requests between the two.
TEST_F(RemoteAccess, taken_port_fails_with_the_system_text_and_stays_off) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "listener that allows sharing the port" : "plain listener");
        OccupiedPort taken(shared);
        auto settings = test_settings();
        settings.port = taken.port();
        remote::set_remote_settings(settings);

        auto status = remote::start_remote_access(app);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message, "Mirrowvale could not start Remote Access on port " +
                                              std::to_string(taken.port()) + ": " +
                                              platform::os_error_text(EADDRINUSE));
        auto after = remote::remote_access_status();
        ASSERT_TRUE(after);
        EXPECT_FALSE(after->running);
    }
}

TEST_F(RemoteAccess, listener_that_fails_on_its_own_is_reported_off) {
    const auto first = start();
    const int listener = listening_socket_on(port_of(first.url));
    ASSERT_GE(listener, 0);
    // Shutting the listening socket down makes its accept fail, as a failing network
    // stack would; the server ends without any stop.
    ASSERT_EQ(::shutdown(listener, SHUT_RDWR), 0);
    EXPECT_TRUE(status_turns_off_within(3s));

    const auto second = start();
    EXPECT_TRUE(second.running);
    EXPECT_NE(second.pairingToken, first.pairingToken);
}

TEST_F(RemoteAccess, unusable_probe_gives_the_loopback_link) {
    auto settings = test_settings();
    settings.find_lan_address = nullptr;
    // A broadcast address cannot be connected to without asking for broadcast, so the
    // probe fails before the system picks any interface.
    settings.lan_probe_address = "255.255.255.255";
    remote::set_remote_settings(settings);
    const auto status = start();
    EXPECT_EQ(status.url, "http://127.0.0.1:" + std::to_string(port_of(status.url)));
    EXPECT_EQ(status.pairingUrl, status.url + "?key=" + status.pairingToken);
}

TEST(LanAddress, probes_that_give_no_network_address_fall_back_to_loopback) {
    struct Case {
        const char* name;
        const char* target;
    };
    const Case cases[] = {
        {"connect refused", "255.255.255.255"},
        {"not an address", "phone.example"},
        {"route through loopback", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remote::find_lan_address(c.target), "127.0.0.1");
    }
}

TEST(PrefixedId, is_prefix_hyphen_and_32_url_safe_characters) {
    std::set<std::string> seen;
    for (const char* prefix : {"mv", "pair", "chat", "mutation"}) {
        for (int i = 0; i < 20; ++i) {
            auto id = remote::new_prefixed_id(prefix);
            ASSERT_TRUE(id) << id.error().message;
            EXPECT_TRUE(std::regex_match(*id, std::regex(std::string(prefix) + "-[A-Za-z0-9_-]{32}"))) << *id;
            EXPECT_TRUE(seen.insert(*id).second) << "repeated id " << *id;
        }
    }
}

TEST_F(RemoteAccess, qr_command_draws_the_current_pairing_link) {
    const auto status = start();
    auto svg = remote::remote_access_qr_svg();
    ASSERT_TRUE(svg) << svg.error().message;
    auto expected = remote::pairing_qr_svg(status.pairingUrl);
    ASSERT_TRUE(expected);
    EXPECT_EQ(*svg, *expected);
}
