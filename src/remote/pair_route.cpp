#include "remote/desktop_handoff.h"
#include "remote/phone_routes.h"

#include "json/utf8.h"
#include "json/writer.h"

#include <algorithm>
#include <array>

namespace mirrowvale::remote {

namespace {

// The dialog shows at most this many characters (code points) of the phone's name.
constexpr size_t kDeviceNameLimit = 80;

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

} // namespace

PendingReplies<bool>& pending_pairings() {
    static PendingReplies<bool> table;
    return table;
}

PhoneAnswer handle_remote_pair(const RemoteRouteState& state, const PhoneHeaders& headers,
                               std::string_view body) {
    auto request = read_pair_request(body);
    if (!request)
        return record_refusal(request.error());
    if (!has_pairing_token(headers, state))
        return not_paired_answer();
    const std::string device_id(json::trim_unicode_white_space(request->deviceId));
    if (device_id.empty())
        return not_paired_answer();

    {
        std::lock_guard lock(state.shared->mutex);
        if (state.shared->paired_device == device_id)
            return paired_answer("This phone is already paired.");
        if (state.shared->paired_device)
            return error_answer(409, kAnotherDevice);
    }

    const std::string_view name =
        first_code_points(json::trim_unicode_white_space(request->deviceName), kDeviceNameLimit);
    const DesktopRequest ask{
        .id_prefix = "pair",
        .event = "remote-pair-request",
        .payload = [&](const std::string& id) { return pair_event(id, name); },
        .limit = state.waits.pairing,
        .could_not_create = "Mirrowvale could not create a pairing request.",
        .could_not_hand = "Mirrowvale could not ask the desktop app to approve this device.",
    };
    auto approved = hand_to_desktop(state.app, pending_pairings(), ask);
    if (!approved)
        return error_answer(500, approved.error().message);
    if (!approved->value_or(false))
        return error_answer(403, "Pairing was declined or timed out on the desktop app.");

    if (store_paired_device(*state.shared, device_id) == Stored::AnotherDevice)
        return error_answer(409, kAnotherDevice);
    return paired_answer("Phone paired. You can now use Mirrowvale from this browser.");
}

Result<void> remote_access_approve_pairing(const std::string& request_id, bool approved) {
    (void)pending_pairings().answer(request_id, approved);
    return {};
}

} // namespace mirrowvale::remote
