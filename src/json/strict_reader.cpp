/*
 * Reads JSON text into a Value, trying the fast reader first and, when that hands the text back,
 * parsing from the start with nlohmann's SAX parser. There StrictBuilder takes the events, keeps a
 * stack of the open containers and puts each value into the innermost one, checking the top level
 * against the record if one is given. The CountingIterator that feeds the lexer shares a
 * high-water pointer with the builder, which makes the line and column of its own refusals from
 * it. An event that returns false ends the parse, and finish gives the stored error or the root.
 */
#include "json/strict_reader.h"

#include "json/fast_reader.h"
#include "json/utf8.h"

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace mirrowvale::json {

namespace {

// Walks the text for nlohmann's lexer and remembers how far it has read, so that
// refusals raised from the SAX events can carry a line and column too.
class CountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, const char** high_water) : m_at(at), m_high_water(high_water) {}

    reference operator*() const { return *m_at; }
    CountingIterator& operator++() {
        ++m_at;
        // Copies of the iterator share the mark, so one that lags behind must not pull it back.
        if (m_at > *m_high_water)
            *m_high_water = m_at;
        return *this;
    }
    CountingIterator operator++(int) {
        auto before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return m_at == other.m_at; }

  private:
    const char* m_at;
    const char** m_high_water;
};

// Turns nlohmann's syntax-error text into the reader's own short wording: the first
// entry whose phrase the text contains wins, so "unexpected end of input" must come
// before "expected end of input".
std::string describe_syntax_error(std::string_view what) {
    // Reasons from the lexer stand before phrases that only name the place: for `[1 -]` the text
    // holds both "invalid number" and "parsing array", and the number is what gets reported. The
    // dash in "parsing object -" keeps it from matching errors about a key, which say "parsing
    // object key -".
    static constexpr std::pair<std::string_view, std::string_view> kWordings[] = {
        {"unexpected end of input", "EOF while parsing a value"},
        {"expected end of input", "trailing characters"},
        {"ill-formed UTF-8", "invalid UTF-8 in a string"},
        {"number overflow", "number out of range"},
        {"control character", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"surrogate", "lone surrogate in hex escape"},
        {"missing closing quote", "EOF while parsing a string"},
        {"invalid string", "invalid escape"},
        {"invalid number", "expected value"},
        {"invalid literal", "expected value"},
        {"expected ':'", "expected `:`"},
        {"parsing array", "expected `,` or `]`"},
        {"parsing object -", "expected `,` or `}`"},
        {"expected string literal", "key must be a string"},
    };
    for (const auto& [phrase, wording] : kWordings) {
        if (what.find(phrase) != std::string_view::npos)
            return std::string(wording);
    }
    return "expected value";
}

class StrictBuilder {
  public:
    StrictBuilder(std::string_view text, const char* const* high_water, const RecordShape* record,
                  size_t max_nesting)
        : m_text(text), m_high_water(high_water), m_record(record), m_max_nesting(max_nesting),
          m_first_nul(text.find('\0')) {}

    // The description is passed as a function, so its text is built only for a value that is
    // refused.
    bool null() {
        return check_value([] { return std::string("null"); }, false) && add(Value(nullptr));
    }
    bool boolean(bool b) {
        return check_value([&] { return describe_found(Value(b)); }, false) && add(Value(b));
    }
    bool number_integer(Value::number_integer_t n) {
        return check_value([&] { return describe_found(Value(n)); }, false) && add(Value(n));
    }
    bool number_unsigned(Value::number_unsigned_t n) {
        return check_value([&] { return describe_found(Value(n)); }, false) && add(Value(n));
    }
    bool number_float(Value::number_float_t n, const std::string&) {
        return check_value([&] { return describe_found(Value(n)); }, false) && add(Value(n));
    }
    // The check has to come first: it may describe the string, which add then moves away.
    bool string(std::string& s) {
        return check_value([&] { return describe_found(Value(s)); }, false) && add(Value(std::move(s)));
    }
    bool binary(Value::binary_t&) { return fail("expected value"); }

    bool start_object(std::size_t) { return open(Value::object(), "map", false); }
    bool start_array(std::size_t) { return open(Value::array(), "sequence", true); }
    bool end_object() { return close(); }
    // A record in array form is judged for surplus items only here, so that the message can give
    // the full length: three items for two fields give "invalid length 3".
    bool end_array() {
        if (m_record && m_stack.size() == 1 && m_top_is_array && m_top_count > m_record->fields.size())
            return fail("invalid length " + std::to_string(m_top_count) +
                        ", expected fewer elements in array");
        return close();
    }

    // A repeated field of the record itself is refused. Any other repeated key finds its existing
    // slot again, so the last value stays: `{"a":1,"a":2}` inside a field gives 2.
    bool key(std::string& name) {
        if (m_record && m_stack.size() == 1) {
            m_key_field = field_index(name);
            if (m_key_field) {
                if (m_seen[*m_key_field])
                    return fail("duplicate field `" + name + "`");
                m_seen[*m_key_field] = true;
            }
        }
        m_member = &m_stack.back()->get_ref<Value::object_t&>()[std::move(name)];
        return true;
    }

    // nlohmann's lexer takes a NUL byte outside a string for the end of the input, so an
    // error raised once it has read one is about the NUL. Inside a string a NUL is a control
    // character (or a broken escape) and keeps that message.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        std::string_view what = error.what();
        // The position counts bytes read, so a NUL at index 5 has been read from position 6 on.
        const bool read_nul = m_first_nul != std::string_view::npos && position > m_first_nul;
        if (read_nul && what.find("invalid string") == std::string_view::npos)
            m_error = nul_found();
        else
            m_error = describe_syntax_error(what) + where(position);
        return false;
    }

    // To be called once, after the parse, as it moves the root out.
    Result<Value> finish() {
        if (m_error)
            return Error{*m_error};
        // A complete value with a NUL byte after it: whatever followed was never read.
        if (m_first_nul != std::string_view::npos)
            return Error{nul_found()};
        return std::move(m_root);
    }

  private:
    std::optional<size_t> field_index(std::string_view name) const {
        for (size_t i = 0; i < m_record->fields.size(); ++i) {
            if (m_record->fields[i].name == name)
                return i;
        }
        return std::nullopt;
    }

    std::string where(size_t offset) const {
        auto position = position_at(m_text, offset);
        return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
    }

    std::string nul_found() const { return "NUL byte found" + where(m_first_nul + 1); }

    // SAX events carry no position, so the offset is the number of bytes the lexer has taken so
    // far. After a number that includes the byte that ended it.
    bool fail(const std::string& message) {
        m_error = message + where(static_cast<size_t>(*m_high_water - m_text.data()));
        return false;
    }

    // Checks a value against the record: the top-level value must be the record, and a
    // field declared as a sequence must hold an array.
    template <typename Describe> bool check_value(Describe describe, bool is_sequence) {
        if (!m_record)
            return true;
        // Only a scalar gets here with an empty stack, since open lets a top-level container past
        // this check.
        if (m_stack.empty())
            return fail("invalid type: " + describe() + ", expected struct " + std::string(m_record->name));
        if (m_stack.size() != 1)
            return true;
        std::optional<size_t> field = m_key_field;
        // In array form the position picks the field. Items beyond the last field have none and
        // are not checked, but they still count towards the length that end_array tests.
        if (m_top_is_array) {
            field = m_top_count < m_record->fields.size() ? std::optional(m_top_count) : std::nullopt;
            ++m_top_count;
        }
        if (field && m_record->fields[*field].kind == FieldKind::Sequence && !is_sequence)
            return fail("invalid type: " + describe() + ", expected a sequence");
        return true;
    }

    bool open(Value container, const char* found, bool is_array) {
        // The stack holds the containers already open: with a limit of 2, the third bracket of
        // `[[[` is refused.
        if (m_stack.size() >= m_max_nesting)
            return fail("recursion limit exceeded");
        if (m_record && m_stack.empty()) {
            m_top_is_array = is_array;
        } else if (!check_value([&] { return std::string(found); }, is_array)) {
            return false;
        }
        // The slot is made before the push, while the top of the stack is still the parent.
        m_stack.push_back(add_slot(std::move(container)));
        return true;
    }

    bool close() {
        m_stack.pop_back();
        return true;
    }

    bool add(Value value) {
        add_slot(std::move(value));
        return true;
    }

    Value* add_slot(Value value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        // Pointers on the stack stay valid although an array may move its items as it grows: it
        // grows only while it is the innermost container, when none of its items is on the stack.
        Value& parent = *m_stack.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<Value::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    std::string_view m_text;
    const char* const* m_high_water;
    const RecordShape* m_record;
    size_t m_max_nesting;
    Value m_root;
    std::vector<Value*> m_stack;
    // The slot for the next value of an object. A nested object changes it, but the outer object's
    // next key sets it again before a value arrives.
    Value* m_member = nullptr;
    bool m_top_is_array = false;
    size_t m_top_count = 0;
    std::optional<size_t> m_key_field;
    // Takes its size from m_record, which must stay declared above it so that it is set first.
    std::vector<bool> m_seen = std::vector<bool>(m_record ? m_record->fields.size() : 0);
    std::optional<std::string> m_error;
    size_t m_first_nul;
};

Result<Value> read_fast_then_strict(std::string_view text, size_t readable_past_end,
                                    const RecordShape* record, size_t max_nesting) {
    if (auto value = read_fast(text, readable_past_end, record, max_nesting))
        return std::move(*value);
    return read_strict_only(text, record, max_nesting);
}

} // namespace

// Nothing is known about the bytes after a plain view, so none are declared readable.
Result<Value> read_strict(std::string_view text, const RecordShape* record, size_t max_nesting) {
    return read_fast_then_strict(text, 0, record, max_nesting);
}

Result<Value> read_strict_padded(const std::string& text, const RecordShape* record, size_t max_nesting) {
    return read_fast_then_strict(text, text.capacity() - text.size(), record, max_nesting);
}

Result<Value> read_strict_readable(std::string_view text, size_t readable_past_end, const RecordShape* record,
                                   size_t max_nesting) {
    return read_fast_then_strict(text, readable_past_end, record, max_nesting);
}

Result<Value> read_strict_only(std::string_view text, const RecordShape* record, size_t max_nesting) {
    // nlohmann skips a leading byte-order mark on its own; it is not whitespace here.
    if (text.starts_with("\xEF\xBB\xBF"))
        return Error{"expected value at line 1 column 1"};
    // The builder and both iterators keep the address of this variable, so it has to outlive them.
    const char* high_water = text.data();
    StrictBuilder builder(text, &high_water, record, max_nesting);
    CountingIterator first(text.data(), &high_water);
    CountingIterator last(text.data() + text.size(), &high_water);
    // The returned flag is not needed: each event that returns false has stored its error first.
    // The `true` makes the parser refuse text after the value, and the `false` makes it refuse
    // comments.
    Value::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
    return builder.finish();
}

} // namespace mirrowvale::json
