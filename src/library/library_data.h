#pragma once

// The library snapshot that the page sends and receives whole. The store never looks
// inside the records: they stay generic JSON values.

#include "platform/result.h"
#include "json/value.h"

#include <string>
#include <string_view>

namespace mirrowvale::library {

struct MirrowvaleLibraryData {
    json::Value characters = json::Value::array();
    json::Value chats = json::Value::array();
    json::Value personas = json::Value::array();
    json::Value scenarios = json::Value::array();
    json::Value lorebooks = json::Value::array();
    json::Value profile = nullptr;
};

struct LibraryLoadResult {
    bool exists = false;
    MirrowvaleLibraryData data;
};

// Reads the library file's text; messages end with the line and column where reading stopped.
// A text read with json::kReadPadding bytes of spare capacity is read without a copy.
Result<MirrowvaleLibraryData> parse_library_file(const std::string& text);

// Reads the `data` argument of a save, moving the lists out of the value.
Result<MirrowvaleLibraryData> decode_library_data(json::Value&& value);

// The library file's exact text: pretty, fields in order, no trailing line break.
std::string format_library_file(const MirrowvaleLibraryData& data);

// The compact reply of a load, `exists` first.
std::string format_load_result(const LibraryLoadResult& result);

} // namespace mirrowvale::library
