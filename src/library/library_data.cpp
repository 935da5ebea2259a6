#include "library/library_data.h"

#include "json/fast_reader.h"
#include "json/record_reader.h"
#include "json/strict_reader.h"
#include "json/writer.h"

#include <array>

namespace mirrowvale::library {

namespace {

using json::FieldKind;
using json::Presence;

constexpr std::string_view kRecordName = "MirrowvaleLibraryData";

constexpr std::array<json::FieldShape, 6> kFileShape{{
    {"characters", FieldKind::Sequence},
    {"chats", FieldKind::Sequence},
    {"personas", FieldKind::Sequence},
    {"scenarios", FieldKind::Sequence},
    {"lorebooks", FieldKind::Sequence},
    {"profile", FieldKind::Any},
}};

constexpr json::RecordShape kFileRecord{kRecordName, kFileShape};

// The same fields for a value that is already parsed; every one may be left out.
constexpr auto kFieldRules = [] {
    std::array<json::FieldRule, kFileShape.size()> rules{};
    for (size_t i = 0; i < rules.size(); ++i)
        rules[i] = {kFileShape[i].name, Presence::Defaulted};
    return rules;
}();

std::array<json::Value*, 6> fields_of(MirrowvaleLibraryData& data) {
    return {&data.characters, &data.chats, &data.personas, &data.scenarios, &data.lorebooks, &data.profile};
}

} // namespace

std::array<json::Field, 6> library_fields(const MirrowvaleLibraryData& data) {
    return {{{"characters", &data.characters},
             {"chats", &data.chats},
             {"personas", &data.personas},
             {"scenarios", &data.scenarios},
             {"lorebooks", &data.lorebooks},
             {"profile", &data.profile}}};
}

Result<MirrowvaleLibraryData> decode_library_data(json::Value&& value) {
    auto found = TRY(json::take_record_fields(value, kRecordName, kFieldRules));
    MirrowvaleLibraryData data;
    auto targets = fields_of(data);
    for (size_t i = 0; i < targets.size(); ++i) {
        json::Value* source = found[i];
        if (!source)
            continue;
        if (kFileShape[i].kind == FieldKind::Any) {
            *targets[i] = std::move(*source);
            continue;
        }
        *targets[i] = TRY(json::take_sequence(*source));
    }
    return data;
}

Result<MirrowvaleLibraryData> parse_library_file(const std::string& text) {
    auto value = TRY(json::read_strict_padded(text, &kFileRecord));
    // The reader has checked every field already; this only moves them into place.
    return decode_library_data(std::move(value));
}

std::optional<json::TextPieces> library_file_pieces(std::string_view save_arguments,
                                                    size_t readable_past_end) {
    return json::write_argument_record(save_arguments, readable_past_end, "data", kFileRecord);
}

std::string format_library_file(const MirrowvaleLibraryData& data) {
    std::string text;
    json::write_record(text, library_fields(data), json::Layout::Pretty);
    return text;
}

std::string format_load_result(const LibraryLoadResult& result) {
    const json::Value exists(result.exists);
    auto fields = library_fields(result.data);
    std::array<json::Field, 7> reply{{{"exists", &exists}}};
    std::copy(fields.begin(), fields.end(), reply.begin() + 1);
    std::string text;
    json::write_record(text, reply, json::Layout::Compact);
    return text;
}

// The reply differs from the file's text only in its first member, so the text is moved up
// by that member's bytes where it lies, within the spare capacity the reading left.
bool make_load_result_in_place(std::string& file_text) {
    if (!json::holds_record_as_written(file_text, file_text.capacity() - file_text.size(), kFileRecord))
        return false;
    // Only white space can come before the record's own brace.
    file_text.replace(file_text.find('{'), 1, R"({"exists":true,)");
    return true;
}

} // namespace mirrowvale::library
