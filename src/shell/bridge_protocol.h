#pragma once

// The page bridge's protocol, the same for every way the page reaches native code: the
// window's own URI scheme and the test host's HTTP. The page's bridge (ui/shell/bridge.js)
// posts each message to the bridge address of the page's own origin, with this run's
// token in a header; kinds are "ready", "invoke" (cmd, args) and "open-url" (url). Each
// request gets exactly one reply: a call's answer is the reply's body, JSON text the page
// parses, with the outcome in a header. Only requests that carry this run's token (and
// come from the page's own origin, when they say where they come from) are read, so a
// frame or page of another origin cannot call commands. Events go back on their own
// path, as data the bridge parses, never as code.

#include "platform/result.h"
#include "json/strict_reader.h"
#include "json/value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::shell {

// Where the page posts its messages, below its own origin.
inline constexpr std::string_view kBridgePath = "/__bridge";
// The request header that carries this run's token.
inline constexpr std::string_view kTokenHeader = "X-Mirrowvale-Token";
// The reply header that says how a call ended: "resolved" or "rejected".
inline constexpr std::string_view kOutcomeHeader = "X-Mirrowvale-Outcome";

// How deep a call's arguments may nest when they are read on their own: the arguments object
// is the one level around what the page passed, which may nest as deep as the reader allows.
inline constexpr size_t kArgumentsNesting = json::kMaxNesting + 1;

// A call's arguments as the JSON text a road received them in, for a command that reads them
// itself (see BridgeHooks::invoke_text). `memory` keeps the text where it lies until the
// command is done with it; `readable_past_end` bytes after the text may be read too.
struct ArgumentsText {
    std::shared_ptr<const void> memory;
    std::string_view text;
    size_t readable_past_end = 0;
};

// Answers one page call once: resolved with JSON text, or rejected with JSON text.
using CallAnswer = std::function<void(bool resolved, std::string json_text)>;

// What the bridge's calls reach. invoke may answer at once or later, from any thread.
struct BridgeHooks {
    std::function<void(std::string command, json::Value args, CallAnswer answer)> invoke;
    std::function<Result<void>(std::string_view url)> open_url;
    // Commands that read their arguments' JSON text themselves where a road hands it over in
    // memory of its own (the library channel's save, a whole library): such a call reaches
    // invoke_text with its text unread. Both unset: every call's arguments are read here.
    std::function<bool(std::string_view command)> reads_own_text;
    std::function<void(std::string command, ArgumentsText args, CallAnswer answer)> invoke_text;
};

// One request of the page as its transport received it.
struct BridgeRequest {
    std::string_view token;  // the token header; empty when there is none
    std::string_view origin; // the Origin header; empty when the request names none
    const std::string& body; // spare room after it spares the reader a copy of a large body
};

// The answer to one call of the page.
struct BridgeAnswer {
    bool resolved = false;
    std::string json_text;
};

// Carries an answer back to the page; called once per call, from any thread.
using AnswerSink = std::function<void(BridgeAnswer)>;

enum class Receipt {
    // Not this run's token, or another origin: the reply refuses the request and says
    // nothing more, since it does not come from the app's own page.
    Ignored,
    // The page's bridge has connected; events that waited for it may go now. The reply
    // is empty.
    Ready,
    // The sink gets exactly one answer, before the bridge returns or later.
    Answering,
};

// A request read and checked, ready to be acted on. Reading is the slow part for a large
// call (a library save), so it may run on any thread; acting reaches the hooks.
struct PageMessage {
    enum class Kind { Ignored, Ready, Invoke, OpenUrl, Refusal } kind = Kind::Ignored;
    std::string command;                      // Invoke
    json::Value args = json::Value::object(); // Invoke
    std::optional<ArgumentsText> text;        // Invoke: the arguments unread, for invoke_text
    std::string url;                          // OpenUrl
    std::string refusal;                      // Refusal: why the request gets no other answer
};

// How the page's bridge hears of events (see ui/shell/bridge.js): the window evaluates a
// deliver script in the page; the test host streams server-sent events.
enum class EventPath { WindowScripts, ServerSentEvents };

class PageBridge {
  public:
    // Draws this run's random token. `origin` is the page's own, e.g. "mirrowvale://localhost".
    static Result<PageBridge> create(BridgeHooks hooks, std::string origin);

    const std::string& token() const { return m_token; }

    // The line that installs the bridge with this run's token; it runs right after
    // ui/shell/bridge.js, in the same script or in the next one.
    std::string install_script(EventPath events) const;

    // Whether a request with this token header and Origin comes from the app's own page,
    // as read() decides it, for a transport that must know before it touches the body.
    bool is_own_page(std::string_view token, std::string_view origin) const { return is_own(token, origin); }

    // Reads one request. Safe on any thread; reaches no hook.
    PageMessage read(const BridgeRequest& request) const;

    // Reads a call that came by another road than the bridge's address, its arguments as
    // JSON text (the library channel, library_channel.h), as read() reads an invoke message
    // that carries `token`. The road itself vouches for the origin. `readable_past_end`
    // bytes after the text may be read (see json::read_page_json_in_place). Where `memory`
    // keeps the text and the hooks read the command's text themselves, it is left unread.
    PageMessage read_call(std::string_view token, std::string_view command, std::string_view arguments_text,
                          size_t readable_past_end, std::shared_ptr<const void> memory = nullptr) const;

    // Hands a message that read() or read_call() returned to the hooks.
    Receipt act(PageMessage message, const AnswerSink& sink) const;

    Receipt receive(const BridgeRequest& request, const AnswerSink& sink) const {
        return act(read(request), sink);
    }

  private:
    PageBridge(std::string token, std::string origin, BridgeHooks hooks);

    bool is_own(std::string_view token, std::string_view origin) const;
    PageMessage read_unreadable(std::string_view body, const std::string& reason) const;

    std::string m_token;
    std::string m_origin;
    BridgeHooks m_hooks;
};

// The rejection of a call whose arguments could not be read, for `reason`.
std::string unreadable_call_message(std::string_view command, std::string_view reason);

// An event for the window to evaluate in the page. Name and payload travel as JSON strings
// that the bridge parses, so nothing that came from native code can become code.
std::string deliver_script(std::string_view event, std::string_view payload_json);

// The reply header's value for an answer.
inline std::string_view outcome_text(const BridgeAnswer& answer) {
    return answer.resolved ? "resolved" : "rejected";
}

// The reply's HTTP status for a receipt: 200 with an answer, 204 for "ready", 403 for a
// request that is not from the app's own page.
int reply_status(Receipt receipt);

} // namespace mirrowvale::shell
