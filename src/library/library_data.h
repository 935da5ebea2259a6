#pragma once

// The library snapshot that the page sends and receives whole. The store never looks
// inside the records: they stay generic JSON values.

#include "platform/result.h"
#include "json/record_pieces.h"
#include "json/value.h"
#include "json/writer.h"

#include <array>
#include <optional>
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

// The library file's exact text, in pieces, straight from a save call's arguments text
// `{"data": {...}}`: the bytes format_library_file writes of what decode_library_data reads
// from them. Nothing where only reading the text into values can tell (see
// json::write_argument_record).
std::optional<json::TextPieces> library_file_pieces(std::string_view save_arguments,
                                                    size_t readable_past_end);

// The library's fields by name, in the file's order.
std::array<json::Field, 6> library_fields(const MirrowvaleLibraryData& data);

// The library file's exact text: pretty, fields in order, no trailing line break.
std::string format_library_file(const MirrowvaleLibraryData& data);

// The compact reply of a load, `exists` first.
std::string format_load_result(const LibraryLoadResult& result);

// Turns the library file's text into the reply of a load in place, where the file holds the
// library as format_library_file writes it (json::holds_record_as_written): the page reads
// from it the same values as from format_load_result's reply, and the library is never
// built in memory. False, with the text unchanged, for any other file. A text read with
// json::kReadPadding bytes of spare capacity is read without a copy.
bool make_load_result_in_place(std::string& file_text);

} // namespace mirrowvale::library
