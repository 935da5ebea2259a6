// A program started while Remote Access serves (the engine, ComfyUI, or one a library
// starts on its own) must hold none of the server's sockets: once the server stops, its
// port is free for the next start even while that program runs on.

#include "platform/process.h"
#include "remote/desktop_stand_in.h"
#include "remote/phone_http.h"
#include "support/child_process.h"
#include "support/http.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

using namespace mirrowvale;
using namespace mirrowvale::testing;

namespace {

// What each descriptor of a process points at ("socket:[1234]", "/dev/null").
std::set<std::string> descriptor_targets(const std::filesystem::path& fd_folder) {
    std::set<std::string> targets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fd_folder, error)) {
        auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error)
            targets.insert(target.string());
    }
    return targets;
}

// The sockets of this process bound to `port` on this side: the server's listener and
// the connections it accepted.
std::set<std::string> own_sockets_on(int port) {
    std::set<std::string> sockets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port)
            continue;
        auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error)
            sockets.insert(target.string());
    }
    return sockets;
}

// A long-running child and what keeps it alive; dropping that kills it.
struct Started {
    pid_t pid = -1;
    std::shared_ptr<void> keeps;
};

TEST(PhoneServerPort, is_free_after_a_stop_while_a_program_started_meanwhile_runs) {
    struct Case {
        const char* name;
        std::function<Started()> start;
    };
    const Case cases[] = {
        // The app's own start, as the engine and ComfyUI are started.
        {"started_by_the_app",
         [] {
             auto child = platform::ChildProcess::spawn({"/bin/sleep", {"30"}, {}});
             if (!child) {
                 ADD_FAILURE() << child.error().message;
                 return Started{};
             }
             auto held = std::make_shared<platform::ChildProcess>(std::move(*child));
             return Started{held->pid(), held};
         }},
        // A plain posix_spawn that closes nothing, as a library could start a program.
        {"started_by_a_library",
         [] {
             auto held = std::make_shared<ChildProcess>("/bin/sleep", std::vector<std::string>{"30"});
             return Started{held->pid(), held};
         }},
    };
    DesktopStandIn desktop;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remote::PhoneServerOptions options;
        options.bind_address = "127.0.0.1";
        options.port = 0;
        auto first = remote::PhoneServer::start(route_state(desktop), options);
        ASSERT_TRUE(first) << first.error().message;
        options.port = first->port();

        // A phone stays connected, so the server has an accepted socket besides its listener.
        httplib::Client phone("127.0.0.1", options.port);
        phone.set_keep_alive(true);
        phone.set_connection_timeout(std::chrono::seconds(2));
        phone.set_read_timeout(std::chrono::seconds(10));
        phone.set_write_timeout(std::chrono::seconds(10));
        auto page = phone.Head("/");
        ASSERT_TRUE(page) << httplib::to_string(page.error());
        const auto server_sockets = own_sockets_on(options.port);
        EXPECT_EQ(server_sockets.size(), 2u) << "the listener and the phone's connection";

        const Started child = c.start();
        ASSERT_GT(child.pid, 0);
        const auto held = descriptor_targets("/proc/" + std::to_string(child.pid) + "/fd");
        for (const auto& socket : server_sockets)
            EXPECT_FALSE(held.contains(socket)) << "the child holds the server's " << socket;

        first->stop();
        auto second = remote::PhoneServer::start(route_state(desktop), options);
        EXPECT_TRUE(second) << "port " << options.port << ": " << second.error().message;
    }
}

} // namespace
