#pragma once

// The page bridge's protocol, the same for every way the page reaches native code: the
// window's script messages today (and a web view of another platform later) and the
// test host's HTTP transport. The page's bridge (ui/shell/bridge.js) sends JSON
// messages {token, kind, id, ...}; kinds are "ready", "invoke" (cmd, args) and
// "open-url" (url). Only messages that carry this run's token are read, so a frame of
// another origin cannot call commands. Answers and events go back to the page as data
// that the bridge parses, never as code. Every call is answered: the page's promise of
// a call that is never answered would wait for ever, and the page's saves wait in line
// behind one another.

#include "platform/result.h"
#include "json/value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirrowvale::shell {

// Answers one page call once: resolved with JSON text, or rejected with JSON text.
using CallAnswer = std::function<void(bool resolved, std::string json_text)>;

// Writes a line to the standard error stream: where the app's own problems go.
void log_to_stderr(std::string_view line);

// What the bridge's calls reach. invoke may answer at once or later, from any thread.
// log hears of the messages of this run's page that could not be answered at all.
struct BridgeHooks {
    std::function<void(std::string command, json::Value args, CallAnswer answer)> invoke;
    std::function<Result<void>(std::string_view url)> open_url;
    std::function<void(std::string_view line)> log = log_to_stderr;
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
    // Not an object, or not this run's token: nothing goes back, since the message is not
    // from the app's own page.
    Ignored,
    // From this run's page, but without a call id that could be read: nothing can go back,
    // and the hooks' log is told why. The page's own bridge never sends such a message.
    Unanswerable,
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

    // Reads one message of the page and hands it to the hooks. A call whose message
    // cannot be read whole is still answered, with the reader's message, whenever its id
    // can be found.
    Receipt receive(std::string_view message_text, const AnswerSink& sink) const;

  private:
    PageBridge(std::string token, BridgeHooks hooks);

    bool carries_token(const json::Value& message) const;
    Receipt receive_unreadable(std::string_view message_text, const std::string& reason,
                               const AnswerSink& sink) const;
    Receipt unanswerable(std::string_view why) const;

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
