#include "remote/desktop_handoff.h"
#include "remote/phone_routes.h"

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
    const json::Value id(request_id);
    const json::Value index(request.characterIndex);
    const json::Value conversation(request.conversationId);
    const json::Value message(text);
    const std::array<json::Field, 4> fields{{
        {"requestId", &id},
        {"characterIndex", &index},
        {"conversationId", &conversation},
        {"text", &message},
    }};
    std::string payload;
    json::write_record(payload, fields, json::Layout::Compact);
    return payload;
}

} // namespace

PendingReplies<ChatOutcome>& pending_chat_replies() {
    static PendingReplies<ChatOutcome> table;
    return table;
}

PhoneAnswer handle_remote_message(const RemoteRouteState& state, const PhoneHeaders& headers,
                                  std::string_view body) {
    auto request = read_message_request(body);
    if (!request)
        return record_refusal(request.error());
    if (!is_authorized_companion(headers, state))
        return not_paired_answer();
    const std::string_view text = json::trim_unicode_white_space(request->text);
    if (text.empty() || text.size() > kMessageByteLimit ||
        json::trim_unicode_white_space(request->conversationId).empty())
        return error_answer(400,
                            "Mirrowvale needs a non-empty message under 12,000 characters and a valid chat.");

    const DesktopRequest turn{
        .id_prefix = "chat",
        .event = "remote-chat-request",
        .payload = [&](const std::string& id) { return chat_event(id, *request, text); },
        .limit = state.waits.request,
        .could_not_create = "Mirrowvale could not create the remote message request.",
        .could_not_hand = "Mirrowvale could not hand this message to the desktop app.",
    };
    auto reply = hand_to_desktop(state.app, pending_chat_replies(), turn);
    if (!reply)
        return error_answer(500, reply.error().message);
    if (!reply->has_value())
        return error_answer(
            500, "Mirrowvale did not receive a desktop reply before the remote request timed out.");
    const ChatOutcome& outcome = **reply;
    if (!outcome)
        return error_answer(500, outcome.error().message);

    const json::Value content(*outcome);
    const std::array<json::Field, 1> fields{{{"content", &content}}};
    std::string answer;
    json::write_record(answer, fields, json::Layout::Compact);
    return json_answer(200, std::move(answer));
}

Result<void> remote_access_complete_chat(const RemoteCompleteChatRequest& request) {
    ChatOutcome outcome =
        request.ok
            ? ChatOutcome(request.content.value_or(""))
            : ChatOutcome(Error{request.error.value_or("Mirrowvale could not generate a remote reply.")});
    (void)pending_chat_replies().answer(request.requestId, std::move(outcome));
    return {};
}

} // namespace mirrowvale::remote
