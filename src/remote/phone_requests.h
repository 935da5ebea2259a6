#pragma once

// The records a phone posts (read from the body's JSON text, so that a repeated key is
// refused) and the records the desktop page answers with (read from the parsed command
// argument), each in object or array form with the json readers' wording.

#include "platform/result.h"
#include "json/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::remote {

struct RemotePairRequest {
    std::string deviceId;
    std::string deviceName;
};

// What the phone adds to a chat turn or a change so that it is applied once and only to
// what the phone saw. Each may be left out; an older phone sends none of them.
struct PhoneRequestGuards {
    // The phone's own id of the request, the same on its retries.
    std::optional<std::string> requestId;
    // A fingerprint of the character the phone means at `characterIndex`; null when none.
    json::Value characterIdentity;
    // Fingerprints of the chat's values the change replaces, as the phone read them; an
    // object of texts, or null.
    json::Value basedOn;
};

struct RemoteMessageRequest {
    std::uint64_t characterIndex = 0;
    std::string conversationId;
    std::string text;
    PhoneRequestGuards guards;
};

// Every member but the two required ones is passed on to the page as it came; an absent
// member is held as null.
struct RemoteLibraryMutationRequest {
    std::uint64_t characterIndex = 0;
    json::Value conversationId;
    std::string action;
    json::Value title, modelId, reasoningEnabled, personaId, scenarioId, storyNoteEnabled, storyNote,
        pinnedMemories, memoryLog, lustScale, isFavorite, canonLocks, sceneCast;
    PhoneRequestGuards guards;
};

struct RemoteCompleteChatRequest {
    std::string requestId;
    bool ok = false;
    std::optional<std::string> content;
    std::optional<std::string> error;
};

struct RemoteCompleteMutationRequest {
    std::string requestId;
    bool ok = false;
    std::optional<std::string> error;
};

Result<RemotePairRequest> read_pair_request(std::string_view body);
Result<RemoteMessageRequest> read_message_request(std::string_view body);
Result<RemoteLibraryMutationRequest> read_mutation_request(std::string_view body);
Result<RemoteCompleteChatRequest> read_complete_chat_request(json::Value&& value);
Result<RemoteCompleteMutationRequest> read_complete_mutation_request(json::Value&& value);

// The payload that hands a library change to the page: `requestId`, then all 16 members in
// declaration order, a left-out member as null, then `characterIdentity` and `basedOn`,
// compact.
std::string format_mutation_event(std::string_view request_id, const RemoteLibraryMutationRequest& request);

} // namespace mirrowvale::remote
