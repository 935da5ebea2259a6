/*
 * Passes a phone's chat message to the desktop page and turns the page's answer into the HTTP
 * response. handle_remote_message checks the body, the pairing, the text and the repeat key in
 * that order, then hands the turn over and returns without waiting. The answer comes back through
 * remote_access_complete_chat, matched by request id in the table both use; a time-out or a failed
 * hand-over ends in the same callback.
 */
#include "remote/desktop_handoff.h"
#include "remote/phone_routes.h"
#include "remote/repeated_requests.h"

#include "json/utf8.h"
#include "json/writer.h"

#include <array>

namespace mirrowvale::remote {

namespace {

// The limit counts UTF-8 bytes, although the message speaks of characters: 12,000 letters
// of plain English pass, 4,001 three-byte letters do not.
constexpr size_t kMessageByteLimit = 12'000;

std::string chat_event(const std::string& request_id, const RemoteMessageRequest& request,
                       std::string_view text) {
    // The fields hold pointers, so these values need names that live until write_record has run; a
    // temporary would be gone by then.
    const json::Value id(request_id);
    const json::Value index(request.characterIndex);
    const json::Value conversation(request.conversationId);
    const json::Value message(text);
    const std::array<json::Field, 5> fields{{
        {"requestId", &id},
        {"characterIndex", &index},
        {"conversationId", &conversation},
        {"text", &message},
        {"characterIdentity", &request.guards.characterIdentity},
    }};
    std::string payload;
    json::write_record(payload, fields, json::Layout::Compact);
    return payload;
}

// 200 with the reply, or 500 with the desktop's error, the time-out text or a hand-over text.
PhoneAnswer chat_answer(const Result<std::optional<ChatOutcome>>& handed) {
    if (!handed)
        return error_answer(500, handed.error().message);
    if (!handed->has_value())
        return error_answer(
            500, "Mirrowvale did not receive a desktop reply before the remote request timed out.");
    const ChatOutcome& outcome = **handed;
    if (!outcome)
        return error_answer(500, outcome.error().message);
    const json::Value content(*outcome);
    const std::array<json::Field, 1> fields{{{"content", &content}}};
    std::string answer;
    json::write_record(answer, fields, json::Layout::Compact);
    return json_answer(200, std::move(answer));
}

} // namespace

// The timer set by hand_to_desktop keeps a reference to this table, so it must stay in place after
// the request's handler has returned.
PendingReplies<ChatOutcome>& pending_chat_replies() {
    static PendingReplies<ChatOutcome> table;
    return table;
}

void handle_remote_message(const RemoteRouteState& state, const PhoneHeaders& headers, std::string_view body,
                           PhoneReply reply) {
    auto request = read_message_request(body);
    if (!request)
        return reply(record_refusal(request.error()));
    if (!is_authorized_companion(headers, state))
        return reply(not_paired_answer());
    // White space around the message does not count towards the limit and is not sent on. The
    // conversation id is trimmed for this check only; the event carries it as received.
    const std::string_view text = json::trim_unicode_white_space(request->text);
    if (text.empty() || text.size() > kMessageByteLimit ||
        json::trim_unicode_white_space(request->conversationId).empty())
        return reply(error_answer(
            400, "Mirrowvale needs a non-empty message under 12,000 characters and a valid chat."));

    const auto key = repeat_key(header_text(headers.device), request->guards.requestId);
    if (!begin_once(key, reply))
        return;
    // The payload may capture locals by reference because hand_to_desktop calls it before
    // returning. The callback below can run after this function has ended, so it copies the key
    // and the reply.
    const DesktopRequest turn{
        .id_prefix = "chat",
        .event = "remote-chat-request",
        .payload = [&](const std::string& id) { return chat_event(id, *request, text); },
        .limit = state.waits.request,
        .could_not_create = "Mirrowvale could not create the remote message request.",
        .could_not_hand = "Mirrowvale could not hand this message to the desktop app.",
    };
    hand_to_desktop<ChatOutcome>(state.app, pending_chat_replies(), turn,
                                 [key, reply](Result<std::optional<ChatOutcome>> handed, bool claimed) {
                                     // An error text from the page counts as settled too, as does
                                     // a time-out after the page claimed the turn. An unclaimed
                                     // time-out or a failed hand-over does not.
                                     const bool settled = claimed || (handed && handed->has_value());
                                     answer_once(key, reply, chat_answer(handed), settled);
                                 });
}

Result<void> remote_access_complete_chat(const RemoteCompleteChatRequest& request) {
    // Success without content becomes an empty reply, which the phone still gets as a 200.
    ChatOutcome outcome =
        request.ok
            ? ChatOutcome(request.content.value_or(""))
            : ChatOutcome(Error{request.error.value_or("Mirrowvale could not generate a remote reply.")});
    (void)pending_chat_replies().answer(request.requestId, std::move(outcome));
    return {};
}

} // namespace mirrowvale::remote
