// One app per data folder: the lock that a running app holds and the system drops with it,
// and the channel through which a second start asks the running app to show its window.

#include "platform/instance_lock.h"
#include "platform/present_channel.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mirrowvale;
using namespace std::chrono_literals;

namespace {

// Takes the lock and listens like a running app (hold_instance_main.cpp).
class Holder {
  public:
    explicit Holder(const std::filesystem::path& folder)
        : m_process(MIRROWVALE_HOLD_INSTANCE, {folder.string()}) {}
    std::optional<std::string> next_line() { return m_process.read_line(10s); }
    mirrowvale::testing::ChildProcess& process() { return m_process; }

  private:
    mirrowvale::testing::ChildProcess m_process;
};

// A listener that drops a request unread ends the connection at once, which the peer sees
// as a reset or a broken pipe rather than as an end: an ending all the same.
bool ended(int error) {
    return error == ECONNRESET || error == EPIPE;
}

std::optional<std::string> exchange_on(int fd, const std::optional<std::string>& message) {
    if (message && ::send(fd, message->data(), message->size(), MSG_NOSIGNAL) < 0)
        return ended(errno) ? std::optional<std::string>("") : std::nullopt;
    char received[64];
    const ssize_t got = ::recv(fd, received, sizeof received, 0);
    if (got >= 0)
        return std::string(received, static_cast<size_t>(got));
    return ended(errno) ? std::optional<std::string>("") : std::nullopt;
}

// What the listener answers to one raw message on the folder's channel: empty when it ends
// the connection without an answer, nothing when it can't be reached or holds on to the
// connection. `message` absent: the peer connects and sends nothing.
std::optional<std::string> raw_exchange(const std::filesystem::path& folder,
                                        const std::optional<std::string>& message) {
    auto name = platform::present_channel_name(folder);
    if (!name)
        return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name->data(), name->size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name->size());
    // Far longer than the listener's own limit, so only a listener that never lets go fails.
    const timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::optional<std::string> answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0)
        answer = exchange_on(fd, message);
    ::close(fd);
    return answer;
}

TEST(InstanceLock, is_refused_while_another_process_holds_it_and_free_once_that_process_is_killed) {
    mirrowvale::testing::TempFolder folder;
    Holder first(folder.path());
    ASSERT_EQ(first.next_line(), "held");

    auto refused = platform::InstanceLock::take(folder.path());
    ASSERT_TRUE(refused) << refused.error().message;
    EXPECT_FALSE(refused->has_value()) << "two processes held the lock";
    Holder second(folder.path());
    EXPECT_EQ(second.next_line(), "refused");

    first.process().kill_now();
    ASSERT_TRUE(WIFSIGNALED(first.process().wait()));
    auto taken = platform::InstanceLock::take(folder.path());
    ASSERT_TRUE(taken) << taken.error().message;
    EXPECT_TRUE(taken->has_value()) << "the killed holder's lock stayed";
    EXPECT_TRUE(std::filesystem::exists(folder.path() / platform::kInstanceLockFileName));
}

TEST(InstanceLock, creates_a_missing_data_folder_and_is_refused_a_second_time_in_one_process) {
    mirrowvale::testing::TempFolder home;
    const auto folder = home.path() / "share" / "Mirrowvale";
    auto taken = platform::InstanceLock::take(folder);
    ASSERT_TRUE(taken) << taken.error().message;
    ASSERT_TRUE(taken->has_value());
    auto again = platform::InstanceLock::take(folder);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_FALSE(again->has_value());
}

TEST(InstanceLock, is_not_inherited_by_programs_the_holder_starts) {
    mirrowvale::testing::TempFolder folder;
    auto taken = platform::InstanceLock::take(folder.path());
    ASSERT_TRUE(taken && taken->has_value());
    // The test's own child keeps every descriptor that is not closed on exec.
    mirrowvale::testing::ChildProcess program("/bin/sleep", {"600"});
    taken->reset();
    Holder next(folder.path());
    EXPECT_EQ(next.next_line(), "held") << "the started program kept the lock";
}

TEST(InstanceLock, a_folder_that_cannot_be_made_is_an_error_not_a_refusal) {
    mirrowvale::testing::TempFolder home;
    const auto file = home.path() / "Mirrowvale";
    std::ofstream(file) << "a file where the folder belongs";
    auto blocked = platform::InstanceLock::take(file);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, "Not a directory (os error 20)");
}

TEST(PresentChannel, a_second_start_reaches_the_holder_each_time) {
    mirrowvale::testing::TempFolder folder;
    Holder holder(folder.path());
    ASSERT_EQ(holder.next_line(), "held");
    for (const char* expected : {"presented 1", "presented 2"}) {
        auto asked = platform::ask_to_present(folder.path(), 0ms);
        ASSERT_TRUE(asked) << asked.error().message;
        EXPECT_EQ(holder.next_line(), expected);
    }
}

TEST(PresentChannel, is_private_to_its_folder) {
    mirrowvale::testing::TempFolder home;
    const auto folder = home.path() / "Mirrowvale";
    const auto other = home.path() / "Other";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(other);
    std::filesystem::create_directory_symlink(folder, home.path() / "link");
    Holder holder(folder);
    ASSERT_EQ(holder.next_line(), "held");

    struct Case {
        const char* name;
        std::filesystem::path asked;
        bool reaches;
    };
    const std::vector<Case> cases = {
        {"the same folder", folder, true},
        {"a trailing slash", folder.string() + "/", true},
        {"a detour", home.path() / "Other" / ".." / "Mirrowvale", true},
        {"a link to it", home.path() / "link", true},
        {"another folder", other, false},
        {"a missing folder", home.path() / "missing", false},
    };
    int presented = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::ask_to_present(c.asked, 0ms).has_value(), c.reaches);
        if (c.reaches) {
            EXPECT_EQ(holder.next_line(), "presented " + std::to_string(++presented));
        }
    }
}

TEST(PresentChannel, nothing_listening_fails_once_the_patience_is_spent) {
    mirrowvale::testing::TempFolder folder;
    auto asked = platform::ask_to_present(folder.path(), 300ms);
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error().message, "Connection refused (os error 111)");
}

TEST(PresentChannel, answers_nothing_but_the_one_request) {
    mirrowvale::testing::TempFolder folder;
    Holder holder(folder.path());
    ASSERT_EQ(holder.next_line(), "held");
    struct Case {
        const char* name;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"silence until the listener gives up", std::nullopt},
        {"an empty message", std::string()},
        {"half the word", std::string("pres")},
        {"the word in capitals", std::string("PRESENT")},
        {"the word and a line break", std::string("present\n")},
        {"the word twice", std::string("presentpresent")},
        {"the word with a zero byte", std::string("present\0", 8)},
        {"a longer command", std::string("present; quit")},
        {"far more than the listener reads", std::string(70000, 'p')},
        {"the answer as a request", std::string("presented")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raw_exchange(folder.path(), c.message), std::optional<std::string>(""));
    }
    // The listener is still there, and none of the above counted as a request.
    EXPECT_EQ(raw_exchange(folder.path(), std::string("present")), std::optional<std::string>("presented"));
    EXPECT_EQ(holder.next_line(), "presented 1");
}

// Another user's program can neither ask the app for anything nor pose as the app. Only
// root can run a process as another user, so elsewhere this test has nothing to try.
TEST(PresentChannel, another_user_can_neither_ask_nor_answer) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    constexpr uid_t kNobody = 65534;
    mirrowvale::testing::TempFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);

    {
        Holder holder(folder.path());
        ASSERT_EQ(holder.next_line(), "held");
        const pid_t asker = ::fork();
        if (asker == 0) {
            if (::setuid(kNobody) != 0)
                ::_exit(1);
            auto answer = raw_exchange(folder.path(), std::string("present"));
            ::_exit(!answer ? 2 : answer->empty() ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(asker, &status, 0), asker);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the other user's request ended " << status;
        ASSERT_TRUE(platform::ask_to_present(folder.path(), 0ms));
        EXPECT_EQ(holder.next_line(), "presented 1");
    }

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t impostor = ::fork();
    if (impostor == 0) {
        ::close(ready[0]);
        if (::setuid(kNobody) != 0)
            ::_exit(1);
        auto listener = platform::PresentListener::start(folder.path(), [] {});
        [[maybe_unused]] auto written = ::write(ready[1], listener ? "y" : "n", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char started = 0;
    ASSERT_EQ(::read(ready[0], &started, 1), 1);
    ::close(ready[0]);
    auto asked = platform::ask_to_present(folder.path(), 0ms);
    ::kill(impostor, SIGKILL);
    ::waitpid(impostor, nullptr, 0);
    ASSERT_EQ(started, 'y') << "the other user's listener did not start";
    ASSERT_FALSE(asked) << "another user's listener was taken for the app";
    EXPECT_EQ(asked.error().message, "Operation not permitted (os error 1)");
}

} // namespace
