#include "json/writer.h"

#include "json/utf8.h"
#include "json/valid_utf8.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Where a run of bytes that are copied as they are ends: at the next byte that needs an
// escape, and for a plain run also at the next byte outside ASCII, whose UTF-8 is checked.
enum class RunOf { Plain, Unescaped };

constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Bytes are looked at eight at a time, the first byte of the text in the lowest byte of the
// word, as it is on every machine the program is built for.
static_assert(std::endian::native == std::endian::little);

// The high bit of each byte of the word that is below `limit` (at most 0x80). The lowest
// marked byte is the first one below the limit; bytes after it may be marked wrongly.
constexpr std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) {
    return (word - kEachByte * limit) & ~word & kHighBits;
}

// The high bit of each byte of the word that ends the run; the lowest one is exact.
std::uint64_t run_ends(std::uint64_t word, RunOf run) {
    std::uint64_t ends = bytes_below(word, 0x20) | bytes_below(word ^ (kEachByte * '"'), 1) |
                         bytes_below(word ^ (kEachByte * '\\'), 1);
    if (run == RunOf::Plain)
        ends |= word & kHighBits;
    return ends;
}

#if defined(__SSE2__)
// Sixteen bytes of the text at `at`, each byte that ends the run marked by its bit.
unsigned run_ends_16(const char* at, RunOf run) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // A signed compare: bytes from 0x80 up count as negative, so they fall below 0x20 too.
    const __m128i control_or_high = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    const __m128i quote_or_backslash =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    unsigned ends =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control_or_high, quote_or_backslash)));
    if (run == RunOf::Unescaped) {
        // Here bytes outside ASCII belong to the run; only the true control bytes end it.
        const __m128i high = _mm_cmplt_epi8(bytes, _mm_setzero_si128());
        ends &= ~static_cast<unsigned>(_mm_movemask_epi8(high));
    }
    return ends;
}
#endif

// The length of the run at the start of the text: base64 image data and long prose are
// nearly all such runs, so they are scanned sixteen bytes at a time where the processor
// allows, then eight, and a short run costs one step.
size_t run_length(std::string_view text, RunOf run) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        if (const unsigned ends = run_ends_16(text.data() + i, run))
            return i + static_cast<size_t>(std::countr_zero(ends));
    }
#endif
    constexpr size_t kWord = sizeof(std::uint64_t);
    for (; i + kWord <= text.size(); i += kWord) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, kWord);
        if (const std::uint64_t ends = run_ends(word, run))
            return i + static_cast<size_t>(std::countr_zero(ends)) / 8;
    }
    if (i == text.size())
        return i;
    // The last bytes, in a word filled up with zeros that end nothing.
    const size_t bytes = text.size() - i;
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, bytes);
    const std::uint64_t ends = run_ends(word, run) & ((std::uint64_t{1} << (bytes * 8)) - 1);
    return ends ? i + static_cast<size_t>(std::countr_zero(ends)) / 8 : text.size();
}

// Copies the plain run that begins at `from` and returns where it ends.
size_t copy_plain_run(std::string& out, std::string_view text, size_t from) {
    const size_t length = run_length(text.substr(from), RunOf::Plain);
    out.append(text.data() + from, length);
    return from + length;
}

// Runs shorter than this are checked sequence by sequence: setting up the fast UTF-8 check
// costs more than it saves on them, and prose broken by quotation marks and line breaks is
// mostly such short runs.
constexpr size_t kLongRun = 64;

// Text without escapes that holds bytes outside ASCII: copied whole when it is valid UTF-8,
// otherwise sequence by sequence with U+FFFD for every byte that begins no valid one. A run
// ends before an ASCII byte, which no sequence continues into, so a sequence cut at the end
// of a run is cut in the text too.
void write_unicode_run(std::string& out, std::string_view run) {
    if (run.size() >= kLongRun && is_valid_utf8(run)) {
        out += run;
        return;
    }
    size_t i = 0;
    while (i < run.size()) {
        i = copy_plain_run(out, run, i);
        if (i == run.size())
            break;
        const size_t length = utf8_sequence_length(run.substr(i));
        if (length == 0) {
            out += kReplacementCharacter;
            ++i;
            continue;
        }
        out.append(run.data() + i, length);
        i += length;
    }
}

} // namespace

void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        i = copy_plain_run(out, text, i);
        if (i == text.size())
            break;
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t unescaped = run_length(text.substr(i), RunOf::Unescaped);
            write_unicode_run(out, text.substr(i, unescaped));
            i += unescaped;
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

std::string string_text(std::string_view text) {
    std::string out;
    write_string(out, text);
    return out;
}

bool writes_unchanged(std::string_view text) {
    return run_length(text, RunOf::Unescaped) == text.size();
}

namespace {

void write_key(std::string& out, std::string_view key, Layout layout) {
    write_string(out, key);
    out += layout == Layout::Pretty ? ": " : ":";
}

// Bytes around one item of a container besides the item itself: the comma and, in the
// pretty layout, the line break and indent in front of it.
size_t item_overhead(Layout layout, int depth) {
    return 1 + (layout == Layout::Pretty ? 1 + static_cast<size_t>(depth + 1) * 2 : 0);
}

// Roughly how long the written value is: texts as if nothing in them needed an escape and
// numbers at a typical length. A large library is nearly all text, so the estimate is
// close where the size matters.
size_t estimated_size(const Value& value, Layout layout, int depth);

// One member of an object or record: its key, `": "` and its value.
size_t estimated_member_size(std::string_view key, const Value& value, Layout layout, int depth) {
    return item_overhead(layout, depth) + key.size() + 4 + estimated_size(value, layout, depth + 1);
}

size_t estimated_size(const Value& value, Layout layout, int depth) {
    switch (value.type()) {
    case Value::value_t::string:
        return value.get_ref<const std::string&>().size() + 2;
    case Value::value_t::array: {
        size_t size = 2 + item_overhead(layout, depth);
        for (const auto& item : value.get_ref<const Value::array_t&>())
            size += item_overhead(layout, depth) + estimated_size(item, layout, depth + 1);
        return size;
    }
    case Value::value_t::object: {
        size_t size = 2 + item_overhead(layout, depth);
        for (const auto& [key, member] : value.get_ref<const Value::object_t&>())
            size += estimated_member_size(key, member, layout, depth);
        return size;
    }
    default:
        return 8;
    }
}

// Room for the estimate and an eighth more for escapes and replaced bytes, reserved once:
// growing a 100 MB text step by step would copy it again at every step. Room that stays
// unused costs only address space, as its pages are never touched.
void reserve_for(std::string& out, size_t estimate) {
    out.reserve(out.size() + estimate + estimate / 8);
}

void write_any(std::string& out, const Value& value, Layout layout, int depth) {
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
                        [&](const Value& item) { write_any(out, item, layout, depth + 1); });
        return;
    case Value::value_t::object:
        write_container(out, '{', '}', value.get_ref<const Value::object_t&>(), layout, depth,
                        [&](const auto& member) {
                            write_key(out, member.first, layout);
                            write_any(out, member.second, layout, depth + 1);
                        });
        return;
    }
}

} // namespace

void write_value(std::string& out, const Value& value, Layout layout, int depth) {
    reserve_for(out, estimated_size(value, layout, depth));
    write_any(out, value, layout, depth);
}

void write_record(std::string& out, std::span<const Field> fields, Layout layout, int depth) {
    size_t estimate = 2 + item_overhead(layout, depth);
    for (const Field& field : fields)
        estimate += estimated_member_size(field.name, *field.value, layout, depth);
    reserve_for(out, estimate);
    write_container(out, '{', '}', fields, layout, depth, [&](const Field& field) {
        write_key(out, field.name, layout);
        write_any(out, *field.value, layout, depth + 1);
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
