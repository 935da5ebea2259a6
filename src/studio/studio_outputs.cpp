#include "studio/studio_outputs.h"

#include "platform/files.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <system_error>

namespace mirrowvale::studio {

namespace {

namespace fs = std::filesystem;

// OpenSSL's block coders count in int, so long images go through them in pieces: whole
// groups of three bytes, or of the four characters that stand for them.
constexpr size_t kBytesPerPiece = 3 * (size_t{1} << 24);
constexpr size_t kTextPerPiece = kBytesPerPiece / 3 * 4;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six bits each byte of the standard alphabet stands for; -1 for every other byte.
constexpr auto kSextets = [] {
    std::array<signed char, 256> sextets{};
    sextets.fill(-1);
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        sextets[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return sextets;
}();

int sextet(char c) {
    return kSextets[static_cast<unsigned char>(c)];
}

std::string describe_byte(char c) {
    std::array<char, 8> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%02X", static_cast<unsigned char>(c));
    return hex.data();
}

// OpenSSL's block decoder skips white space around the text and takes "=" inside it for
// zero bits, so the text is held to the standard form here before OpenSSL decodes it.
// Answers how many "=" fill the text.
Result<size_t> check_standard_base64(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (sextet(text[i]) < 0 && text[i] != '=')
            return Error{"invalid byte " + describe_byte(text[i]) + " at offset " + std::to_string(i)};
    }
    size_t fill = 0;
    while (fill < text.size() && text[text.size() - 1 - fill] == '=')
        ++fill;
    if (fill > 2)
        return Error{"invalid padding: at most two \"=\" may end the text"};
    const size_t symbols = text.size() - fill;
    if (const auto inner = text.substr(0, symbols).find('='); inner != std::string_view::npos)
        return Error{"invalid byte " + describe_byte('=') + " at offset " + std::to_string(inner)};
    if (text.size() % 4 != 0)
        return Error{"invalid length " + std::to_string(text.size()) +
                     ": the text must come in groups of four characters, the last one filled up with \"=\""};
    // The last character before the fill carries bits that no byte takes; they must be zero
    // so that every image has exactly one spelling.
    if (fill > 0) {
        const int unused = fill == 2 ? 0x0F : 0x03;
        const size_t last = symbols - 1;
        if ((sextet(text[last]) & unused) != 0)
            return Error{"invalid last symbol " + describe_byte(text[last]) + " at offset " +
                         std::to_string(last)};
    }
    return fill;
}

Error entry_error(const std::error_code& error) {
    return Error{"Mirrowvale could not inspect an Image Studio output entry: " +
                 platform::os_error_text(error.value())};
}

// Deletes the file when its bytes are the image's; true when it did.
Result<bool> delete_if_same(const fs::path& file, std::string_view bytes) {
    auto content = platform::read_whole_file(file);
    if (!content)
        return Error{"Mirrowvale could not read Image Studio output " + file.string() + ": " +
                     content.error().message};
    if (*content != bytes)
        return false;
    // Unlinking removes the name itself; had the name become a link in the meantime, only
    // the link would go, never what it points to.
    if (auto removed = platform::remove_file(file); !removed)
        return Error{"Mirrowvale could not delete Image Studio output " + file.string() + ": " +
                     removed.error().message};
    return true;
}

} // namespace

std::string encode_image_base64(std::string_view bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    size_t written = 0;
    for (size_t at = 0; at < bytes.size(); at += kBytesPerPiece) {
        const auto piece = bytes.substr(at, kBytesPerPiece);
        written += static_cast<size_t>(EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(text.data() + written),
            reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size())));
    }
    text.resize(written);
    return text;
}

Result<std::string> decode_image_base64(std::string_view text) {
    const size_t fill = TRY(check_standard_base64(text));
    std::string bytes(text.size() / 4 * 3, '\0');
    size_t decoded = 0;
    for (size_t at = 0; at < text.size(); at += kTextPerPiece) {
        const auto piece = text.substr(at, kTextPerPiece);
        const int got = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data() + decoded),
                                        reinterpret_cast<const unsigned char*>(piece.data()),
                                        static_cast<int>(piece.size()));
        if (got < 0)
            return Error{"invalid base64 text"};
        decoded += static_cast<size_t>(got);
    }
    // The block decoder counts the "=" fill as zero bytes at the end.
    bytes.resize(decoded - fill);
    return bytes;
}

std::optional<std::string_view> image_data_url_payload(std::string_view data_url) {
    const auto comma = data_url.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    return data_url.substr(comma + 1);
}

std::string_view image_media_type(const fs::path& file_name) {
    std::string extension = file_name.extension().string();
    for (auto& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (extension == ".jpg" || extension == ".jpeg")
        return "image/jpeg";
    if (extension == ".webp")
        return "image/webp";
    return "image/png";
}

std::string image_data_url(const fs::path& file_name, std::string_view bytes) {
    return "data:" + std::string(image_media_type(file_name)) + ";base64," + encode_image_base64(bytes);
}

Result<std::uint32_t> delete_image_studio_output(std::string_view image_data,
                                                 const ImageStudioConfigLoader& load_config) {
    const auto payload = image_data_url_payload(image_data);
    if (!payload)
        return Error{"Mirrowvale received an invalid image for Image Studio cleanup."};
    auto bytes = decode_image_base64(*payload);
    if (!bytes)
        return Error{"Mirrowvale could not decode the image for Image Studio cleanup: " +
                     bytes.error().message};
    // No output is ever empty, and an empty image would match every empty file the user
    // keeps in the folder.
    if (bytes->empty())
        return 0u;
    const auto config = TRY(load_config());
    const fs::path output(config.outputDir);
    std::error_code error;
    if (!fs::exists(output, error) || error)
        return 0u;
    return delete_matching_outputs(output, *bytes);
}

Result<std::uint32_t> delete_matching_outputs(const fs::path& folder, std::string_view bytes) {
    if (bytes.empty())
        return 0u;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return Error{"Mirrowvale could not read Image Studio output folder " + folder.string() + ": " +
                     platform::os_error_text(error.value())};
    std::uint32_t removed = 0;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return entry_error(error);
        const fs::directory_entry& entry = *entries;
        // The entry's own type, not that of what a link points to: links are passed over.
        const fs::file_status status = entry.symlink_status(error);
        if (error)
            return entry_error(error);
        if (fs::is_directory(status)) {
            removed += TRY(delete_matching_outputs(entry.path(), bytes));
            continue;
        }
        // Links, pipes, sockets and devices are not images; a pipe would not even end.
        if (!fs::is_regular_file(status))
            continue;
        const auto size = entry.file_size(error);
        if (error)
            return entry_error(error);
        if (size != bytes.size())
            continue;
        if (TRY(delete_if_same(entry.path(), bytes)))
            ++removed;
    }
    if (error)
        return entry_error(error);
    return removed;
}

} // namespace mirrowvale::studio
