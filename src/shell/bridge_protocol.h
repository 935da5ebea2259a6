#pragma once

// The page bridge's protocol, the same for every way the page reaches native code: the
// window's script messages today (and a web view of another platform later) and the
// test host's HTTP transport. The page's bridge (ui/shell/bridge.js) sends JSON
// messages {token, kind, id, ...}; kinds are "ready", "invoke" (cmd, args) and
// "open-url" (url). Only messages that carry this run's token are read, so a frame of
// another origin cannot call commands. Answers and events go back to the page as data
// that the bridge parses, never as code.

#include "platform/result.h"
#include "json/value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirrowvale::shell {

// Answers one page call once: resolved with JSON text, or rejected with JSON text.
using CallAnswer = std::function<void(bool resolved, std::string json_text)>;

// What the bridge's calls reach. invoke may answer at once or later, from any thread.
struct BridgeHooks {
    std::function<void(std::string command, json::Value args, CallAnswer answer)> invoke;
    std::function<Result<void>(std::string_view url)> open_url;
};

// The answer to call `id` of the page.
struct BridgeAnswer {
    uint64_t id = 0;
    bool resolved = false;
    std::string json_text;
};

// Carries an answer back to the page; called once per call, from any thread.
using AnswerSink = std::function<void(BridgeAnswer)>;

enum class Receipt {
    // Not JSON, not an object, not this run's token, or a call without an id: nothing
    // goes back, since there is no one to answer.
    Ignored,
    // The page's bridge has connected; events that waited for it may go now.
    Ready,
    // A call: the sink gets exactly one answer, before receive() returns or later.
    Answering,
};

// How the page's bridge reaches native code (see the transports of ui/shell/bridge.js).
enum class BridgeTransport { ScriptMessages, Http };

class PageBridge {
  public:
    // Draws this run's random token.
    static Result<PageBridge> create(BridgeHooks hooks);

    const std::string& token() const { return m_token; }

    // The line that installs the bridge with this run's token; it runs right after
    // ui/shell/bridge.js, in the same script or in the next one.
    std::string install_script(BridgeTransport transport) const;

    // Reads one message of the page and hands it to the hooks.
    Receipt receive(std::string_view message_text, const AnswerSink& sink) const;

  private:
    PageBridge(std::string token, BridgeHooks hooks);

    std::string m_token;
    BridgeHooks m_hooks;
};

// Scripts for a web view to evaluate in the page. Names and values travel as JSON
// strings that the bridge parses, so nothing that came from a command, an event or the
// page itself can become code.
std::string settle_script(const BridgeAnswer& answer);
std::string deliver_script(std::string_view event, std::string_view payload_json);

// The answer as the body of an HTTP reply: {"id": ID, "resolved": BOOL, "value": VALUE}.
std::string answer_record(const BridgeAnswer& answer);

} // namespace mirrowvale::shell
