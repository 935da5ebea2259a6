/*
 * Walks the outermost object of a JSON text with one cursor and collects the members whose values
 * are not nested. The loop reads a key, takes the colon, then either steps over a bracketed value
 * or reads a plain one, and goes on while a comma follows. The steps share that cursor, so they
 * must be called in the order of the text. A step that fails ends the loop, and what was gathered
 * so far is returned.
 */
#include "json/top_level_scan.h"

#include "json/page_reader.h"
#include "json/white_space.h"

#include <optional>

namespace mirrowvale::json {

namespace {

class TopLevelScanner {
  public:
    explicit TopLevelScanner(std::string_view text) : m_text(text) {}

    // On a mismatch only white space is consumed, so the caller can try another character at the
    // same place.
    bool take(char wanted) {
        skip_space();
        if (m_at >= m_text.size() || m_text[m_at] != wanted)
            return false;
        ++m_at;
        return true;
    }

    bool at_nested_value() {
        skip_space();
        return m_at < m_text.size() && (m_text[m_at] == '{' || m_text[m_at] == '[');
    }

    // Steps over one object or array. Nothing inside is read, so no depth limit applies;
    // brackets inside strings do not count.
    bool skip_nested_value() {
        // The cursor must stand on an opening bracket, which raises the depth to 1 before a
        // closing one can lower it; the count is unsigned. For `[{}]` it runs 1, 2, 1, 0.
        size_t depth = 0;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                auto end = string_end(m_at);
                if (!end)
                    return false;
                m_at = *end;
                continue;
            }
            ++m_at;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return true;
            }
        }
        return false;
    }

    // A string, number, true, false or null, read by the page reader so that escapes mean
    // what they mean everywhere else.
    std::optional<Value> read_plain_value() {
        skip_space();
        const size_t start = m_at;
        if (m_at < m_text.size() && m_text[m_at] == '"') {
            auto end = string_end(m_at);
            if (!end)
                return std::nullopt;
            m_at = *end;
        } else {
            // Finds only where the token ends; whether it is a valid value is left to
            // read_page_json.
            while (m_at < m_text.size() && !is_json_space(m_text[m_at]) && m_text[m_at] != ',' &&
                   m_text[m_at] != '}' && m_text[m_at] != ']' && m_text[m_at] != ':')
                ++m_at;
        }
        auto value = read_page_json(m_text.substr(start, m_at - start));
        if (!value || value->is_structured())
            return std::nullopt;
        return std::move(*value);
    }

  private:
    void skip_space() {
        while (m_at < m_text.size() && is_json_space(m_text[m_at]))
            ++m_at;
    }

    // Just past the quote that closes the string opening at `quote`.
    std::optional<size_t> string_end(size_t quote) const {
        for (size_t i = quote + 1; i < m_text.size(); ++i) {
            // Steps over the escaped byte as well, so an escaped quote does not end the string.
            if (m_text[i] == '\\')
                ++i;
            else if (m_text[i] == '"')
                return i + 1;
        }
        return std::nullopt;
    }

    std::string_view m_text;
    size_t m_at = 0;
};

} // namespace

Value scan_top_level_scalars(std::string_view text) {
    Value found = Value::object();
    TopLevelScanner scanner(text);
    if (!scanner.take('{') || scanner.take('}'))
        return found;
    do {
        auto key = scanner.read_plain_value();
        if (!key || !key->is_string() || !scanner.take(':'))
            break;
        const auto& name = key->get_ref<const std::string&>();
        if (scanner.at_nested_value()) {
            if (!scanner.skip_nested_value())
                break;
            // Drops a plain value stored earlier under the same key: `{"a":1,"a":[2]}` yields an
            // empty object.
            found.erase(name);
            // In a do-while loop this jumps to the condition, so the comma is still taken.
            continue;
        }
        auto value = scanner.read_plain_value();
        if (!value)
            break;
        found[name] = std::move(*value);
    } while (scanner.take(','));
    return found;
}

} // namespace mirrowvale::json
