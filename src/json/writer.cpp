#include "json/writer.h"

#include "json/utf8.h"

#include <charconv>
#include <cmath>

namespace mirrowvale::json {

namespace {

void write_indent(std::string& out, int depth) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

template <typename Number> void write_integer(std::string& out, Number number) {
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out.append(buffer, end);
}

// The shortest decimal form that reads back to the same double; a whole value keeps a
// ".0" so it reads back as a floating-point number, as it was read.
void write_double(std::string& out, double number) {
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    out += text;
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

void write_key(std::string& out, std::string_view key, Layout layout);

// Brackets around the items, each on its own line one level deeper in the pretty
// layout; an empty container is written as the two brackets alone.
template <typename Items, typename WriteItem>
void write_container(std::string& out, char open, char close, const Items& items, Layout layout, int depth,
                     WriteItem write_item) {
    const bool pretty = layout == Layout::Pretty;
    out += open;
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            out += ',';
        first = false;
        if (pretty) {
            out += '\n';
            write_indent(out, depth + 1);
        }
        write_item(item);
    }
    if (pretty && !first) {
        out += '\n';
        write_indent(out, depth);
    }
    out += close;
}

bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

} // namespace

void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        size_t run = i;
        while (run < text.size() && !needs_escape(static_cast<unsigned char>(text[run])))
            ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i >= text.size())
            break;
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            size_t length = utf8_sequence_length(text.substr(i));
            if (length == 0) {
                out += kReplacementCharacter;
                i += 1;
            } else {
                out.append(text.data() + i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        ++i;
    }
    out += '"';
}

namespace {

void write_key(std::string& out, std::string_view key, Layout layout) {
    write_string(out, key);
    out += layout == Layout::Pretty ? ": " : ":";
}

} // namespace

void write_value(std::string& out, const Value& value, Layout layout, int depth) {
    switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
        out += "null";
        return;
    case Value::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Value::value_t::number_integer:
        write_integer(out, value.get<std::int64_t>());
        return;
    case Value::value_t::number_unsigned:
        write_integer(out, value.get<std::uint64_t>());
        return;
    case Value::value_t::number_float:
        write_double(out, value.get<double>());
        return;
    case Value::value_t::string:
        write_string(out, value.get_ref<const std::string&>());
        return;
    case Value::value_t::binary:
        out += "null";
        return;
    case Value::value_t::array:
        write_container(out, '[', ']', value.get_ref<const Value::array_t&>(), layout, depth,
                        [&](const Value& item) { write_value(out, item, layout, depth + 1); });
        return;
    case Value::value_t::object:
        write_container(out, '{', '}', value.get_ref<const Value::object_t&>(), layout, depth,
                        [&](const auto& member) {
                            write_key(out, member.first, layout);
                            write_value(out, member.second, layout, depth + 1);
                        });
        return;
    }
}

void write_record(std::string& out, std::span<const Field> fields, Layout layout, int depth) {
    write_container(out, '{', '}', fields, layout, depth, [&](const Field& field) {
        write_key(out, field.name, layout);
        write_value(out, *field.value, layout, depth + 1);
    });
}

std::string write_compact(const Value& value) {
    std::string out;
    write_value(out, value, Layout::Compact);
    return out;
}

std::string write_pretty(const Value& value) {
    std::string out;
    write_value(out, value, Layout::Pretty);
    return out;
}

} // namespace mirrowvale::json
