#pragma once

// The phone's view of the library: the file as last saved by the desktop, each chat
// reduced to what the phone uses and each character tagged with its position.

#include "platform/app_handle.h"
#include "platform/result.h"
#include "json/value.h"

namespace mirrowvale::remote {

Result<json::Value> read_remote_library(const platform::AppHandle& app);
json::Value index_remote_characters(const json::Value& characters);
json::Value collect_remote_chats(const json::Value& chats);
json::Value normalize_remote_chat(const json::Value& conversation);

} // namespace mirrowvale::remote
