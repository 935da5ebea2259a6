#include "shell/bridge_protocol.h"

#include "json/page_reader.h"
#include "json/top_level_scan.h"
#include "json/writer.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>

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

std::string json_text_of(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

BridgeAnswer refusal(uint64_t id, std::string_view message) {
    return BridgeAnswer{id, false, json_text_of(message)};
}

} // namespace

void log_to_stderr(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

PageBridge::PageBridge(std::string token, BridgeHooks hooks)
    : m_token(std::move(token)), m_hooks(std::move(hooks)) {}

Result<PageBridge> PageBridge::create(BridgeHooks hooks) {
    unsigned char bytes[kTokenBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return Error{"Mirrowvale found no random bytes for its page bridge."};
    char hex[2 * kTokenBytes + 1];
    size_t length = 0;
    if (OPENSSL_buf2hexstr_ex(hex, sizeof hex, &length, bytes, sizeof bytes, '\0') != 1)
        return Error{"Mirrowvale could not write the token of its page bridge."};
    return PageBridge(std::string(hex), std::move(hooks));
}

std::string PageBridge::install_script(BridgeTransport transport) const {
    const std::string_view maker = transport == BridgeTransport::Http ? "httpTransport" : "webkitTransport";
    return "__mirrowvaleBridgeKit.install(__mirrowvaleBridgeKit." + std::string(maker) + "(" +
           json_text_of(m_token) + "));\n";
}

bool PageBridge::carries_token(const json::Value& message) const {
    const std::string* token = text_field(message, "token");
    return token && !m_token.empty() && *token == m_token;
}

Receipt PageBridge::unanswerable(std::string_view why) const {
    if (m_hooks.log)
        m_hooks.log(why);
    return Receipt::Unanswerable;
}

Receipt PageBridge::receive(std::string_view message_text, const AnswerSink& sink) const {
    auto message = json::read_page_json(message_text, kMessageNesting);
    if (!message)
        return receive_unreadable(message_text, message.error().message, sink);
    if (!message->is_object() || !carries_token(*message))
        return Receipt::Ignored; // not from our bridge in the app's own page
    const std::string* kind = text_field(*message, "kind");
    if (kind && *kind == "ready")
        return Receipt::Ready;

    auto id_field = message->find("id");
    if (id_field == message->end() || !id_field->is_number_unsigned())
        return unanswerable("Mirrowvale's page bridge received a message without a call id, so it could not "
                            "answer it.");
    const uint64_t id = id_field->get<uint64_t>();

    if (kind && *kind == "invoke") {
        const std::string* command = text_field(*message, "cmd");
        if (!command) {
            sink(refusal(id, "Mirrowvale's page bridge received a call without a command name."));
            return Receipt::Answering;
        }
        auto args = message->find("args");
        json::Value arguments = args == message->end() ? json::Value::object() : std::move(*args);
        m_hooks.invoke(*command, std::move(arguments), [sink, id](bool resolved, std::string json_text) {
            sink(BridgeAnswer{id, resolved, std::move(json_text)});
        });
        return Receipt::Answering;
    }
    if (kind && *kind == "open-url") {
        const std::string* url = text_field(*message, "url");
        if (!url) {
            sink(refusal(id, "Mirrowvale's page bridge received an address to open that is not text."));
            return Receipt::Answering;
        }
        auto opened = m_hooks.open_url(*url);
        sink(opened ? BridgeAnswer{id, true, "null"} : refusal(id, opened.error().message));
        return Receipt::Answering;
    }
    auto kind_field = message->find("kind");
    if (kind_field == message->end())
        sink(refusal(id, "Mirrowvale's page bridge received a message without a kind."));
    else
        sink(refusal(id, "Mirrowvale's page bridge does not know the message kind " +
                             json::write_compact(*kind_field) + "."));
    return Receipt::Answering;
}

// The message as a whole could not be read, but its plain members (the page's bridge
// writes token, kind, id and cmd first, all of them plain) say whose it is and which
// call to answer with the reader's message.
Receipt PageBridge::receive_unreadable(std::string_view message_text, const std::string& reason,
                                       const AnswerSink& sink) const {
    const json::Value found = json::scan_top_level_scalars(message_text);
    if (!carries_token(found))
        return Receipt::Ignored;
    const std::string* kind = text_field(found, "kind");
    if (kind && *kind == "ready")
        return Receipt::Ready;
    auto id_field = found.find("id");
    if (id_field == found.end() || !id_field->is_number_unsigned())
        return unanswerable(
            "Mirrowvale's page bridge could not read a message of its page, nor find its call "
            "id to answer it: " +
            reason);
    const uint64_t id = id_field->get<uint64_t>();
    const std::string* command = kind && *kind == "invoke" ? text_field(found, "cmd") : nullptr;
    sink(refusal(id, command ? "Mirrowvale could not read the call " + *command + " from its page: " + reason
                             : "Mirrowvale could not read a call from its page: " + reason));
    return Receipt::Answering;
}

std::string settle_script(const BridgeAnswer& answer) {
    return "window.__mirrowvaleReceive && window.__mirrowvaleReceive.settle(" + std::to_string(answer.id) +
           "," + (answer.resolved ? "true" : "false") + "," + json_text_of(answer.json_text) + ");";
}

std::string deliver_script(std::string_view event, std::string_view payload_json) {
    return "window.__mirrowvaleReceive && window.__mirrowvaleReceive.deliver(" + json_text_of(event) + "," +
           json_text_of(payload_json) + ");";
}

std::string answer_record(const BridgeAnswer& answer) {
    return "{\"id\":" + std::to_string(answer.id) + ",\"resolved\":" + (answer.resolved ? "true" : "false") +
           ",\"value\":" + answer.json_text + "}";
}

} // namespace mirrowvale::shell
