#pragma once

// Library snapshots that can be made again from their round number alone, so a test can
// tell which complete snapshot a file holds.

#include "library/library_data.h"

#include <algorithm>
#include <string>

namespace mirrowvale::testing {

inline library::MirrowvaleLibraryData make_snapshot(int round, int characters = 24,
                                                    size_t image_bytes = 96 * 1024) {
    library::MirrowvaleLibraryData data;
    for (int i = 0; i < characters; ++i) {
        // A rotation of the base64 alphabet, repeated: cheap to make again, different per round.
        std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::rotate(alphabet.begin(), alphabet.begin() + (round * 13 + i) % 64, alphabet.end());
        std::string image = "data:image/png;base64,";
        image.reserve(image.size() + image_bytes);
        for (size_t b = 0; b < image_bytes; b += alphabet.size())
            image += alphabet;
        data.characters.push_back(
            {{"name", "Character " + std::to_string(i)}, {"round", round}, {"image", image}});
        data.chats.push_back(
            {{"activeChatId", "chat-" + std::to_string(round)}, {"conversations", json::Value::array()}});
    }
    data.profile = {{"id", "profile-" + std::to_string(round)}};
    return data;
}

inline bool same_library(const library::MirrowvaleLibraryData& a, const library::MirrowvaleLibraryData& b) {
    return a.characters == b.characters && a.chats == b.chats && a.personas == b.personas &&
           a.scenarios == b.scenarios && a.lorebooks == b.lorebooks && a.profile == b.profile;
}

} // namespace mirrowvale::testing
