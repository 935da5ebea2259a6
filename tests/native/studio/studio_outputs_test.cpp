/*
 * Checks strict base64 coding of image bytes, the building and splitting of data URLs, and the
 * deletion of output files whose bytes equal a given image. The cleanup tests join these parts: a
 * fixture builds a URL from known bytes, and the call under test must take out its payload, decode
 * it and search the folder its config loader names. Results are asserted before they are
 * dereferenced or their error is read, because a result holds one or the other. Table tests name
 * the running case with SCOPED_TRACE, and a failed ASSERT ends the whole table.
 */
#include "studio/studio_outputs.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace mirrowvale;
using namespace mirrowvale::studio;
using namespace mirrowvale::testing;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

std::string all_byte_values() {
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

TEST(ImageBase64, standard_texts_encode_and_decode_both_ways) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // The last two rows reach the symbols 62 and 63. Bytes FB FF BF split into the six-bit values
    // 62, 63, 62, 63, which gives "+/+/". The s suffix on the NUL row keeps the length; without it
    // the string would end at its first byte.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"one_byte_two_fill", "f", "Zg=="},
        {"two_bytes_one_fill", "fo", "Zm8="},
        {"three_bytes_no_fill", "foo", "Zm9v"},
        {"plus_and_slash", "\xFB\xFF\xBF", "+/+/"},
        {"nul_and_high_bytes", "\x00\xFF\xFE"s, "AP/+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_image_base64(c.bytes), c.text);
        auto decoded = decode_image_base64(c.text);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, c.bytes);
    }
    auto every_byte = decode_image_base64(encode_image_base64(all_byte_values()));
    ASSERT_TRUE(every_byte) << every_byte.error().message;
    EXPECT_EQ(*every_byte, all_byte_values());
}

TEST(ImageBase64, image_of_many_megabytes_round_trips) {
    // Longer than 48 MiB, and one byte past whole groups of three, so the text ends in "==".
    std::string bytes(50'331'652, '\0');
    // The i / 251 term shifts the pattern by one every 251 bytes, so it doesn't simply repeat
    // every 256 bytes as i * 7 alone would.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::string text = encode_image_base64(bytes);
    ASSERT_EQ(text.size(), 67'108'872u);
    // Four characters stand for three bytes, so short pieces can be encoded alone and compared as
    // long as they start on a group boundary. The last 4 bytes start at 50,331,648, a multiple of
    // three, and fill the last two groups: one whole, one with a single byte.
    EXPECT_EQ(text.substr(text.size() - 8), encode_image_base64(bytes.substr(bytes.size() - 4)));
    EXPECT_EQ(text.substr(0, 8), encode_image_base64(bytes.substr(0, 6)));
    auto decoded = decode_image_base64(text);
    ASSERT_TRUE(decoded) << decoded.error().message;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both huge strings on a
    // mismatch.
    EXPECT_TRUE(*decoded == bytes);
}

TEST(ImageBase64, anything_but_the_standard_form_is_refused) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::string groups = "groups of four characters, the last one filled up with \"=\"";
    // The messages also fix which check wins. "Zm9v\n" has a bad length too, yet the bad byte is
    // reported, and "Zg=" is reported for its length, not its fill. Leftover bits must be zero: in
    // "Zh==" the h is 33, binary 100001, and only its top two bits belong to the byte, so the low
    // 0001 is refused where g, binary 100000, passes.
    const std::vector<Case> cases = {
        {"trailing_line_break", "Zm9v\n", "invalid byte 0x0A at offset 4"},
        {"leading_space", " Zm9v", "invalid byte 0x20 at offset 0"},
        {"line_break_inside", "Zm9v\nZm9v", "invalid byte 0x0A at offset 4"},
        {"url_safe_alphabet", "Zm-_", "invalid byte 0x2D at offset 2"},
        {"fill_inside", "Zg==Zg==", "invalid byte 0x3D at offset 2"},
        {"missing_fill", "Zg", "invalid length 2: the text must come in " + groups},
        {"short_fill", "Zg=", "invalid length 3: the text must come in " + groups},
        {"three_fill_characters", "Z===", "invalid padding: at most two \"=\" may end the text"},
        {"leftover_bits_before_two_fill", "Zh==", "invalid last symbol 0x68 at offset 1"},
        {"leftover_bits_before_one_fill", "Zm9=", "invalid last symbol 0x39 at offset 2"},
        {"non_ascii", "Zm9\xC3\xA9", "invalid byte 0xC3 at offset 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_image_base64(c.text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message, c.message);
    }
}

// Neither the scheme nor the media type is checked here; the first comma alone decides, and later
// commas belong to the payload. A text without a comma gives no value, which callers can tell from
// an empty payload.
TEST(ImageDataUrl, payload_is_the_text_after_the_first_comma) {
    EXPECT_EQ(image_data_url_payload("data:image/png;base64,Zm9v"), "Zm9v");
    EXPECT_EQ(image_data_url_payload("anything at all,a,b"), "a,b");
    EXPECT_EQ(image_data_url_payload("data:,"), "");
    EXPECT_EQ(image_data_url_payload("data:image/png;base64 Zm9v"), std::nullopt);
}

TEST(ImageDataUrl, media_type_follows_the_extension_in_any_case) {
    struct Case {
        const char* file;
        std::string_view media_type;
    };
    // Only the last extension counts, so "photo.jpg.png" is a PNG, and an unknown or absent
    // extension falls back to image/png.
    const std::vector<Case> cases = {
        {"out_00001_.png", "image/png"}, {"out_00001_.JPG", "image/jpeg"}, {"photo.jpeg", "image/jpeg"},
        {"photo.JpEg", "image/jpeg"},    {"sub/art.webp", "image/webp"},   {"art.WEBP", "image/webp"},
        {"no_extension", "image/png"},   {"anim.gif", "image/png"},        {"photo.jpg.png", "image/png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(image_media_type(c.file), c.media_type);
    }
    EXPECT_EQ(image_data_url("out.jpg", "foo"), "data:image/jpeg;base64,Zm9v");
}

// Members are initialised in the order they are declared, so temp must stay above output and image
// above image_url. The output folder is only a path at first: each test creates what it needs, and
// one relies on it being absent.
class ImageStudioCleanup : public ::testing::Test {
  protected:
    TempFolder temp;
    fs::path output = temp.path() / "addon" / "output";
    const std::string image = "\x89PNG\r\n\x1A\n the generated image"s;
    const std::string image_url = image_data_url("out.png", image);

    ImageStudioConfigLoader loader() const {
        // The lambda keeps a pointer to the fixture, so the loader must not be used after the test
        // object is gone.
        return [this]() -> Result<ImageStudioConfig> {
            ImageStudioConfig config;
            config.outputDir = output.string();
            return config;
        };
    }

    Result<std::uint32_t> cleanup(std::string_view url) const {
        return delete_image_studio_output(url, loader());
    }
};

TEST_F(ImageStudioCleanup, copies_in_folder_and_subfolder_go_and_other_files_stay) {
    write_file(output / "mirrowvale_00001_.png", image);
    write_file(output / "nested" / "deeper" / "copy.png", image);
    // Same length as the image but a different last byte, so comparing sizes or only the beginning
    // would wrongly delete it. The longer file below begins with the whole image and must stay
    // too.
    std::string same_size = image;
    same_size.back() = '!';
    write_file(output / "same_size.png", same_size);
    write_file(output / "longer.png", image + "x");
    auto removed = cleanup(image_url);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*removed, 2u);
    EXPECT_FALSE(fs::exists(output / "mirrowvale_00001_.png"));
    EXPECT_FALSE(fs::exists(output / "nested" / "deeper" / "copy.png"));
    EXPECT_TRUE(fs::exists(output / "same_size.png"));
    EXPECT_TRUE(fs::exists(output / "longer.png"));
    // Only files are removed; a folder left empty by the cleanup remains.
    EXPECT_TRUE(fs::is_directory(output / "nested" / "deeper"));
}

TEST_F(ImageStudioCleanup, links_are_neither_followed_nor_removed) {
    const fs::path outside = temp.path() / "outside";
    write_file(outside / "kept.png", image);
    write_file(outside / "folder" / "kept.png", image);
    // Creating a link doesn't create its parent folder, so the output folder has to exist first.
    fs::create_directories(output);
    fs::create_symlink(outside / "kept.png", output / "link.png");
    fs::create_directory_symlink(outside / "folder", output / "linked-folder");
    auto removed = cleanup(image_url);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*removed, 0u);
    // is_symlink looks at the link itself, whereas exists would follow it and report on the
    // target.
    EXPECT_TRUE(fs::is_symlink(output / "link.png"));
    EXPECT_TRUE(fs::is_symlink(output / "linked-folder"));
    EXPECT_TRUE(fs::exists(outside / "kept.png"));
    EXPECT_TRUE(fs::exists(outside / "folder" / "kept.png"));
}

TEST_F(ImageStudioCleanup, empty_image_removes_nothing) {
    write_file(output / "empty.png", "");
    auto removed = cleanup("data:image/png;base64,");
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*removed, 0u);
    EXPECT_TRUE(fs::exists(output / "empty.png"));
    // Calls the folder search directly, without a URL or loader, so the zero must come from this
    // function itself.
    auto walked = delete_matching_outputs(output, "");
    ASSERT_TRUE(walked) << walked.error().message;
    EXPECT_EQ(*walked, 0u);
    EXPECT_TRUE(fs::exists(output / "empty.png"));
}

TEST_F(ImageStudioCleanup, missing_output_folder_answers_zero) {
    auto removed = cleanup(image_url);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*removed, 0u);
}

TEST_F(ImageStudioCleanup, refusals_come_before_the_folder_is_touched) {
    // This file matches the image, so it would be deleted if a refused URL still led to a search.
    write_file(output / "copy.png", image);
    struct Case {
        const char* name;
        std::string url;
        std::string message;
    };
    // Offsets count from the first character after the comma, not from the start of the URL. The
    // 28 image bytes encode to 40 characters, so the added line break sits at offset 62 - 21 - 1 =
    // 40.
    const std::vector<Case> cases = {
        {"no_comma", "data:image/png;base64",
         "Mirrowvale received an invalid image for Image Studio cleanup."},
        {"line_break_after_base64", image_url + "\n",
         "Mirrowvale could not decode the image for Image Studio cleanup: invalid byte 0x0A at offset " +
             std::to_string(image_url.size() - image_url.find(',') - 1)},
        {"space_before_base64", "data:image/png;base64, " + encode_image_base64(image),
         "Mirrowvale could not decode the image for Image Studio cleanup: invalid byte 0x20 at offset 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto removed = cleanup(c.url);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().message, c.message);
    }
    EXPECT_TRUE(fs::exists(output / "copy.png"));
}

TEST_F(ImageStudioCleanup, configuration_failure_is_the_answer) {
    // The URL is valid here, so the loader's error is the one that must come back, with its
    // message unchanged.
    auto removed = delete_image_studio_output(
        image_url, [] { return Result<ImageStudioConfig>(Error{"Mirrowvale could not find the add-on."}); });
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message, "Mirrowvale could not find the add-on.");
}

TEST_F(ImageStudioCleanup, output_path_that_is_a_file_cannot_be_listed) {
    // Puts a regular file where the folder should be. Listing it fails with ENOTDIR, which is 20
    // on Linux, and the file stays although its bytes match the image.
    write_file(output, image);
    auto removed = cleanup(image_url);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message, "Mirrowvale could not read Image Studio output folder " +
                                           output.string() + ": Not a directory (os error 20)");
    EXPECT_TRUE(fs::exists(output));
}

} // namespace
