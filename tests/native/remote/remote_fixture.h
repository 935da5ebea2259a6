#pragma once

// Remote Access started for real on 127.0.0.1 and a free port, with short waits, a
// desktop page that only records the events it gets (and can approve pairings from a
// thread of its own, as the page's dialog would), and an HTTP client of the phone.

#include "remote/phone_routes.h"
#include "remote/remote_server.h"
#include "support/http.h"
#include "support/temp_folder.h"
#include "json/value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mirrowvale::testing {

struct EmittedEvent {
    std::string name;
    std::string payload;
};

// The records the desktop page keeps while a test runs. The app handle's emit may be
// called after the fixture has gone (a request still draining), so it holds this by
// shared pointer.
struct DesktopPage {
    std::mutex mutex;
    std::vector<EmittedEvent> events;
    std::vector<std::thread> approvers;
    std::atomic<bool> approve_pairings{false};

    void record(std::string name, std::string payload) {
        std::lock_guard lock(mutex);
        // The page answers a pairing from another thread, the way its dialog's command
        // arrives while the phone's request waits.
        if (name == "remote-pair-request" && approve_pairings.load()) {
            auto id = json::Value::parse(payload).value("requestId", "");
            approvers.emplace_back([id] { (void)remote::remote_access_approve_pairing(id, true); });
        }
        events.push_back({std::move(name), std::move(payload)});
    }
    std::vector<EmittedEvent> take_events() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
    void join_approvers() {
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex);
            running.swap(approvers);
        }
        for (auto& approver : running)
            approver.join();
    }
};

inline int port_of(const std::string& url) {
    return std::stoi(url.substr(url.rfind(':') + 1));
}

class RemoteAccess : public ::testing::Test {
  protected:
    RemoteAccess() {
        app.emit = [page = page](std::string name, std::string payload) {
            page->record(std::move(name), std::move(payload));
        };
        remote::set_remote_settings(test_settings());
    }
    ~RemoteAccess() override {
        (void)remote::stop_remote_access();
        page->join_approvers();
        remote::set_remote_settings({});
    }

    static remote::RemoteSettings test_settings() {
        using namespace std::chrono_literals;
        remote::RemoteSettings settings;
        settings.bind_address = "127.0.0.1";
        settings.port = 0;
        settings.waits = {1500ms, 1500ms};
        settings.find_lan_address = [] { return std::string("127.0.0.1"); };
        settings.bounds.max_waiting_requests = 4;
        return settings;
    }

    remote::RemoteAccessStatus start() {
        auto status = remote::start_remote_access(app);
        EXPECT_TRUE(status) << status.error().message;
        return status ? *status : remote::RemoteAccessStatus{};
    }

    std::unique_ptr<httplib::Client> phone(const remote::RemoteAccessStatus& status) {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port_of(status.url));
        client->set_connection_timeout(std::chrono::seconds(2));
        client->set_read_timeout(std::chrono::seconds(10));
        client->set_write_timeout(std::chrono::seconds(10));
        return client;
    }

    static httplib::Headers phone_headers(const std::string& token, const std::string& device) {
        return {{"Authorization", "Bearer " + token}, {"X-Mirrowvale-Device", device}};
    }

    // Pairs `device` through the phone's own route, the page approving.
    void pair(const remote::RemoteAccessStatus& status, const std::string& device) {
        page->approve_pairings = true;
        auto answer = phone(status)->Post("/api/pair", {{"Authorization", "Bearer " + status.pairingToken}},
                                          R"({"deviceId":")" + device + R"(","deviceName":"Test phone"})",
                                          "application/json");
        page->approve_pairings = false;
        page->join_approvers();
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        ASSERT_EQ(answer->status, 200) << answer->body;
    }

    TempFolder home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv no_xdg{"XDG_DATA_HOME", ""};
    std::shared_ptr<DesktopPage> page = std::make_shared<DesktopPage>();
    platform::AppHandle app;
};

} // namespace mirrowvale::testing
