#include "json/fast_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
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

// A value that is neither an array nor an object, as the strict reader reads it.
bool build_scalar(element element, Value& out) {
    switch (element.type()) {
    case element_type::ARRAY:
    case element_type::OBJECT:
        return false;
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

// Whether an object's keys are in ascending byte order, which the writer gives them, and
// which leaves no key repeated.
bool keys_ascend(simdjson::dom::object object) {
    std::optional<std::string_view> previous;
    for (auto [key, value] : object) {
        if (previous && !(*previous < key))
            return false;
        previous = key;
    }
    return true;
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
        default:
            return build_scalar(element, out);
        }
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

// Compares simdjson's document with a value. Scalars are built as FastBuilder builds them
// and compared as values, so numbers of different kinds compare as the strict reader's
// values do; strings and containers are compared where they lie.
class FastComparer {
  public:
    explicit FastComparer(size_t max_nesting) : m_max_nesting(max_nesting) {}

    // A key the record does not have settles the answer; a repeated one leaves it to the
    // strict reader, where the last value counts. Values are compared only once the keys are
    // known to be the record's own, each once.
    std::optional<bool> same_record(element root, std::span<const Field> fields) const {
        if (!root.is_object())
            return false;
        auto members = root.get_object().value_unsafe();
        std::vector<bool> seen(fields.size());
        for (auto [key, value] : members) {
            auto field = std::ranges::find(fields, key, &Field::name);
            if (field == fields.end())
                return false;
            const auto index = static_cast<size_t>(field - fields.begin());
            if (seen[index])
                return std::nullopt;
            seen[index] = true;
        }
        if (members.size() != fields.size())
            return false;
        for (auto [key, value] : members) {
            auto same = same_value(value, *std::ranges::find(fields, key, &Field::name)->value, 1);
            if (!same || !*same)
                return same;
        }
        return true;
    }

  private:
    std::optional<bool> same_value(element element, const Value& value, size_t enclosing) const {
        switch (element.type()) {
        case element_type::ARRAY:
            if (enclosing >= m_max_nesting)
                return std::nullopt;
            return value.is_array() ? same_array(element.get_array().value_unsafe(), value, enclosing)
                                    : std::optional<bool>(false);
        case element_type::OBJECT:
            if (enclosing >= m_max_nesting)
                return std::nullopt;
            return value.is_object() ? same_object(element.get_object().value_unsafe(), value, enclosing)
                                     : std::optional<bool>(false);
        case element_type::STRING:
            return value.is_string() &&
                   element.get_string().value_unsafe() == value.get_ref<const std::string&>();
        default: {
            Value scalar;
            if (!build_scalar(element, scalar))
                return std::nullopt;
            return scalar == value;
        }
        }
    }

    std::optional<bool> same_array(simdjson::dom::array array, const Value& value, size_t enclosing) const {
        if (array.size() != value.size())
            return false;
        auto item = value.begin();
        for (element element : array) {
            auto same = same_value(element, *item++, enclosing + 1);
            if (!same || !*same)
                return same;
        }
        return true;
    }

    // Keys in ascending order can't repeat, and only then does a difference in one member
    // settle the answer: a later member of the same key would be the one that counts.
    std::optional<bool> same_object(simdjson::dom::object object, const Value& value,
                                    size_t enclosing) const {
        if (!keys_ascend(object))
            return std::nullopt;
        if (object.size() != value.size())
            return false;
        const auto& members = value.get_ref<const Value::object_t&>();
        for (auto [key, element] : object) {
            auto member = members.find(key);
            if (member == members.end())
                return false;
            auto same = same_value(element, member->second, enclosing + 1);
            if (!same || !*same)
                return same;
        }
        return true;
    }

    size_t m_max_nesting;
};

// An object's members ordered by key; nothing when a key repeats, where the strict reader
// keeps the last value.
std::optional<std::vector<std::pair<std::string_view, element>>>
members_by_key(simdjson::dom::object object) {
    std::vector<std::pair<std::string_view, element>> members;
    members.reserve(object.size());
    for (auto [key, value] : object)
        members.emplace_back(key, value);
    std::ranges::stable_sort(members, {}, &std::pair<std::string_view, element>::first);
    if (std::ranges::adjacent_find(members, {}, &std::pair<std::string_view, element>::first) !=
        members.end())
        return std::nullopt;
    return members;
}

// Compares two of simdjson's documents as FastComparer compares one with a value. Objects
// hold the same members exactly when, ordered by key, their keys match one by one, so both
// sides are walked in step; objects whose keys already ascend, as the writer puts them
// everywhere but in a record's own level, need no ordering first.
class DocumentComparer {
  public:
    explicit DocumentComparer(size_t max_nesting) : m_max_nesting(max_nesting) {}

    std::optional<bool> same_value(element first, element second, size_t enclosing) const {
        const bool first_container = first.is_array() || first.is_object();
        if (first_container && enclosing >= m_max_nesting)
            return std::nullopt;
        switch (first.type()) {
        case element_type::ARRAY:
            return second.is_array() ? same_array(first.get_array().value_unsafe(),
                                                  second.get_array().value_unsafe(), enclosing)
                                     : not_same(second, enclosing);
        case element_type::OBJECT:
            return second.is_object() ? same_object(first.get_object().value_unsafe(),
                                                    second.get_object().value_unsafe(), enclosing)
                                      : not_same(second, enclosing);
        case element_type::STRING:
            return second.is_string() ? std::optional<bool>(first.get_string().value_unsafe() ==
                                                            second.get_string().value_unsafe())
                                      : not_same(second, enclosing);
        default: {
            Value first_scalar;
            if (!build_scalar(first, first_scalar))
                return std::nullopt;
            if (second.is_array() || second.is_object())
                return not_same(second, enclosing);
            Value second_scalar;
            if (!build_scalar(second, second_scalar))
                return std::nullopt;
            return first_scalar == second_scalar;
        }
        }
    }

  private:
    // A container too deep for the strict reader is refused there, whatever it is compared with.
    std::optional<bool> not_same(element second, size_t enclosing) const {
        if ((second.is_array() || second.is_object()) && enclosing >= m_max_nesting)
            return std::nullopt;
        return false;
    }

    std::optional<bool> same_array(simdjson::dom::array first, simdjson::dom::array second,
                                   size_t enclosing) const {
        if (first.size() != second.size())
            return false;
        auto other = second.begin();
        for (element item : first) {
            auto same = same_value(item, *other, enclosing + 1);
            ++other;
            if (!same || !*same)
                return same;
        }
        return true;
    }

    std::optional<bool> same_object(simdjson::dom::object first, simdjson::dom::object second,
                                    size_t enclosing) const {
        if (keys_ascend(first) && keys_ascend(second))
            return same_members(first, second, enclosing);
        auto first_members = members_by_key(first);
        auto second_members = members_by_key(second);
        if (!first_members || !second_members)
            return std::nullopt;
        return same_members(*first_members, *second_members, enclosing);
    }

    template <typename Members>
    std::optional<bool> same_members(const Members& first, const Members& second, size_t enclosing) const {
        if (first.size() != second.size())
            return false;
        auto other = second.begin();
        for (auto [key, value] : first) {
            auto [other_key, other_value] = *other;
            ++other;
            if (key != other_key)
                return false;
            auto same = same_value(value, other_value, enclosing + 1);
            if (!same || !*same)
                return same;
        }
        return true;
    }

    size_t m_max_nesting;
};

// Walks simdjson's document without building anything: the checks FastBuilder makes, and
// the writer's order of keys.
class WrittenFormCheck {
  public:
    explicit WrittenFormCheck(size_t max_nesting) : m_max_nesting(max_nesting) {}

    bool record(element root, const RecordShape& shape) const {
        if (!root.is_object())
            return false;
        auto members = root.get_object().value_unsafe();
        if (members.size() != shape.fields.size())
            return false;
        size_t field = 0;
        for (auto [key, value] : members) {
            const FieldShape& expected = shape.fields[field++];
            if (key != expected.name || (expected.kind == FieldKind::Sequence && !value.is_array()) ||
                !as_written(value, 1))
                return false;
        }
        return true;
    }

  private:
    bool as_written(element element, size_t enclosing) const {
        switch (element.type()) {
        case element_type::ARRAY: {
            if (enclosing >= m_max_nesting)
                return false;
            simdjson::dom::array items = element.get_array().value_unsafe();
            for (auto item : items) {
                if (!as_written(item, enclosing + 1))
                    return false;
            }
            return true;
        }
        case element_type::OBJECT: {
            if (enclosing >= m_max_nesting)
                return false;
            simdjson::dom::object members = element.get_object().value_unsafe();
            if (!keys_ascend(members))
                return false;
            for (auto [key, value] : members) {
                if (!as_written(value, enclosing + 1))
                    return false;
            }
            return true;
        }
        case element_type::DOUBLE:
            return std::isfinite(element.get_double().value_unsafe());
        default:
            return true;
        }
    }

    size_t m_max_nesting;
};

// The checks both fast paths make before simdjson reads the text; nothing when the strict
// reader must decide.
std::optional<element> parse_fast(simdjson::dom::parser& parser, std::string_view text,
                                  size_t readable_past_end) {
    // simdjson would copy an empty text from a null pointer; the strict reader refuses it anyway.
    if (text.empty())
        return std::nullopt;
    // simdjson 3.0 refuses a byte-order mark as the strict reader does; later versions skip one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    if (may_hold_integer_negative_zero(text))
        return std::nullopt;
    element root;
    const bool copy_first = readable_past_end < simdjson::SIMDJSON_PADDING;
    if (parser.parse(text.data(), text.size(), copy_first).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    return root;
}

} // namespace

std::optional<Value> read_fast(std::string_view text, size_t readable_past_end, const RecordShape* record,
                               size_t max_nesting) {
    simdjson::dom::parser parser;
    auto root = parse_fast(parser, text, readable_past_end);
    if (!root)
        return std::nullopt;
    return FastBuilder(record, max_nesting).build_root(*root);
}

std::optional<bool> text_holds_record(std::string_view text, size_t readable_past_end,
                                      std::span<const Field> fields, size_t max_nesting) {
    simdjson::dom::parser parser;
    auto root = parse_fast(parser, text, readable_past_end);
    if (!root)
        return std::nullopt;
    return FastComparer(max_nesting).same_record(*root, fields);
}

// A large library's two texts each take a good part of the time to read, so the second is
// read on a thread of its own meanwhile.
std::optional<bool> texts_hold_same_value(std::string_view first, size_t first_readable_past_end,
                                          std::string_view second, size_t second_readable_past_end,
                                          size_t max_nesting) {
    simdjson::dom::parser first_parser;
    simdjson::dom::parser second_parser;
    auto reading_second = std::async(
        std::launch::async, [&] { return parse_fast(second_parser, second, second_readable_past_end); });
    auto first_root = parse_fast(first_parser, first, first_readable_past_end);
    auto second_root = reading_second.get();
    if (!first_root || !second_root)
        return std::nullopt;
    return DocumentComparer(max_nesting).same_value(*first_root, *second_root, 0);
}

bool holds_record_as_written(std::string_view text, size_t readable_past_end, const RecordShape& record,
                             size_t max_nesting) {
    simdjson::dom::parser parser;
    auto root = parse_fast(parser, text, readable_past_end);
    return root && WrittenFormCheck(max_nesting).record(*root, record);
}

} // namespace mirrowvale::json
