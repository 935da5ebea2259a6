#include "shell/bridge_protocol.h"

#include "json/page_reader.h"
#include "json/top_level_scan.h"
#include "json/writer.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace mirrowvale::shell {

namespace {

// 128 random bits: a frame that never saw the bridge's script cannot guess them.
constexpr size_t kTokenBytes = 16;

// The message around a call and the arguments object inside it are two levels that the
// page's own values never see. The reader's usual limit applies to each argument as the
// page passed it, so any library that the store can load can also be saved.
constexpr size_t kEnvelopeLevels = 2;
constexpr size_t kMessageNesting = json::kMaxNesting + kEnvelopeLevels;

// The text of a field when it is text, so a hostile message with a number or an object
// where text belongs is treated like one without the field.
const std::string* text_field(const json::Value& message, std::string_view name) {
    auto field = message.find(name);
    if (field == message.end() || !field->is_string())
        return nullptr;
    return &field->get_ref<const std::string&>();
}

PageMessage refusal(std::string message) {
    PageMessage refused;
    refused.kind = PageMessage::Kind::Refusal;
    refused.refusal = std::move(message);
    return refused;
}

PageMessage of_kind(PageMessage::Kind kind) {
    PageMessage message;
    message.kind = kind;
    return message;
}

PageMessage unreadable_call(std::string_view command, const std::string& reason) {
    return refusal(unreadable_call_message(command, reason));
}

} // namespace

std::string unreadable_call_message(std::string_view command, std::string_view reason) {
    return "Mirrowvale could not read the call " + std::string(command) +
           " from its page: " + std::string(reason);
}

PageBridge::PageBridge(std::string token, std::string origin, BridgeHooks hooks)
    : m_token(std::move(token)), m_origin(std::move(origin)), m_hooks(std::move(hooks)) {}

Result<PageBridge> PageBridge::create(BridgeHooks hooks, std::string origin) {
    unsigned char bytes[kTokenBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return Error{"Mirrowvale found no random bytes for its page bridge."};
    char hex[2 * kTokenBytes + 1];
    size_t length = 0;
    if (OPENSSL_buf2hexstr_ex(hex, sizeof hex, &length, bytes, sizeof bytes, '\0') != 1)
        return Error{"Mirrowvale could not write the token of its page bridge."};
    return PageBridge(std::string(hex), std::move(origin), std::move(hooks));
}

std::string PageBridge::install_script(EventPath events) const {
    const std::string_view path =
        events == EventPath::ServerSentEvents ? "server-sent-events" : "window-scripts";
    return "__mirrowvaleBridgeKit.install(" + json::string_text(m_token) + "," + json::string_text(path) +
           ");\n";
}

// The token is compared in constant time, so the time a refusal takes tells nothing
// about how much of a guess was right. A browser names the origin of every request it
// posts; one that names another origin is refused even with the token.
bool PageBridge::is_own(std::string_view token, std::string_view origin) const {
    if (m_token.empty() || token.size() != m_token.size() ||
        CRYPTO_memcmp(token.data(), m_token.data(), m_token.size()) != 0)
        return false;
    return origin.empty() || origin == m_origin;
}

PageMessage PageBridge::read(const BridgeRequest& request) const {
    if (!is_own(request.token, request.origin))
        return of_kind(PageMessage::Kind::Ignored);
    auto message = json::read_page_json(request.body, kMessageNesting);
    if (!message)
        return read_unreadable(request.body, message.error().message);
    if (!message->is_object())
        return refusal("Mirrowvale's page bridge received a message that is not an object.");

    const std::string* kind = text_field(*message, "kind");
    if (kind && *kind == "ready")
        return of_kind(PageMessage::Kind::Ready);
    if (kind && *kind == "invoke") {
        const std::string* command = text_field(*message, "cmd");
        if (!command)
            return refusal("Mirrowvale's page bridge received a call without a command name.");
        PageMessage call = of_kind(PageMessage::Kind::Invoke);
        call.command = *command;
        if (auto args = message->find("args"); args != message->end())
            call.args = std::move(*args);
        return call;
    }
    if (kind && *kind == "open-url") {
        const std::string* url = text_field(*message, "url");
        if (!url)
            return refusal("Mirrowvale's page bridge received an address to open that is not text.");
        PageMessage open = of_kind(PageMessage::Kind::OpenUrl);
        open.url = *url;
        return open;
    }
    auto kind_field = message->find("kind");
    if (kind_field == message->end())
        return refusal("Mirrowvale's page bridge received a message without a kind.");
    return refusal("Mirrowvale's page bridge does not know the message kind " +
                   json::write_compact(*kind_field) + ".");
}

// The message as a whole could not be read, but its plain members (the page's bridge
// writes kind and cmd before the arguments) say which call it was.
PageMessage PageBridge::read_unreadable(std::string_view body, const std::string& reason) const {
    const json::Value found = json::scan_top_level_scalars(body);
    const std::string* kind = text_field(found, "kind");
    if (kind && *kind == "ready")
        return of_kind(PageMessage::Kind::Ready);
    const std::string* command = kind && *kind == "invoke" ? text_field(found, "cmd") : nullptr;
    return command ? unreadable_call(*command, reason)
                   : refusal("Mirrowvale could not read a call from its page: " + reason);
}

PageMessage PageBridge::read_call(std::string_view token, std::string_view command,
                                  std::string_view arguments_text, size_t readable_past_end,
                                  std::shared_ptr<const void> memory) const {
    if (!is_own(token, {}))
        return of_kind(PageMessage::Kind::Ignored);
    if (memory && m_hooks.invoke_text && m_hooks.reads_own_text && m_hooks.reads_own_text(command)) {
        PageMessage call = of_kind(PageMessage::Kind::Invoke);
        call.command = command;
        call.text = ArgumentsText{std::move(memory), arguments_text, readable_past_end};
        return call;
    }
    auto args = json::read_page_json_in_place(arguments_text, readable_past_end, kArgumentsNesting);
    if (!args)
        return unreadable_call(command, args.error().message);
    PageMessage call = of_kind(PageMessage::Kind::Invoke);
    call.command = command;
    call.args = std::move(*args);
    return call;
}

Receipt PageBridge::act(PageMessage message, const AnswerSink& sink) const {
    switch (message.kind) {
    case PageMessage::Kind::Ignored:
        return Receipt::Ignored;
    case PageMessage::Kind::Ready:
        return Receipt::Ready;
    case PageMessage::Kind::Refusal:
        sink(BridgeAnswer{false, json::string_text(message.refusal)});
        return Receipt::Answering;
    case PageMessage::Kind::OpenUrl: {
        auto opened = m_hooks.open_url(message.url);
        sink(opened ? BridgeAnswer{true, "null"}
                    : BridgeAnswer{false, json::string_text(opened.error().message)});
        return Receipt::Answering;
    }
    case PageMessage::Kind::Invoke: {
        CallAnswer answer = [sink](bool resolved, std::string json_text) {
            sink(BridgeAnswer{resolved, std::move(json_text)});
        };
        if (message.text)
            m_hooks.invoke_text(std::move(message.command), std::move(*message.text), std::move(answer));
        else
            m_hooks.invoke(std::move(message.command), std::move(message.args), std::move(answer));
        return Receipt::Answering;
    }
    }
    return Receipt::Ignored;
}

std::string deliver_script(std::string_view event, std::string_view payload_json) {
    return "window.__mirrowvaleReceive && window.__mirrowvaleReceive.deliver(" + json::string_text(event) +
           "," + json::string_text(payload_json) + ");";
}

int reply_status(Receipt receipt) {
    switch (receipt) {
    case Receipt::Answering:
        return 200;
    case Receipt::Ready:
        return 204;
    case Receipt::Ignored:
        break;
    }
    return 403;
}

} // namespace mirrowvale::shell
