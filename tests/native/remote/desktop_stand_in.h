#pragma once

// A desktop page for the route tests: it records every event a phone route raises and,
// when given an answer function, answers each event as it arrives (the route's entry is
// open before the event goes out, so an answer from inside the event reaches it).

#include "remote/phone_answer.h"
#include "remote/phone_auth.h"
#include "remote/route_state.h"
#include "json/value.h"

#include <chrono>
#include <gtest/gtest.h>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mirrowvale::testing {

struct RaisedEvent {
    std::string name;
    std::string payload;

    json::Value parsed() const { return json::Value::parse(payload); }
    std::string request_id() const { return parsed().at("requestId").get<std::string>(); }
};

class DesktopStandIn {
  public:
    using Answer = std::function<void(const RaisedEvent&)>;

    explicit DesktopStandIn(Answer answer = {}) : m_answer(std::move(answer)) {}

    // The handle a route raises its events through; the stand-in must outlive its use.
    platform::AppHandle app() {
        platform::AppHandle handle;
        handle.emit = [this](std::string name, std::string payload) {
            RaisedEvent event{std::move(name), std::move(payload)};
            {
                std::lock_guard lock(m_mutex);
                m_events.push_back(event);
            }
            m_arrived.notify_all();
            if (m_answer)
                m_answer(event);
        };
        return handle;
    }

    std::vector<RaisedEvent> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // The events so far once there are at least `count`, or as many as came within `limit`.
    std::vector<RaisedEvent> wait_for_events(size_t count,
                                             std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, limit, [&] { return m_events.size() >= count; });
        return m_events;
    }

  private:
    Answer m_answer;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<RaisedEvent> m_events;
};

inline constexpr std::string_view kTestToken = "mv-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
inline constexpr std::string_view kPairedPhone = "phone-1";

// One start's route state whose events reach `desktop`, with waits short enough for tests.
inline remote::RemoteRouteState route_state(DesktopStandIn& desktop,
                                            std::chrono::milliseconds wait = std::chrono::milliseconds(300)) {
    remote::RemoteRouteState state;
    state.app = desktop.app();
    state.pairing_token = std::string(kTestToken);
    state.shared = std::make_shared<remote::RemoteAccessShared>();
    state.waits = {wait, wait};
    return state;
}

using RouteBody = void (*)(const remote::RemoteRouteState&, const remote::PhoneHeaders&, std::string_view,
                           remote::PhoneReply);

// Runs a POST route body and waits (here, in the test) for its one answer, as the phone
// would. A route that never answers fails the test instead of hanging it.
inline remote::PhoneAnswer answer_of(RouteBody route, const remote::RemoteRouteState& state,
                                     const remote::PhoneHeaders& headers, std::string_view body) {
    auto answer = std::make_shared<std::promise<remote::PhoneAnswer>>();
    auto arrived = answer->get_future();
    route(state, headers, body, [answer](remote::PhoneAnswer given) { answer->set_value(std::move(given)); });
    if (arrived.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the route never answered";
        return {};
    }
    return arrived.get();
}

inline remote::PhoneHeaders phone_headers(std::string_view device = kPairedPhone) {
    return {"Bearer " + std::string(kTestToken), std::string(device)};
}

} // namespace mirrowvale::testing
