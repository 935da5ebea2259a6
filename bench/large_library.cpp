/*
 * Builds the benchmark libraries in memory from one seeded random generator. Alphabets are first
 * split into whole UTF-8 characters, and every text is then drawn from those pieces. The generator
 * is shared by all the draws, so adding, removing or reordering one changes every text drawn after
 * it. The larger library is the large one with its image fields rearranged, so both hold the same
 * descriptions and messages.
 */
#include "large_library.h"

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace mirrowvale::bench {

namespace {

// `length` characters picked from `alphabet`, a list of whole UTF-8 characters, so the
// text stays valid UTF-8 as the page's own texts always are.
std::string random_text(std::mt19937& random, size_t length, const std::vector<std::string_view>& alphabet) {
    std::string text;
    text.reserve(length * 2);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (size_t i = 0; i < length; ++i)
        text += alphabet[pick(random)];
    return text;
}

std::vector<std::string_view> characters_of(std::string_view utf8) {
    std::vector<std::string_view> characters;
    for (size_t at = 0; at < utf8.size();) {
        size_t length = 1;
        // Continuation bytes have the form 10xxxxxx. For "É" (C3 89), 89 & C0 is 80, so the length
        // becomes 2; a following "c" (63) gives 40 and ends the character.
        while (at + length < utf8.size() && (static_cast<unsigned char>(utf8[at + length]) & 0xC0) == 0x80)
            ++length;
        characters.push_back(utf8.substr(at, length));
        at += length;
    }
    return characters;
}

} // namespace

library::MirrowvaleLibraryData make_large_library() {
    std::mt19937 random(7);
    const auto base64 = characters_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    const auto prose = characters_of("abcdefghij klmnopq rstuv wxyz, Ava said. \"Éclair?\" \n");
    library::MirrowvaleLibraryData data;
    for (int i = 0; i < 200; ++i) {
        data.characters.push_back(
            {{"name", "Character " + std::to_string(i)},
             {"description", random_text(random, 2000, prose)},
             {"image", "data:image/png;base64," + random_text(random, 380 * 1024, base64)}});
        json::Value messages = json::Value::array();
        for (int m = 0; m < 100; ++m)
            messages.push_back(
                {{"role", m % 2 ? "character" : "user"}, {"text", random_text(random, 700, prose)}});
        data.chats.push_back({{"activeChatId", "chat-" + std::to_string(i)},
                              {"conversations", json::Value::array({{{"id", "chat-" + std::to_string(i)},
                                                                     {"messages", std::move(messages)}}})}});
    }
    data.profile = {
        {"id", "profile-bench"}, {"ageVerificationConfirmed", true}, {"startupAnimationEnabled", false}};
    return data;
}

library::MirrowvaleLibraryData make_larger_library() {
    auto data = make_large_library();
    for (auto& character : data.characters) {
        // The image is moved out before its key is erased, then copied once into the list and
        // moved into imageData, so each character holds exactly two copies.
        json::Value image = std::move(character["image"]);
        character.erase("image");
        character["imageDataList"] = json::Value::array({image});
        character["imageData"] = std::move(image);
    }
    return data;
}

} // namespace mirrowvale::bench
