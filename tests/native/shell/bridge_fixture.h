#pragma once

// What the tests of the page bridge's roads share: a bridge whose hooks echo every call,
// and answers written as one text.

#include "platform/opener.h"
#include "shell/bridge_protocol.h"
#include "support/json_samples.h"
#include "json/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace mirrowvale::testing {

inline constexpr std::string_view kOrigin = "mirrowvale://localhost";

// The invoke hook answers every call at once with what reached it, so each case shows the
// command and arguments the hook saw; the opener only checks the address.
inline shell::BridgeHooks echoing_hooks() {
    shell::BridgeHooks hooks;
    hooks.invoke = [](std::string command, json::Value args, shell::CallAnswer answer) {
        answer(true,
               json::write_compact(json::Value{{"args", std::move(args)}, {"cmd", std::move(command)}}));
    };
    hooks.open_url = platform::check_openable_url;
    return hooks;
}

inline shell::PageBridge make_bridge(shell::BridgeHooks hooks) {
    auto bridge = shell::PageBridge::create(std::move(hooks), std::string(kOrigin));
    EXPECT_TRUE(bridge) << bridge.error().message;
    return std::move(*bridge);
}

// An answer as "resolved VALUE" or "rejected VALUE".
inline std::string written(const shell::BridgeAnswer& answer) {
    return std::string(shell::outcome_text(answer)) + " " + answer.json_text;
}

// What the bridge did with one request: its receipt and every answer, written.
struct Received {
    shell::Receipt receipt;
    std::vector<std::string> answers;
};

// Hands `message` to the bridge's hooks and keeps what comes back.
inline Received act_on(const shell::PageBridge& bridge, shell::PageMessage message) {
    Received received;
    received.receipt = bridge.act(
        std::move(message), [&](shell::BridgeAnswer answer) { received.answers.push_back(written(answer)); });
    return received;
}

} // namespace mirrowvale::testing
