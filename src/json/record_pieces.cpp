#include "json/record_pieces.h"

#include "json/value.h"
#include "json/white_space.h"
#include "json/writer.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mirrowvale::json {

namespace {

namespace ondemand = simdjson::ondemand;

// simdjson's token of a scalar runs up to the next token, so it may end in white space.
std::string_view trimmed(std::string_view token) {
    while (!token.empty() && is_json_space(token.back()))
        token.remove_suffix(1);
    return token;
}

// simdjson turns an escaped surrogate without its partner into bytes that are not UTF-8,
// where the page's reader puts U+FFFD. A page writes no surrogate as an escape otherwise, so
// any such escape sends the text the usual way.
bool has_surrogate_escape(std::string_view content) {
    for (size_t i = content.find('\\'); i != std::string_view::npos; i = content.find('\\', i)) {
        if (i + 1 >= content.size())
            return true;
        if (content[i + 1] != 'u') {
            i += 2;
            continue;
        }
        if (i + 5 >= content.size())
            return true;
        const char high = content[i + 2];
        const char next = content[i + 3];
        if ((high == 'd' || high == 'D') && std::string_view("89abAB").find(next) != std::string_view::npos)
            return true;
        i += 6;
    }
    return false;
}

class PieceWriter {
  public:
    PieceWriter(TextPieces& out, size_t max_nesting)
        : m_out(out), m_max_nesting(max_nesting),
          m_breaks(out.own.emplace_back(",\n" + std::string(2 * (max_nesting + 2), ' '))) {}

    // The value as the writer writes it at `depth`.
    bool value(ondemand::value value, size_t depth) {
        ondemand::json_type type;
        if (value.type().get(type))
            return false;
        switch (type) {
        case ondemand::json_type::object: {
            ondemand::object object;
            return depth < m_max_nesting && !value.get_object().get(object) && write_object(object, depth);
        }
        case ondemand::json_type::array: {
            ondemand::array array;
            return depth < m_max_nesting && !value.get_array().get(array) && write_array(array, depth);
        }
        case ondemand::json_type::string:
            return write_text(value);
        case ondemand::json_type::number:
            return write_number(value);
        case ondemand::json_type::boolean: {
            bool truth;
            if (value.get_bool().get(truth))
                return false;
            piece(truth ? "true" : "false");
            return true;
        }
        case ondemand::json_type::null: {
            bool null = false;
            if (value.is_null().get(null) || !null)
                return false;
            piece("null");
            return true;
        }
        }
        return false;
    }

    // The key of an object's member as it is written, quotes included; nothing for a key with
    // escapes or control characters, which the usual way reads.
    static std::optional<std::string_view> quoted_key(ondemand::field& field) {
        const char* content = field.key().raw();
        const char* end = content;
        while (*end != '"' && *end != '\\' && static_cast<unsigned char>(*end) >= 0x20)
            ++end;
        if (*end != '"')
            return std::nullopt;
        return std::string_view(content - 1, static_cast<size_t>(end - content) + 2);
    }

    // The line break and indent before an item of a container at `depth`, after a comma
    // unless it is the first.
    std::string_view item_break(size_t depth, bool first) const {
        const size_t indent = 2 * (depth + 1);
        return first ? m_breaks.substr(1, 1 + indent) : m_breaks.substr(0, 2 + indent);
    }

    // The line break and indent before the closing bracket of a container at `depth`.
    std::string_view closing_break(size_t depth) const { return m_breaks.substr(1, 1 + 2 * depth); }

    void piece(std::string_view text) {
        m_out.pieces.push_back(text);
        m_out.size += text.size();
    }

    std::string_view own(std::string text) { return m_out.own.emplace_back(std::move(text)); }

  private:
    // One member of the object being written: its key without quotes, and its pieces, from the
    // break in front of it to the end of its value.
    struct Member {
        std::string_view key;
        size_t begin, end;
    };

    bool write_object(ondemand::object object, size_t depth) {
        piece("{");
        const size_t first = m_members.size();
        bool ascending = true;
        for (auto found : object) {
            ondemand::field field;
            if (std::move(found).get(field))
                return false;
            auto key = quoted_key(field);
            if (!key)
                return false;
            const std::string_view name = key->substr(1, key->size() - 2);
            if (m_members.size() > first && !(m_members.back().key < name))
                ascending = false;
            const size_t begin = m_out.pieces.size();
            piece(item_break(depth, m_members.size() == first));
            piece(*key);
            piece(": ");
            if (!value(field.value(), depth + 1))
                return false;
            m_members.push_back({name, begin, m_out.pieces.size()});
        }
        if (m_members.size() > first) {
            if (!ascending && !sort_members(first, depth))
                return false;
            piece(closing_break(depth));
        }
        piece("}");
        m_members.resize(first);
        return true;
    }

    // Puts the members from `first` on into the ascending order of their keys, as the
    // writer's objects keep them; false for a key that comes twice, whose value the usual
    // way picks.
    bool sort_members(size_t first, size_t depth) {
        const auto members = m_members.begin() + static_cast<std::ptrdiff_t>(first);
        const size_t begin = members->begin;
        const size_t end = m_members.back().end;
        std::sort(members, m_members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
        std::vector<std::string_view> sorted;
        sorted.reserve(end - begin);
        for (auto member = members; member != m_members.end(); ++member) {
            if (member != members && member->key == (member - 1)->key)
                return false;
            sorted.push_back(item_break(depth, member == members));
            // The member's own break is left behind: a member may have moved to the front.
            sorted.insert(sorted.end(), m_out.pieces.begin() + static_cast<std::ptrdiff_t>(member->begin + 1),
                          m_out.pieces.begin() + static_cast<std::ptrdiff_t>(member->end));
        }
        std::copy(sorted.begin(), sorted.end(), m_out.pieces.begin() + static_cast<std::ptrdiff_t>(begin));
        return true;
    }

    bool write_array(ondemand::array array, size_t depth) {
        piece("[");
        bool first = true;
        for (auto found : array) {
            ondemand::value item;
            if (std::move(found).get(item))
                return false;
            piece(item_break(depth, first));
            first = false;
            if (!value(item, depth + 1))
                return false;
        }
        if (!first)
            piece(closing_break(depth));
        piece("]");
        return true;
    }

    // A text the writer writes as it is goes as its token, quotes included, where it lies.
    bool write_text(ondemand::value value) {
        const std::string_view token = trimmed(value.raw_json_token());
        if (token.size() < 2 || token.front() != '"' || token.back() != '"')
            return false;
        const std::string_view content = token.substr(1, token.size() - 2);
        if (writes_unchanged(content)) {
            piece(token);
            return true;
        }
        if (has_surrogate_escape(content))
            return false;
        std::string_view text;
        if (value.get_string().get(text))
            return false;
        std::string written;
        write_string(written, text);
        piece(own(std::move(written)));
        return true;
    }

    // Numbers become the values the usual way's fast reader makes of them, which the writer
    // then writes: whole numbers without a minus sign are unsigned there.
    bool write_number(ondemand::value value) {
        const std::string_view token = trimmed(value.raw_json_token());
        const bool whole = token.find_first_of(".eE") == std::string_view::npos;
        ondemand::number number;
        if (value.get_number().get(number))
            return false;
        Value read;
        switch (number.get_number_type()) {
        case ondemand::number_type::signed_integer: {
            const std::int64_t integer = number.get_int64();
            // "-0" is the one signed whole number that is not negative; the usual way reads it.
            if (!whole || (integer == 0 && token.starts_with('-')))
                return false;
            if (integer >= 0)
                read = static_cast<std::uint64_t>(integer);
            else
                read = integer;
            break;
        }
        case ondemand::number_type::unsigned_integer:
            if (!whole)
                return false;
            read = number.get_uint64();
            break;
        case ondemand::number_type::floating_point_number: {
            // A whole number read as floating point is too large for 64 bits.
            const double real = number.get_double();
            if (whole || !std::isfinite(real))
                return false;
            read = real;
            break;
        }
        }
        std::string written;
        write_value(written, read, Layout::Compact);
        piece(own(std::move(written)));
        return true;
    }

    TextPieces& m_out;
    size_t m_max_nesting;
    std::string_view m_breaks;
    std::vector<Member> m_members;
};

// Where one field of the record was written among the pieces.
struct FieldPieces {
    bool found = false;
    size_t begin = 0, end = 0;
};

std::optional<TextPieces> write_record_of(ondemand::document& document, std::string_view argument,
                                          const RecordShape& record, size_t max_nesting,
                                          TextPieces& written) {
    PieceWriter writer(written, max_nesting);
    ondemand::object arguments;
    if (document.get_object().get(arguments))
        return std::nullopt;
    std::vector<FieldPieces> fields(record.fields.size());
    size_t argument_count = 0;
    for (auto found_argument : arguments) {
        ondemand::field carried;
        if (std::move(found_argument).get(carried))
            return std::nullopt;
        auto name = PieceWriter::quoted_key(carried);
        if (!name || name->substr(1, name->size() - 2) != argument || ++argument_count > 1)
            return std::nullopt;
        ondemand::object members;
        if (carried.value().get_object().get(members))
            return std::nullopt;
        for (auto found_member : members) {
            ondemand::field member;
            if (std::move(found_member).get(member))
                return std::nullopt;
            auto key = PieceWriter::quoted_key(member);
            if (!key)
                return std::nullopt;
            const std::string_view field_name = key->substr(1, key->size() - 2);
            const auto shape =
                std::find_if(record.fields.begin(), record.fields.end(),
                             [&](const FieldShape& field) { return field.name == field_name; });
            if (shape == record.fields.end())
                return std::nullopt;
            auto& placed = fields[static_cast<size_t>(shape - record.fields.begin())];
            ondemand::value value = member.value();
            ondemand::json_type type;
            if (placed.found || value.type().get(type) ||
                (shape->kind == FieldKind::Sequence && type != ondemand::json_type::array))
                return std::nullopt;
            placed = {true, written.pieces.size(), 0};
            if (!writer.value(value, 1))
                return std::nullopt;
            placed.end = written.pieces.size();
        }
    }
    // Anything after the arguments' object is for the usual way to refuse.
    if (argument_count != 1 || document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        return std::nullopt;

    // The record's fields in its own order, each from where it was written or as its default.
    TextPieces result;
    result.own = std::move(written.own);
    PieceWriter assembled(result, max_nesting);
    assembled.piece("{");
    for (size_t i = 0; i < fields.size(); ++i) {
        assembled.piece(assembled.item_break(0, i == 0));
        std::string key;
        write_string(key, record.fields[i].name);
        key += ": ";
        assembled.piece(assembled.own(std::move(key)));
        if (!fields[i].found) {
            assembled.piece(record.fields[i].kind == FieldKind::Sequence ? "[]" : "null");
            continue;
        }
        for (size_t p = fields[i].begin; p < fields[i].end; ++p)
            assembled.piece(written.pieces[p]);
    }
    if (!fields.empty())
        assembled.piece(assembled.closing_break(0));
    assembled.piece("}");
    return result;
}

} // namespace

std::optional<TextPieces> write_argument_record(std::string_view arguments_text, size_t readable_past_end,
                                                std::string_view argument, const RecordShape& record,
                                                size_t max_nesting) {
    TextPieces written;
    std::string_view text = arguments_text;
    if (readable_past_end < simdjson::SIMDJSON_PADDING) {
        auto& copy = written.own.emplace_back();
        copy.reserve(arguments_text.size() + simdjson::SIMDJSON_PADDING);
        copy.assign(arguments_text);
        text = copy;
        readable_past_end = copy.capacity() - copy.size();
    }
    ondemand::parser parser;
    ondemand::document document;
    if (parser.iterate(text.data(), text.size(), text.size() + readable_past_end).get(document))
        return std::nullopt;
    return write_record_of(document, argument, record, max_nesting, written);
}

} // namespace mirrowvale::json
