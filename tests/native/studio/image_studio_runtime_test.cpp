/*
 * Exercises the starting, status, session preparation, queue clearing and stopping of the Image
 * Studio runtime, and the hand-over from a chat request to it. A test either launches a substitute
 * ComfyUI from the add-on, meets one started outside the app, or scripts the HTTP answers with
 * ScriptedComfy. What a launched process received and did is read back from its event log, whose
 * path it learns from the environment, so that variable has to be set before the start. Limits and
 * pauses are set in place through image_studio_runtime_settings, likewise before the operation
 * they bound.
 */
#include "studio/image_studio_runtime.h"

#include "chat/chat_completion.h"
#include "platform/process.h"
#include "studio/studio_fixture.h"
#include "support/child_process.h"
#include "support/http.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace mirrowvale;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using mirrowvale::testing::eventually;
using mirrowvale::testing::free_port;
using mirrowvale::testing::log_events;
using mirrowvale::testing::process_alive;

using mirrowvale::testing::kConfigNotFound;
// The text says 90 seconds whatever the limit in force: the tests below lower readiness_limit to
// 500 ms and still expect these words.
constexpr std::string_view kNotReady =
    "Image Studio started, but ComfyUI did not become ready within 90 seconds.";

// A ComfyUI whose answers a test scripts: the interrupt and the clear answer with the given
// status, and each GET /queue with the next reply of the list (the last one repeats).
class ScriptedComfy {
  public:
    // `readings` must hold at least one reply, since the GET handler takes an element of it for
    // any request. The constructor returns once the server runs or its bounded wait is over.
    ScriptedComfy(int control_status, std::vector<std::pair<int, std::string>> readings)
        : m_readings(std::move(readings)) {
        for (const char* path : {"/interrupt", "/queue"}) {
            // The status is captured by value because the handler outlives the constructor's
            // parameters.
            m_server.Post(path, [control_status](const httplib::Request&, httplib::Response& response) {
                response.status = control_status;
                if (control_status != 200)
                    response.set_content("{\"error\":\"refused\"}", "application/json");
            });
        }
        m_server.Get("/queue", [this](const httplib::Request&, httplib::Response& response) {
            // The counter goes on past the end of the list while the index stays on the last
            // reply: with two readings, requests one to four get replies 0, 1, 1, 1 and reads()
            // gives 4. It is atomic because the server's threads raise it while the test reads it.
            const auto index = std::min<std::size_t>(m_reads++, m_readings.size() - 1);
            response.status = m_readings[index].first;
            response.set_content(m_readings[index].second, "application/json");
        });
        // The socket listens once bound, so a request made before the thread runs waits in
        // its backlog.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // listen_after_bind does not return until the server is stopped, so it needs a thread of
        // its own.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // A stop that comes before the accept loop has begun is lost and the loop then
        // never ends, so the server is not handed out until it runs (bounded: 5 s).
        for (int waited = 0; waited < 500 && !m_server.is_running(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The GET handler and the thread hold `this`, so the object has to stay where it was built.
    ScriptedComfy(const ScriptedComfy&) = delete;
    ScriptedComfy& operator=(const ScriptedComfy&) = delete;
    ~ScriptedComfy() {
        // The stop has to come first: the join waits for listen_after_bind to return, and
        // destroying a thread that was not joined would terminate the program.
        m_server.stop();
        m_thread.join();
    }

    std::uint16_t port() const { return static_cast<std::uint16_t>(m_port); }
    std::size_t reads() const { return m_reads; }

  private:
    httplib::Server m_server;
    std::vector<std::pair<int, std::string>> m_readings;
    std::atomic<std::size_t> m_reads{0};
    int m_port = 0;
    std::thread m_thread;
};

class ImageStudioRuntime : public mirrowvale::testing::ImageStudioAddonTest {};

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    // A file that does not exist gives an empty text rather than an error, so a log can be polled
    // before it has been created.
    text << in.rdbuf();
    return text.str();
}

TEST_F(ImageStudioRuntime, status_names_the_first_missing_piece_or_whether_comfy_answers) {
    struct Case {
        std::string name;
        std::function<void(ImageStudioRuntime&)> arrange;
        bool installed;
        bool running;
        // The expected text is computed after `arrange` has run, because the paths in it come from
        // the configuration that step writes.
        std::function<std::string(ImageStudioRuntime&)> message;
    };
    const std::uint16_t port = free_port();
    // The checks go interpreter, main.py, workflow, and the first gap is the one reported: the
    // second case lacks all three pieces and names pythonExe. The interpreter made here is an
    // empty file with mode 0755, which is enough for the status. Nothing listens on the chosen
    // port, so `running` stays false throughout.
    const std::vector<Case> cases{
        {"no add-on", [](auto&) {}, false, false, [](auto&) { return std::string(kConfigNotFound); }},
        {"interpreter missing before main.py", [&](auto& t) { t.write_config(port); }, false, false,
         [](auto& t) { return "Image Studio is missing: " + t.config().pythonExe; }},
        {"main.py missing",
         [&](auto& t) {
             t.write_config(port);
             fs::create_directories(t.addon() / "runtime" / "python_embeded");
             std::ofstream(t.addon() / "runtime" / "python_embeded" / "python");
             fs::permissions(t.addon() / "runtime" / "python_embeded" / "python", fs::perms(0755));
         },
         false, false, [](auto& t) { return "Image Studio is missing: " + t.config().comfyMain; }},
        {"workflow missing",
         [&](auto& t) {
             fs::create_directories(t.addon() / "runtime" / "ComfyUI");
             std::ofstream(t.addon() / "runtime" / "ComfyUI" / "main.py");
         },
         false, false, [](auto& t) { return "Image Studio is missing: " + t.config().workflowPath; }},
        {"installed and silent", [](auto& t) { t.complete_addon(); }, true, false,
         [](auto&) { return std::string("Image Studio is installed and ready to start."); }},
    };
    // Each case builds on the add-on the one before it left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        const auto status = studio::image_studio_status();
        EXPECT_EQ(status.installed, c.installed);
        EXPECT_EQ(status.running, c.running);
        EXPECT_EQ(status.message, c.message(*this));
    }

    // The add-on is complete by now. Pointing its configuration at a server that answers is what
    // turns `running` to true.
    ScriptedComfy answering(200, {{200, "{}"}});
    write_config(answering.port());
    const auto status = studio::image_studio_status();
    EXPECT_EQ(studio::format_image_studio_status(status),
              R"({"installed":true,"running":true,"message":"Image Studio is ready."})");
}

TEST_F(ImageStudioRuntime, start_and_prepare_without_an_addon_fail_with_the_search_message) {
    auto started = studio::start_image_studio();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, kConfigNotFound);
    auto prepared = studio::prepare_image_studio_session();
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().message, kConfigNotFound);
}

TEST_F(ImageStudioRuntime, prepare_while_comfy_is_silent_says_it_is_not_running) {
    // A configuration alone is enough for preparing to get as far as looking for ComfyUI; the
    // missing interpreter and workflow are not what it reports.
    write_config(free_port());
    auto prepared = studio::prepare_image_studio_session();
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().message, "Image Studio is not running yet.");
}

TEST_F(ImageStudioRuntime, start_launches_comfy_with_exactly_its_arguments_then_stop_ends_it) {
    REQUIRE_STANDIN(prepare_launchable_addon());
    // The launched process inherits the environment as it is at the start, so the variable has to
    // be set by then. ScopedEnv limits it to this test.
    mirrowvale::testing::ScopedEnv log("MIRROWVALE_COMFY_LOG", log_file().string());
    const auto c = config();

    auto started = studio::start_image_studio();
    ASSERT_TRUE(started) << started.error().message;

    const auto starts = log_events(log_file(), "start");
    ASSERT_EQ(starts.size(), 1u);
    // The whole vector is compared, so an added argument fails the test as much as a missing one.
    // `-s` is Python's switch to leave the user's own site-packages folder off the module path.
    const std::vector<std::string> expected{"-s",
                                            c.comfyMain,
                                            "--windows-standalone-build",
                                            "--disable-auto-launch",
                                            "--input-directory",
                                            c.inputDir,
                                            "--output-directory",
                                            c.outputDir,
                                            "--listen",
                                            "127.0.0.1",
                                            "--port",
                                            std::to_string(c.port)};
    EXPECT_EQ(starts[0]["argv"].get<std::vector<std::string>>(), expected);
    EXPECT_EQ(fs::path(starts[0]["cwd"].get<std::string>()), fs::path(c.runtimeRoot));
    EXPECT_TRUE(fs::is_directory(c.inputDir));
    EXPECT_TRUE(fs::is_directory(c.outputDir));
    EXPECT_TRUE(fs::exists(fs::path(c.comfyRoot) / "extra_model_paths.yaml"));
    // The fresh ComfyUI's queue was emptied before the start reported success.
    EXPECT_EQ(log_events(log_file(), "request").size(), 3u);
    EXPECT_TRUE(studio::image_studio_status().running);

    const pid_t pid = starts[0]["pid"].get<pid_t>();
    ASSERT_TRUE(studio::stop_image_studio_runtime());
    EXPECT_FALSE(process_alive(pid));
    // The process must be gone when stop returns, so it is checked at once above, while the status
    // is given time to change.
    EXPECT_TRUE(eventually([&] { return !studio::image_studio_status().running; }));
}

// The HTTP head of the one answer ComfyUI gives to a request sent on a fresh connection.
std::string status_line_of_answer(std::uint16_t port, const std::string& request) {
    auto connection = platform::TcpStream::connect("127.0.0.1", port);
    if (!connection)
        return "no connection: " + connection.error().message;
    // read_to_end returns when the other side closes the connection, which is why the app's
    // request asks for `Connection: close`. The timeout bounds a server that stays silent. Each
    // failure here returns words that cannot equal a status line, so the comparison shows the
    // cause.
    connection->set_io_timeout(5s);
    if (!connection->write_all(request))
        return "not sent";
    auto answer = connection->read_to_end();
    if (!answer)
        return "no answer: " + answer.error().message;
    // Without a line break find gives npos, and substr then returns the whole answer.
    return answer->substr(0, answer->find("\r\n"));
}

// Without the CORS flag ComfyUI keeps its own check of where a request comes from, so a
// web page the user happens to visit cannot queue work on the ComfyUI the app started, nor
// listen to its progress; the app itself, which sends no Origin, still can.
TEST_F(ImageStudioRuntime, the_comfy_the_app_started_refuses_a_web_page_of_another_origin) {
    REQUIRE_STANDIN(prepare_launchable_addon());
    mirrowvale::testing::ScopedEnv log("MIRROWVALE_COMFY_LOG", log_file().string());
    ASSERT_TRUE(studio::start_image_studio());
    const auto port = config().port;
    // Each request carries the Host of this very ComfyUI, so a 403 cannot be put down to a wrong
    // Host.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string body = R"({"client_id":"page","prompt":{}})";
    struct Case {
        std::string name;
        std::string request;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"a web page's POST /prompt",
         "POST /prompt HTTP/1.1\r\n" + host +
             "Origin: https://pages.example\r\nContent-Type: application/json\r\n" +
             "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
         "HTTP/1.1 403 Forbidden"},
        {"a web page's progress socket",
         "GET /ws?clientId=page HTTP/1.1\r\n" + host +
             "Origin: https://pages.example\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
             "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"the app's own request, without an Origin",
         "GET /queue HTTP/1.1\r\n" + host + "Content-Length: 0\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status_line_of_answer(port, c.request), c.expected);
    }
    // Only the start's queue clearing and the app's own reading got through.
    EXPECT_EQ(log_events(log_file(), "request").size(), 4u);
    // Refusals are logged as events of their own and do not add to the requests: three from the
    // start's clearing and one GET /queue make the four above.
    EXPECT_EQ(log_events(log_file(), "request_refused").size(), 1u);
    EXPECT_EQ(log_events(log_file(), "socket_refused").size(), 1u);
    EXPECT_TRUE(log_events(log_file(), "socket_opened").empty());
}

TEST_F(ImageStudioRuntime, comfys_output_goes_to_a_log_in_the_data_folder_holding_the_last_launch_only) {
    REQUIRE_STANDIN(prepare_launchable_addon());
    const std::string ready_line =
        "To see the GUI go to: http://127.0.0.1:" + std::to_string(config().port) + "\n";
    // Two rounds are needed to tell replacing from appending: with appending, the second launch
    // would leave the ready line in the file twice. The stop at the end of a round matters too,
    // because a start that finds its process still running launches nothing.
    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        auto started = studio::start_image_studio();
        ASSERT_TRUE(started) << started.error().message;
        ASSERT_TRUE(eventually([&] { return read_text(comfy_output_log()) == ready_line; }))
            << read_text(comfy_output_log());
        ASSERT_TRUE(studio::stop_image_studio_runtime());
    }
}

TEST_F(ImageStudioRuntime, a_comfy_that_does_not_come_up_is_reported_with_where_its_output_is) {
    REQUIRE_STANDIN(prepare_launchable_addon());
    const std::string log_sentence = " ComfyUI's output is in " + comfy_output_log().string() + ".";
    // Without its script the interpreter ends at once with code 2, its reason on its error
    // stream, and the start says so without waiting out its limit.
    fs::rename(config().comfyMain, config().comfyMain + ".moved");
    // The limit is long, so that the message about an early exit can come only from noticing the
    // end of the process and not from running out of time.
    studio::image_studio_runtime_settings().waits.readiness_limit = 60s;
    auto started = studio::start_image_studio();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message,
              "Image Studio started, but ComfyUI exited before it became ready (exit code 2)." +
                  log_sentence);
    // rfind with position 0 tests for a prefix; what the interpreter prints after the file name is
    // left open.
    EXPECT_EQ(read_text(comfy_output_log()).rfind("python: can't open file '" + config().comfyMain + "'", 0),
              0u)
        << read_text(comfy_output_log());

    // One that runs but never opens its port is waited for until the limit.
    fs::rename(config().comfyMain + ".moved", config().comfyMain);
    // The variable is set only now, since the first launch had to fail for lack of its script.
    // That process has ended, so the next start launches a new one.
    mirrowvale::testing::ScopedEnv silent("MIRROWVALE_COMFY_NEVER_LISTEN", "1");
    studio::image_studio_runtime_settings().waits.readiness_limit = 500ms;
    started = studio::start_image_studio();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, std::string(kNotReady) + log_sentence);
}

TEST_F(ImageStudioRuntime, a_comfy_already_answering_is_cleared_and_never_recorded_or_stopped) {
    fs::create_directories(addon());
    REQUIRE_STANDIN(install_standin());
    complete_addon();
    // The handle is kept for the whole test, as the outside process must still be there for the
    // checks after the stop.
    auto outside = start_outside_comfy();

    auto started = studio::start_image_studio();
    ASSERT_TRUE(started) << started.error().message;
    std::vector<std::string> requests;
    for (const auto& event : log_events(log_file(), "request"))
        requests.push_back(event["method"].get<std::string>() + " " + event["path"].get<std::string>());
    // The order is part of the expectation: interrupt the running job, clear the waiting ones,
    // then read the queue. It reads empty at once, so a single reading is enough.
    EXPECT_EQ(requests, (std::vector<std::string>{"POST /interrupt", "POST /queue", "GET /queue"}));
    // The one start event belongs to the outside process, which writes to the same log.
    EXPECT_EQ(log_events(log_file(), "start").size(), 1u) << "nothing was launched";
    EXPECT_FALSE(fs::exists(config().inputDir)) << "the launch steps did not run";

    ASSERT_TRUE(studio::prepare_image_studio_session());
    // Stopping succeeds with nothing recorded and leaves a ComfyUI the app did not launch alone.
    ASSERT_TRUE(studio::stop_image_studio_runtime());
    EXPECT_TRUE(process_alive(outside->pid()));
    EXPECT_TRUE(studio::image_studio_status().running);
}

TEST_F(ImageStudioRuntime, a_recorded_comfy_that_exited_is_forgotten_and_launched_anew) {
    REQUIRE_STANDIN(prepare_launchable_addon());
    mirrowvale::testing::ScopedEnv log("MIRROWVALE_COMFY_LOG", log_file().string());
    ASSERT_TRUE(studio::start_image_studio());
    const pid_t first = log_events(log_file(), "start").at(0)["pid"].get<pid_t>();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // Started too early, the next start could still meet the old ComfyUI on the port or in the
    // process table and launch nothing.
    ASSERT_TRUE(eventually([&] { return !studio::image_studio_status().running; }));

    auto started = studio::start_image_studio();
    ASSERT_TRUE(started) << started.error().message;
    const auto starts = log_events(log_file(), "start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NE(starts[1]["pid"].get<pid_t>(), first);
    EXPECT_TRUE(studio::image_studio_status().running);
}

TEST_F(ImageStudioRuntime, a_comfy_that_never_listens_times_out_and_stays_recorded_until_stopped) {
    REQUIRE_STANDIN(prepare_launchable_addon());
    mirrowvale::testing::ScopedEnv log("MIRROWVALE_COMFY_LOG", log_file().string());
    mirrowvale::testing::ScopedEnv silent("MIRROWVALE_COMFY_NEVER_LISTEN", "1");
    studio::image_studio_runtime_settings().waits.readiness_limit = 500ms;

    auto started = studio::start_image_studio();
    ASSERT_FALSE(started);
    // A prefix is compared because the message goes on with the place of the output log.
    EXPECT_EQ(started.error().message.rfind(kNotReady, 0), 0u) << started.error().message;
    ASSERT_TRUE(eventually([&] { return log_events(log_file(), "start").size() == 1; }));
    const pid_t pid = log_events(log_file(), "start")[0]["pid"].get<pid_t>();
    EXPECT_TRUE(process_alive(pid));
    // Running out of time does not end the process. The status goes by whether ComfyUI answers, so
    // a process that lives but does not listen is not `running`.
    EXPECT_FALSE(studio::image_studio_status().running);

    // A start that finds its process still running returns at once, without waiting.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(studio::start_image_studio());
    // A start that waited for readiness would take the full limit of 500 ms, so less than 400 ms
    // shows that it did not wait. It reports success although ComfyUI still does not answer.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 400ms);
    EXPECT_EQ(log_events(log_file(), "start").size(), 1u);

    ASSERT_TRUE(studio::stop_image_studio_runtime());
    EXPECT_FALSE(process_alive(pid));
}

TEST_F(ImageStudioRuntime, a_queue_that_never_empties_fails_with_its_counts) {
    fs::create_directories(addon());
    REQUIRE_STANDIN(install_standin());
    // The value 1,2 stands for one running and two waiting jobs that clearing does not remove, the
    // two counts the message must repeat.
    auto outside = start_outside_comfy({"MIRROWVALE_COMFY_FOREIGN_JOBS=1,2"});
    studio::image_studio_runtime_settings().waits.queue_clear_limit = 300ms;

    auto prepared = studio::prepare_image_studio_session();
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().message, "Image Studio could not clear its previous generation state. Queue "
                                        "still has 1 active and 2 waiting job(s).");
}

TEST_F(ImageStudioRuntime, queue_clearing_decides_by_the_readings_alone) {
    const std::string busy = R"({"queue_running":[["1","a"]],"queue_pending":[]})";
    const std::string empty = R"({"queue_running":[],"queue_pending":[]})";
    struct Case {
        std::string name;
        int control_status;
        std::vector<std::pair<int, std::string>> readings;
        std::string expected_error; // empty: success
        std::size_t expected_reads;
    };
    // The answers to the interrupt and the clear do not count: with both refused by a 500, an
    // empty queue is still a success. A missing list counts as empty. A reading that fails ends
    // the clearing at once, with one read and no retry, and the reply's JSON comes back with its
    // keys sorted, so `{"b":1,"a":2}` is expected as `{"a":2,"b":1}`.
    const std::vector<Case> cases{
        {"interrupt and clear refused while the queue reads empty", 500, {{200, empty}}, "", 1},
        {"a reply without queue_pending", 200, {{200, R"({"queue_running":[]})"}}, "", 1},
        // One reading inside the limit, then the pause outlasts it: only the last reading
        // is empty.
        {"empty only at the last reading", 200, {{200, busy}, {200, empty}}, "", 2},
        {"still busy at the last reading",
         200,
         {{200, busy}, {200, R"({"queue_running":[["1","a"]],"queue_pending":[["2","b"],["3","c"]]})"}},
         "Image Studio could not clear its previous generation state. Queue still has 1 active and 2 waiting "
         "job(s).",
         2},
        {"a reading that fails",
         200,
         {{500, R"({"b":1,"a":2})"}},
         R"(Image Studio returned HTTP/1.1 500 Internal Server Error: {"a":2,"b":1})",
         1},
    };
    auto& waits = studio::image_studio_runtime_settings().waits;
    // The pause is longer than the limit, which makes the number of readings independent of the
    // machine's speed. The first comes at the start, the 600 ms pause runs past the 200 ms limit,
    // and one last reading decides. A pause shorter than the limit would allow a varying number of
    // reads.
    waits.queue_clear_limit = 200ms;
    waits.queue_reading_pause = 600ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedComfy comfy(c.control_status, c.readings);
        // The configuration is handed over directly, so no add-on has to exist on disk for these
        // cases.
        studio::ImageStudioConfig config;
        config.port = comfy.port();
        auto cleared = studio::clear_image_studio_queue(config);
        EXPECT_EQ(cleared ? std::string() : cleared.error().message, c.expected_error);
        EXPECT_EQ(comfy.reads(), c.expected_reads);
    }
}

TEST_F(ImageStudioRuntime, the_apps_close_ends_every_wait_of_a_start_or_a_queue_clearing_at_once) {
    fs::create_directories(addon());
    REQUIRE_STANDIN(install_standin());
    complete_addon();
    struct Arranged {
        // `waiting` tells when the operation has got far enough to be cancelled; a cancel before
        // that would not test the wait.
        std::function<bool()> waiting;
        // A shared_ptr<void> still destroys its object as the type it was made with, so one field
        // can hold an environment variable, a process or a listener.
        std::shared_ptr<void> keep; // what the case needs until it has ended
    };
    struct Case {
        std::string name;
        std::function<Arranged(ImageStudioRuntime&)> arrange;
        std::function<Result<void>()> operation;
    };
    mirrowvale::testing::ScopedEnv log("MIRROWVALE_COMFY_LOG", log_file().string());
    const auto requests = [this](std::string_view method, std::string_view path) {
        std::size_t count = 0;
        for (const auto& event : log_events(log_file(), "request"))
            count += event["method"].get<std::string>() == method && event["path"].get<std::string>() == path;
        return count;
    };
    // Every wait is long enough that only the cancel can end it within the bound.
    auto& waits = studio::image_studio_runtime_settings().waits;
    waits.readiness_limit = 40s;
    waits.readiness_pause = 20s;
    waits.queue_clear_limit = 40s;
    waits.queue_reading_pause = 20s;
    waits.request_io = 40s;
    // Each case is held in a different wait. The start has launched a process that does not
    // listen, seen by its start event. The clearing has read the queue at least once and found a
    // job that stays. The last one is in the middle of an exchange: the listener has a caller but
    // sends no answer.
    const std::vector<Case> cases{
        {"a start waiting for its ComfyUI to answer",
         [](ImageStudioRuntime& t) {
             t.write_config(free_port());
             auto silent =
                 std::make_shared<mirrowvale::testing::ScopedEnv>("MIRROWVALE_COMFY_NEVER_LISTEN", "1");
             return Arranged{[&t] { return log_events(t.log_file(), "start").size() == 1; }, silent};
         },
         studio::start_image_studio},
        {"a queue clearing waiting for a job that stays",
         [&requests](ImageStudioRuntime& t) {
             std::shared_ptr<mirrowvale::testing::ChildProcess> outside =
                 t.start_outside_comfy({"MIRROWVALE_COMFY_FOREIGN_JOBS=1,0"});
             return Arranged{[&requests] { return requests("GET", "/queue") >= 1; }, outside};
         },
         studio::prepare_image_studio_session},
        {"an exchange that ComfyUI never answers",
         [](ImageStudioRuntime& t) {
             auto listener = std::make_shared<mirrowvale::testing::LoopbackListener>(8);
             t.write_config(listener->port());
             return Arranged{[listener] { return listener->has_caller(); }, listener};
         },
         studio::prepare_image_studio_session},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Events left by the case before would make `waiting` true before this operation has
        // begun.
        fs::remove(log_file());
        const auto arranged = c.arrange(*this);
        const auto message = mirrowvale::testing::message_after_cancel(
            [&c] {
                auto result = c.operation();
                return result ? std::string() : result.error().message;
            },
            arranged.waiting);
        EXPECT_EQ(message, studio::kWaitsCancelled);
        // The next case has to enter a wait of its own, so the waits are resumed first. The stop
        // then ends the process the first case launched; in the others there is nothing to stop.
        studio::resume_image_studio_waits();
        ASSERT_TRUE(studio::stop_image_studio_runtime());
    }
}

TEST(CountQueueJobs, counts_each_list_and_takes_anything_else_as_empty) {
    struct Case {
        std::string name;
        std::string reply;
        std::size_t running;
        std::size_t pending;
    };
    // Only an array is counted. The object {"a":1} has one member and still gives 0, and the text
    // "2" is not read as a number. A reply that is no object at all gives 0 and 0 instead of an
    // error.
    const std::vector<Case> cases{
        {"both lists", R"({"queue_running":[["1"]],"queue_pending":[["2"],["3"]]})", 1, 2},
        {"no pending list", R"({"queue_running":[["1"]]})", 1, 0},
        {"lists that are not arrays", R"({"queue_running":{"a":1},"queue_pending":"2"})", 0, 0},
        {"an array", R"([["1"]])", 0, 0},
        {"null", "null", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto counts = studio::count_queue_jobs(json::Value::parse(c.reply));
        EXPECT_EQ(counts.running, c.running);
        EXPECT_EQ(counts.pending, c.pending);
    }
}

chat::ModelRequest one_message_request() {
    chat::ModelRequest request;
    // One message is enough to get past the refusal of an empty list, which comes before the other
    // runtime is stopped.
    request.messages.push_back({"user", "Hello"});
    return request;
}

// An application whose engine files are nowhere, so a chat request that gets past the
// hand-over fails at once without touching the engine's port.
platform::AppHandle app_without_engine(const fs::path& folder) {
    platform::AppHandle app;
    // The folder is captured by value because the lambda is called after this function has
    // returned. The path it gives need not exist.
    app.paths.executable = [folder]() -> Result<fs::path> { return folder / "mirrowvale"; };
    app.paths.resource_dir = []() -> Result<fs::path> { return Error{"no resources"}; };
    return app;
}

TEST_F(ImageStudioRuntime, a_chat_request_fails_with_the_other_runtime_stop_message_unchanged) {
    // A count and not a flag, so that the second request, which must not reach the hook, can be
    // seen to leave it at 1.
    int stops = 0;
    chat::set_stop_other_ai_runtime([&stops]() -> Result<void> {
        ++stops;
        return Error{"Mirrowvale could not lock Image Studio runtime state."};
    });
    auto reply = chat::send_to_local_model(app_without_engine(m_root.path()), one_message_request());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "Mirrowvale could not lock Image Studio runtime state.");
    EXPECT_EQ(stops, 1);

    // An empty message list fails before the other runtime is touched.
    auto empty = chat::send_to_local_model(app_without_engine(m_root.path()), chat::ModelRequest{});
    ASSERT_FALSE(empty);
    EXPECT_EQ(stops, 1);
}

TEST_F(ImageStudioRuntime, a_chat_request_stops_the_recorded_comfy_before_the_engine) {
    REQUIRE_STANDIN(prepare_launchable_addon());
    mirrowvale::testing::ScopedEnv log("MIRROWVALE_COMFY_LOG", log_file().string());
    ASSERT_TRUE(studio::start_image_studio());
    const pid_t pid = log_events(log_file(), "start").at(0)["pid"].get<pid_t>();
    // This puts the real stop function in the place where the test above sets a failing one.
    chat::set_stop_other_ai_runtime(studio::stop_image_studio_runtime);

    auto reply = chat::send_to_local_model(app_without_engine(m_root.path()), one_message_request());
    ASSERT_FALSE(reply);
    // The words come from the search for the engine, so the request got past the hand-over.
    // ComfyUI is stopped by then and stays stopped although the engine cannot be started.
    EXPECT_NE(reply.error().message.find("could not find"), std::string::npos) << reply.error().message;
    EXPECT_FALSE(process_alive(pid));
}

} // namespace
