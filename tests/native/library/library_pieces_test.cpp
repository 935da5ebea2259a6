// A save's text written to the file without being read into values must give the very
// bytes that reading it into values and writing those gives, or leave the text to that way.

#include "library/library_data.h"
#include "support/json_samples.h"
#include "json/page_reader.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace mirrowvale;

namespace {

// The library file's text the usual way: the save's arguments read as the bridge reads them,
// the `data` record taken out and written.
std::optional<std::string> usual_file_text(const std::string& arguments) {
    auto values = json::read_page_json(arguments, json::kMaxNesting + 1);
    if (!values || !values->is_object() || !values->contains("data"))
        return std::nullopt;
    auto data = library::decode_library_data(std::move((*values)["data"]));
    if (!data)
        return std::nullopt;
    return library::format_library_file(*data);
}

std::string joined(const json::TextPieces& text) {
    std::string whole;
    for (auto piece : text.pieces)
        whole += piece;
    EXPECT_EQ(whole.size(), text.size);
    return whole;
}

// Reads the arguments as they lie in a buffer with `room` readable bytes after them.
std::optional<std::string> pieces_text(const std::string& arguments, size_t room = 64) {
    std::string buffer = arguments;
    buffer.reserve(arguments.size() + room);
    auto text = library::library_file_pieces(std::string_view(buffer), buffer.capacity() - buffer.size());
    if (!text)
        return std::nullopt;
    return joined(*text);
}

using mirrowvale::testing::nested_arrays;

struct PiecesCase {
    const char* name;
    std::string arguments;
};

TEST(LibraryPieces, give_the_bytes_of_the_values_written) {
    const PiecesCase cases[] = {
        {"all six fields, empty", R"({"data":{"characters":[],"chats":[],"personas":[],"scenarios":[],)"
                                  R"("lorebooks":[],"profile":null}})"},
        {"fields in another order, some left out",
         R"({"data":{"profile":{"name":"Ann"},"lorebooks":[{"b":1,"a":2}],"characters":[{"name":"Zed"}]}})"},
        {"no fields at all", R"({"data":{}})"},
        {"keys out of order at every level",
         R"({"data":{"characters":[{"z":{"y":[{"b":true,"a":false}],"x":null},"a":"first","m":[]}],)"
         R"("chats":[[{"role":"user","content":"hi"},{"role":"assistant","content":"hello"}]]}})"},
        {"keys that sort by their bytes",
         R"({"data":{"profile":{"b":1,"B":2,"é":3,"e":4,"":5,"ab":6,"a":7}}})"},
        {"texts with escapes",
         R"({"data":{"personas":["line\nbreak","quote \" and \\ slash \/",)"
         R"("tab\t\b\f\r","control \u0001 \u001f","\u00e9\u4e2d escaped","raw é 中 😀"]}})"},
        {"numbers of every kind", R"({"data":{"scenarios":[0,1,-1,42,1700000000000,9223372036854775807,)"
                                  R"(9223372036854775808,18446744073709551615,-9223372036854775808,0.5,)"
                                  R"(-0.0,1.0,1e21,1E5,2.5e-8,123456789.123456789,1e-400]}})"},
        {"empty containers inside", R"({"data":{"profile":{"a":{},"b":[],"c":[{}],"d":[[]]}}})"},
        {"white space around everything", " \n{ \"data\" : {\n \"characters\" : [ { \"b\" : 1 , \"a\" : "
                                          "\"x\" } ] ,\t\"profile\" : null } } \n"},
        {"a profile that is text", R"({"data":{"profile":"just text"}})"},
        {"nesting to the reader's limit",
         R"({"data":{"profile":)" + nested_arrays(json::kMaxNesting - 1) + "}}"},
        {"a large text without escapes", R"({"data":{"characters":[{"image":"data:image/png;base64,)" +
                                             std::string(200000, 'A') + R"("}]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto usual = usual_file_text(c.arguments);
        ASSERT_TRUE(usual);
        auto pieces = pieces_text(c.arguments);
        ASSERT_TRUE(pieces);
        EXPECT_EQ(*pieces, *usual);
        // Too little room after the text to read it where it lies: it is copied first.
        EXPECT_EQ(pieces_text(c.arguments, 0), usual);
    }
}

// Each of these goes the usual way, which refuses some of them with its own message and reads
// others differently (a repeated key keeps its last value, a lone surrogate becomes U+FFFD).
TEST(LibraryPieces, leave_to_the_usual_way_what_only_it_can_decide) {
    const PiecesCase cases[] = {
        {"a repeated key inside", R"({"data":{"profile":{"a":1,"a":2}}})"},
        {"a repeated field", R"({"data":{"characters":[],"characters":[{"a":1}]}})"},
        {"an unknown field", R"({"data":{"characters":[],"extra":1}})"},
        {"a second argument", R"({"data":{},"more":1})"},
        {"another argument only", R"({"other":{}})"},
        {"no arguments", R"({})"},
        {"arguments that are not an object", R"([{"characters":[]}])"},
        {"data that is not an object", R"({"data":[[],[]]})"},
        {"a list field that is not a list", R"({"data":{"characters":{}}})"},
        {"a lone surrogate", R"({"data":{"personas":["cut \ud83d here"]}})"},
        {"a lone low surrogate", R"({"data":{"personas":["cut \ude00 here"]}})"},
        {"an escaped surrogate pair", R"({"data":{"personas":["\ud83d\ude00"]}})"},
        {"a key with an escape", R"({"data":{"profile":{"a\"b":1}}})"},
        {"minus zero", R"({"data":{"scenarios":[-0]}})"},
        {"a whole number beyond 64 bits", R"({"data":{"scenarios":[18446744073709551616]}})"},
        {"a number beyond floating point", R"({"data":{"scenarios":[1e400]}})"},
        {"a raw control character", "{\"data\":{\"personas\":[\"a\x01b\"]}}"},
        {"a leading zero", R"({"data":{"scenarios":[01]}})"},
        {"trailing text", R"({"data":{}} x)"},
        {"a second document", R"({"data":{}}{"data":{}})"},
        {"a missing comma", R"({"data":{"scenarios":[1 2]}})"},
        {"a missing colon", R"({"data":{"profile":{"a" 1}}})"},
        {"an unclosed text", R"({"data":{"personas":["open]}})"},
        {"an unclosed object", R"({"data":{"profile":{"a":1})"},
        {"a misspelt literal", R"({"data":{"profile":nul}})"},
        {"nesting beyond the reader's limit",
         R"({"data":{"profile":)" + nested_arrays(json::kMaxNesting) + "}}"},
        {"not JSON at all", "data"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pieces_text(c.arguments), std::nullopt);
    }
}

} // namespace
