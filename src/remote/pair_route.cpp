#include "remote/desktop_handoff.h"
#include "remote/phone_routes.h"
#include "remote/repeated_requests.h"

#include "json/utf8.h"
#include "json/writer.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace mirrowvale::remote {

namespace {

// The dialog shows at most this many characters (code points) of the phone's name.
constexpr size_t kDeviceNameLimit = 80;

constexpr std::string_view kAnotherPairing =
    "Mirrowvale is already asking the desktop about another phone. Try "
    "again once that request has been answered.";

constexpr std::string_view kAnotherDevice = "Mirrowvale Remote Access already has a paired device. Revoke it "
                                            "on the desktop app before pairing another "
                                            "phone.";

// The body was read as JSON, so the text is valid UTF-8 and every sequence is whole.
std::string_view first_code_points(std::string_view text, size_t limit) {
    size_t end = 0;
    for (size_t count = 0; count < limit && end < text.size(); ++count)
        end += std::max<size_t>(1, json::utf8_sequence_length(text.substr(end)));
    return text.substr(0, end);
}

PhoneAnswer paired_answer(std::string_view message) {
    const json::Value paired(true);
    const json::Value text(message);
    const std::array<json::Field, 2> fields{{{"paired", &paired}, {"message", &text}}};
    std::string body;
    json::write_record(body, fields, json::Layout::Compact);
    return json_answer(200, std::move(body));
}

std::string pair_event(const std::string& request_id, std::string_view device_name) {
    const json::Value id(request_id);
    const json::Value name(device_name);
    const std::array<json::Field, 2> fields{{{"requestId", &id}, {"deviceName", &name}}};
    std::string payload;
    json::write_record(payload, fields, json::Layout::Compact);
    return payload;
}

// Control characters (C0, DEL, C1) and the Unicode line and paragraph separators become
// spaces, so the phone's name can never start a line of its own in the desktop's dialog
// and pass for the app's own words.
std::string without_line_control(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        const size_t length = std::max<size_t>(1, json::utf8_sequence_length(name.substr(at)));
        const auto piece = name.substr(at, length);
        const auto first = static_cast<unsigned char>(piece[0]);
        const bool c0_or_del = length == 1 && (first < 0x20 || first == 0x7F);
        const bool c1 = piece.size() == 2 && first == 0xC2 && static_cast<unsigned char>(piece[1]) < 0xA0;
        const bool separator = piece == "\xE2\x80\xA8" || piece == "\xE2\x80\xA9";
        if (c0_or_del || c1 || separator)
            out += ' ';
        else
            out += piece;
        at += length;
    }
    return out;
}

enum class Stored { Now, Already, AnotherDevice };

// Stores the phone as the paired device unless another one is stored by now. A check made
// only when the request started would let two phones approved one after the other both
// hear that they are paired, while only the one stored last could use the routes.
Stored store_paired_device(RemoteAccessShared& shared, const std::string& device_id) {
    std::lock_guard lock(shared.mutex);
    if (!shared.paired_device) {
        shared.paired_device = device_id;
        return Stored::Now;
    }
    return *shared.paired_device == device_id ? Stored::Already : Stored::AnotherDevice;
}

PhoneAnswer pairing_answer(RemoteAccessShared& shared, const std::string& device_id,
                           const Result<std::optional<bool>>& approved) {
    if (!approved)
        return error_answer(500, approved.error().message);
    if (!approved->value_or(false))
        return error_answer(403, "Pairing was declined or timed out on the desktop app.");
    if (store_paired_device(shared, device_id) == Stored::AnotherDevice)
        return error_answer(409, kAnotherDevice);
    return paired_answer("Phone paired. You can now use Mirrowvale from this browser.");
}

} // namespace

PendingReplies<bool>& pending_pairings() {
    static PendingReplies<bool> table;
    return table;
}

void handle_remote_pair(const RemoteRouteState& state, const PhoneHeaders& headers, std::string_view body,
                        PhoneReply reply) {
    auto request = read_pair_request(body);
    if (!request)
        return reply(record_refusal(request.error()));
    if (!has_pairing_token(headers, state))
        return reply(not_paired_answer());
    const std::string device_id(json::trim_unicode_white_space(request->deviceId));
    if (device_id.empty())
        return reply(not_paired_answer());

    std::optional<PhoneAnswer> at_once;
    std::optional<PhoneReply> crowded_out;
    bool joined = false;
    {
        std::lock_guard lock(state.shared->mutex);
        auto& shared = *state.shared;
        if (shared.paired_device == device_id) {
            at_once = paired_answer("This phone is already paired.");
        } else if (shared.paired_device) {
            at_once = error_answer(409, kAnotherDevice);
        } else if (shared.pairing_device == device_id) {
            // The phone being asked about pressed Pair again: it waits for the same answer.
            crowded_out = join_repeat(shared.pairing_repeats, reply);
            joined = true;
        } else if (shared.pairing_device) {
            // One dialog at a time: a stranger with the link cannot stack dialogs on the
            // desktop, nor keep the phone the user means waiting behind them.
            at_once = error_answer(409, kAnotherPairing);
        } else {
            shared.pairing_device = device_id;
        }
    }
    if (crowded_out)
        (*crowded_out)(busy_answer());
    if (at_once)
        return reply(std::move(*at_once));
    if (joined)
        return;

    const std::string spaced = without_line_control(request->deviceName);
    const std::string_view name = first_code_points(json::trim_unicode_white_space(spaced), kDeviceNameLimit);
    const DesktopRequest ask{
        .id_prefix = "pair",
        .event = "remote-pair-request",
        .payload = [&](const std::string& id) { return pair_event(id, name); },
        .limit = state.waits.pairing,
        .could_not_create = "Mirrowvale could not create a pairing request.",
        .could_not_hand = "Mirrowvale could not ask the desktop app to approve this device.",
    };
    hand_to_desktop<bool>(
        state.app, pending_pairings(), ask,
        [shared = state.shared, device_id, reply](Result<std::optional<bool>> approved, bool) {
            std::vector<PhoneReply> repeats;
            {
                std::lock_guard lock(shared->mutex);
                shared->pairing_device.reset();
                repeats = std::exchange(shared->pairing_repeats, {});
            }
            const PhoneAnswer answer = pairing_answer(*shared, device_id, approved);
            for (auto& repeat : repeats)
                repeat(answer);
            reply(answer);
        });
}

Result<void> remote_access_approve_pairing(const std::string& request_id, bool approved) {
    (void)pending_pairings().answer(request_id, approved);
    return {};
}

} // namespace mirrowvale::remote
