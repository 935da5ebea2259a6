#include "platform/opener.h"

#include "support/child_process.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mirrowvale::platform;
using mirrowvale::testing::ChildProcess;
using mirrowvale::testing::ScopedEnv;
using mirrowvale::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRefusalCause = "only mailto:, tel:, http: and https: addresses can be opened.";

// Long enough for the opener's own limit on a slow machine; the children answer sooner.
constexpr auto kChildAnswerLimit = std::chrono::seconds(30);

using mirrowvale::testing::write_file;

// A desktop of the test's own: every folder GIO reads handlers from lies in a temporary
// folder, so no test can reach the machine's own browser. With the fake browser installed,
// https: addresses go to a script that appends its argument to a file.
class FakeDesktop {
  public:
    // `line` is what the browser writes for the address it is handed, in shell words.
    void install_https_browser(const std::string& line = "\"$1\"") const {
        const fs::path script = root() / "fake-browser.sh";
        write_file(script, "#!/bin/sh\nprintf '%s\\n' " + line + " >> '" + received().string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        write_file(root() / "data" / "applications" / "mirrowvale-test-browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + script.string() +
                       " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n");
        write_file(root() / "config" / "mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/https=mirrowvale-test-browser.desktop\n");
    }

    // GIO would announce a launch on the user's session bus, so the child gets a bus of the
    // test's choosing (by default one that is not there); an inherited GTK_USE_PORTAL=1
    // would send a failed launch to the desktop portal, which opens the real browser; and
    // the local file system keeps GIO from reading an address over the network.
    struct Variable {
        const char* name;
        std::string value;
    };
    std::vector<Variable> variables(const fs::path& session_bus) const {
        return {{"XDG_DATA_HOME", (root() / "data").string()},
                {"XDG_DATA_DIRS", (root() / "system-data").string()},
                {"XDG_CONFIG_HOME", (root() / "config").string()},
                {"XDG_CONFIG_DIRS", (root() / "system-config").string()},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + session_bus.string()},
                {"GTK_USE_PORTAL", "0"},
                {"GIO_USE_VFS", "local"}};
    }
    fs::path missing_bus() const { return root() / "no-session-bus"; }
    std::vector<std::string> environment(const fs::path& session_bus) const {
        std::vector<std::string> entries;
        for (const auto& variable : variables(session_bus))
            entries.push_back(std::string(variable.name) + "=" + variable.value);
        return entries;
    }
    std::vector<std::string> environment() const { return environment(missing_bus()); }

    const fs::path& root() const { return m_folder.path(); }
    fs::path received() const { return root() / "received.txt"; }

  private:
    TempFolder m_folder;
};

// What the opener answered in a process of its own: "opened" or the failure. `arguments`
// come after the address.
std::string open_in_child(const char* way, const std::string& url,
                          const std::vector<std::string>& environment,
                          std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), {way, url});
    mirrowvale::testing::ChildProcess child(MIRROWVALE_OPEN_URL_CHILD, arguments, environment);
    return child.read_line(kChildAnswerLimit).value_or("(no answer)");
}

// The lines the fake browser was handed, once it has written one (it runs on its own,
// after the opener has answered); nothing when it never does.
std::string received_addresses(const FakeDesktop& desktop) {
    for (int tries = 0; tries < 200; ++tries) {
        std::ifstream file(desktop.received());
        std::string text(std::istreambuf_iterator<char>(file), {});
        if (!text.empty() && text.back() == '\n')
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// A session bus that takes connections and never says a word, as a hung one would.
class SilentBus {
  public:
    explicit SilentBus(fs::path path) : m_path(std::move(path)) {
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 8) != 0)
            throw std::runtime_error("the silent bus could not listen at " + m_path.string());
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;
    ~SilentBus() { ::close(m_socket); }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
    int m_socket = -1;
};

TEST(Opener, opens_only_web_and_mail_addresses) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/help", true},
        {"HTTP://example.com", true},
        {"mailto:help@example.com", true},
        {"tel:+1555123", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"https:", false},
        {"mailto:", false},
        {"ftp://example.com", false},
        {"--help", false},
        {"", false},
    };
    // Should the check ever let one of these through, GIO finds no handler but the fake
    // desktop's (it reads the folders at its first use in this process).
    FakeDesktop desktop;
    std::deque<ScopedEnv> isolated;
    for (const auto& variable : desktop.variables(desktop.missing_bus()))
        isolated.emplace_back(variable.name, variable.value);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto checked = check_openable_url(c.url);
        EXPECT_EQ(checked.has_value(), c.allowed);
        if (!c.allowed) {
            EXPECT_EQ(checked.error().message,
                      std::string("Mirrowvale could not open ") + c.url +
                          ": only mailto:, tel:, http: and https: addresses can be opened.");
            auto opened = open_url(c.url);
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().message, checked.error().message);
            auto launched = launch_url(c.url);
            ASSERT_FALSE(launched);
            EXPECT_EQ(launched.error().message, kRefusalCause);
        }
    }
    EXPECT_FALSE(open_url("file:///etc/passwd"));
    EXPECT_FALSE(fs::exists(desktop.received()));
}

TEST(Opener, hands_the_exact_address_to_the_default_handler) {
    const std::string address = "https://127.0.0.1:9/downloads/mirrowvale?from=app&v=1%202#download";
    for (const char* way : {"launch", "open"}) {
        SCOPED_TRACE(way);
        FakeDesktop desktop;
        desktop.install_https_browser();
        EXPECT_EQ(open_in_child(way, address, desktop.environment()), "opened");
        EXPECT_EQ(received_addresses(desktop), address + "\n");
    }
}

// The app raises its own descriptor limit for the phone's connections; the browser it starts
// gets the limit the app was started with, as every program the app starts does.
TEST(Opener, the_handler_starts_with_the_descriptor_limit_the_app_started_with) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= 512)
        GTEST_SKIP() << "the hard limit leaves no room below it";
    for (const char* way : {"launch", "open"}) {
        SCOPED_TRACE(way);
        FakeDesktop desktop;
        desktop.install_https_browser("\"$(ulimit -Sn)\"");
        EXPECT_EQ(open_in_child(way, "https://127.0.0.1:9/get", desktop.environment(), {"512"}), "opened");
        EXPECT_EQ(received_addresses(desktop), "512\n");
    }
}

TEST(Opener, without_a_handler_says_which_addresses_nothing_opens) {
    struct Case {
        const char* name;
        bool https_browser;
        const char* way;
        std::string url;
        std::string message;
    };
    const Case cases[] = {
        {"no handler at all", false, "open", "https://127.0.0.1:9/get",
         "Mirrowvale could not open https://127.0.0.1:9/get: no application is set up to open https: "
         "addresses"},
        {"the cause alone", false, "launch", "https://127.0.0.1:9/get",
         "no application is set up to open https: addresses"},
        {"scheme in capitals", false, "launch", "HTTP://127.0.0.1:9/",
         "no application is set up to open http: addresses"},
        {"mail with only a web handler", true, "open", "mailto:help@example.com",
         "Mirrowvale could not open mailto:help@example.com: no application is set up to open mailto: "
         "addresses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        if (c.https_browser)
            desktop.install_https_browser();
        EXPECT_EQ(open_in_child(c.way, c.url, desktop.environment()), c.message);
        EXPECT_FALSE(fs::exists(desktop.received()));
    }
}

TEST(Opener, a_hung_session_bus_holds_the_caller_only_for_a_while) {
    FakeDesktop desktop;
    desktop.install_https_browser();
    SilentBus bus(desktop.root() / "silent-bus");
    const std::string address = "https://127.0.0.1:9/get";
    EXPECT_EQ(open_in_child("open", address, desktop.environment(bus.path())),
              "Mirrowvale could not open " + address +
                  ": the system's opener did not answer within 3 seconds");
    EXPECT_FALSE(fs::exists(desktop.received()));
}

} // namespace
