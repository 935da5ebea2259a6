/*
 * Takes a change the phone asks for, raises it as an event for the desktop page and turns the
 * outcome into the phone's HTTP answer. A request is read, authorized, matched against the action
 * table and checked for repeats before it waits in the mutation table. There the page claims and
 * completes it, or it ends unanswered. The claim, page-gone and page-ready calls cover the chat
 * replies' table too, so both kinds of waiting request follow the same page.
 */
#include "remote/desktop_handoff.h"
#include "remote/phone_routes.h"
#include "remote/repeated_requests.h"

#include "json/utf8.h"

#include <algorithm>
#include <array>

namespace mirrowvale::remote {

namespace {

struct CompanionAction {
    std::string_view name;
    bool needs_chat;
};

// What the page can change for the phone. Beyond the record, the server checks only that
// the actions that change one chat name it; every other check is the page's.
constexpr std::array<CompanionAction, 7> kActions{{
    {"create-chat", false},
    {"rename-chat", true},
    {"delete-chat", true},
    {"chat-settings", true},
    {"chat-memory", true},
    {"story-tools", true},
    {"toggle-character-favorite", false},
}};

bool names_a_chat(const json::Value& conversation_id) {
    return conversation_id.is_string() &&
           !json::trim_unicode_white_space(conversation_id.get_ref<const std::string&>()).empty();
}

// 200 with {"ok":true}, or 500 with the desktop's error, the time-out text or a hand-over
// text.
PhoneAnswer change_answer(const Result<std::optional<MutationOutcome>>& handed) {
    // The layers are opened from the outside in: a failed hand-over, then an empty optional for a
    // request that ended unanswered, then the page's own error. Each check makes the next
    // dereference valid.
    if (!handed)
        return error_answer(500, handed.error().message);
    if (!handed->has_value())
        return error_answer(
            500, "Mirrowvale did not receive a desktop confirmation before the companion update timed out.");
    if (const MutationOutcome& saved = **handed; !saved)
        return error_answer(500, saved.error().message);
    return json_answer(200, R"({"ok":true})");
}

} // namespace

PendingReplies<MutationOutcome>& pending_mutations() {
    static PendingReplies<MutationOutcome> table;
    return table;
}

void handle_remote_mutate(const RemoteRouteState& state, const PhoneHeaders& headers, std::string_view body,
                          PhoneReply reply) {
    auto request = read_mutation_request(body);
    if (!request)
        return reply(record_refusal(request.error()));
    if (!is_authorized_companion(headers, state))
        return reply(not_paired_answer());
    // The page receives the action as it was compared.
    request->action = std::string(json::trim_unicode_white_space(request->action));
    const auto action = std::ranges::find(kActions, request->action, &CompanionAction::name);
    if (action == kActions.end())
        return reply(error_answer(400, "Mirrowvale received an unknown companion action."));
    if (action->needs_chat && !names_a_chat(request->conversationId))
        return reply(error_answer(400, "Mirrowvale needs a valid chat for this change."));

    const auto key = repeat_key(header_text(headers.device), request->guards.requestId);
    // On false the handler ends here, so this call raises no event and sends no answer of its own.
    if (!begin_once(key, reply))
        return;
    // The payload lambda borrows the local request by reference, so it may only run before this
    // function returns. The completion below copies key and reply instead, because a time-out can
    // call it later.
    const DesktopRequest change{
        .id_prefix = "mutation",
        .event = "remote-library-mutation",
        .payload = [&](const std::string& id) { return format_mutation_event(id, *request); },
        .limit = state.waits.request,
        .could_not_create = "Mirrowvale could not create the companion update request.",
        .could_not_hand = "Mirrowvale could not hand the companion update to the desktop app.",
    };
    hand_to_desktop<MutationOutcome>(
        state.app, pending_mutations(), change,
        [key, reply](Result<std::optional<MutationOutcome>> handed, bool claimed) {
            // A time-out before any claim gives false, since the page applied nothing. A time-out
            // after a claim gives true although the phone hears a 500, because the page may
            // already have saved the change.
            const bool settled = claimed || (handed && handed->has_value());
            answer_once(key, reply, change_answer(handed), settled);
        });
}

bool remote_access_claim_request(const std::string& request_id) {
    return pending_chat_replies().claim(request_id) || pending_mutations().claim(request_id);
}

void desktop_page_gone() {
    (void)pending_chat_replies().page_gone();
    (void)pending_mutations().page_gone();
}

void desktop_page_ready() {
    pending_chat_replies().page_ready();
    pending_mutations().page_ready();
}

Result<void> remote_access_complete_mutation(const RemoteCompleteMutationRequest& request) {
    MutationOutcome outcome;
    if (!request.ok)
        outcome = Error{request.error.value_or("Mirrowvale could not save the companion update.")};
    (void)pending_mutations().answer(request.requestId, std::move(outcome));
    // Succeeds even when no request waits under the id any more, as when the page answers after
    // the time-out.
    return {};
}

} // namespace mirrowvale::remote
