#include "json/fast_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mirrowvale::json {

namespace {

static_assert(kReadPadding >= simdjson::SIMDJSON_PADDING,
              "simdjson reads up to SIMDJSON_PADDING bytes past the end of a text it does not copy");

using simdjson::dom::element;
using simdjson::dom::element_type;

// Whether the text may hold a negative zero written as a whole number, "-0". The strict
// reader reads it as a signed integer and "0" as an unsigned one, but simdjson gives both
// as the same signed 0, so a text that may hold one is left to the strict reader. Only a
// "-0" placed as a number can be one: after the start, white space, `[`, `,` or `:`, and
// before the end, white space, `,`, `]` or `}`. Names such as "chat-0" are not, and a
// string that does hold a "-0" so placed only costs the fast path, never a wrong value.
bool may_hold_integer_negative_zero(std::string_view text) {
    constexpr std::string_view kBefore = " \t\n\r[,:";
    constexpr std::string_view kAfter = " \t\n\r,]}";
    for (size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
        const bool starts = at == 0 || kBefore.find(text[at - 1]) != std::string_view::npos;
        const bool ends = at + 2 == text.size() || kAfter.find(text[at + 2]) != std::string_view::npos;
        if (starts && ends)
            return true;
    }
    return false;
}

// Builds the value from simdjson's document and gives up at the first thing the strict
// reader could see differently.
class FastBuilder {
  public:
    FastBuilder(const RecordShape* record, size_t max_nesting)
        : m_record(record), m_max_nesting(max_nesting) {}

    std::optional<Value> build_root(element root) const {
        if (m_record && !fits_record(root))
            return std::nullopt;
        Value value;
        if (!build(root, 0, value))
            return std::nullopt;
        return value;
    }

  private:
    // The strict reader's checks of the record's own level: an object whose known fields
    // appear once each, or an array no longer than the fields, and a sequence wherever a
    // field must hold one.
    bool fits_record(element root) const {
        if (root.is_array()) {
            auto items = root.get_array().value_unsafe();
            if (items.size() > m_record->fields.size())
                return false;
            size_t field = 0;
            for (element item : items) {
                if (!fits_field(field++, item))
                    return false;
            }
            return true;
        }
        if (!root.is_object())
            return false;
        std::vector<bool> seen(m_record->fields.size());
        auto members = root.get_object().value_unsafe();
        for (auto [key, value] : members) {
            auto known = std::ranges::find(m_record->fields, key, &FieldShape::name);
            if (known == m_record->fields.end())
                continue;
            const auto field = static_cast<size_t>(known - m_record->fields.begin());
            if (seen[field] || !fits_field(field, value))
                return false;
            seen[field] = true;
        }
        return true;
    }

    bool fits_field(size_t field, element value) const {
        return m_record->fields[field].kind != FieldKind::Sequence || value.is_array();
    }

    // `enclosing` counts the containers around the element, as the strict reader's stack does.
    bool build(element element, size_t enclosing, Value& out) const {
        switch (element.type()) {
        case element_type::ARRAY:
            return enclosing < m_max_nesting &&
                   build_array(element.get_array().value_unsafe(), enclosing, out);
        case element_type::OBJECT:
            return enclosing < m_max_nesting &&
                   build_object(element.get_object().value_unsafe(), enclosing, out);
        case element_type::INT64: {
            // The strict reader keeps every whole number written without a minus sign
            // unsigned; "-0", the one signed number that is not negative, never gets here.
            const std::int64_t number = element.get_int64().value_unsafe();
            if (number >= 0)
                out = static_cast<std::uint64_t>(number);
            else
                out = number;
            return true;
        }
        case element_type::UINT64:
            out = element.get_uint64().value_unsafe();
            return true;
        case element_type::DOUBLE: {
            // The strict reader refuses a number that rounds to infinity. simdjson 3.0 does
            // too; the check keeps such a number refused should a later version not.
            const double number = element.get_double().value_unsafe();
            if (!std::isfinite(number))
                return false;
            out = number;
            return true;
        }
        case element_type::STRING:
            out = std::string(element.get_string().value_unsafe());
            return true;
        case element_type::BOOL:
            out = element.get_bool().value_unsafe();
            return true;
        case element_type::NULL_VALUE:
            out = nullptr;
            return true;
        }
        return false;
    }

    bool build_array(simdjson::dom::array array, size_t enclosing, Value& out) const {
        out = Value::array();
        auto& items = out.get_ref<Value::array_t&>();
        items.reserve(array.size());
        for (element item : array) {
            if (!build(item, enclosing + 1, items.emplace_back()))
                return false;
        }
        return true;
    }

    // A key repeated within one object keeps its last value, as it does in the strict reader.
    bool build_object(simdjson::dom::object object, size_t enclosing, Value& out) const {
        out = Value::object();
        auto& members = out.get_ref<Value::object_t&>();
        for (auto [key, value] : object) {
            if (!build(value, enclosing + 1, members[std::string(key)]))
                return false;
        }
        return true;
    }

    const RecordShape* m_record;
    size_t m_max_nesting;
};

} // namespace

std::optional<Value> read_fast(std::string_view text, size_t readable_past_end, const RecordShape* record,
                               size_t max_nesting) {
    // simdjson would copy an empty text from a null pointer; the strict reader refuses it anyway.
    if (text.empty())
        return std::nullopt;
    // simdjson 3.0 refuses a byte-order mark as the strict reader does; later versions skip one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    if (may_hold_integer_negative_zero(text))
        return std::nullopt;
    simdjson::dom::parser parser;
    element root;
    const bool copy_first = readable_past_end < simdjson::SIMDJSON_PADDING;
    if (parser.parse(text.data(), text.size(), copy_first).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    return FastBuilder(record, max_nesting).build_root(root);
}

} // namespace mirrowvale::json
