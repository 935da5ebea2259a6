/*
 * Checks loading and saving of the library against real files, links and folders. A test puts the
 * library file into some state, by hand or by a save, calls the store through the app handle, and
 * then compares the result or the whole error message with what is left on disk. A save writes a
 * temporary file and moves it over the library, so the failure tests also look for leftovers and
 * for the old text. Many tests begin with a load only because it creates the library folder. The
 * error numbers in the messages are those of Linux.
 */
#include "library/library_store.h"
#include "support/file_limits.h"
#include "support/library_fixture.h"
#include "support/library_snapshots.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

using namespace mirrowvale;
using namespace mirrowvale::testing;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Gives the text of a library with one character, in the layout the store itself writes. The name
// is pasted into the JSON as it is, so it must not hold a quote, a backslash or a control
// character.
std::string library_text_for_test(const std::string& name) {
    return library::format_library_file(
        library::decode_library_data(json::Value::parse(R"({"characters": [{"name": ")" + name + R"("}]})"))
            .value());
}

// A missing file is a normal first start, not an error. The load creates the folder but leaves the
// file to the first save.
TEST_F(LibraryStore, load_without_file_gives_empty_library_and_creates_folder) {
    auto loaded = library::load_app_data(app);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(
        library::format_load_result(*loaded),
        R"({"exists":false,"characters":[],"chats":[],"personas":[],"scenarios":[],"lorebooks":[],"profile":null})");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The load's reply is made from the file's own text only where the page reads the same
// values from it, key order included, as from the reply written from the parsed library.
TEST_F(LibraryStore, load_reply_gives_the_page_the_values_of_the_parsed_library) {
    struct Case {
        const char* name;
        std::string file;
        // Whether the reply is expected to carry the file's own text rather than text written from
        // the parsed values.
        bool from_the_file;
    };
    const std::string written = library::format_library_file(
        parse(R"({"characters": [{"name": "Ava", "tags": ["é", 1.5, -2, 18446744073709551615]}],
                  "chats": [{"messages": [{"text": "a\nb \"quoted\""}]}], "profile": {"z": null, "a": {}}})"));
    // The cases marked false are those where the file's text would show the page something else
    // than the parsed library does: another key order, a field that is absent or extra, a repeated
    // key, or -0, which JSON.parse keeps as negative zero. An array in place of the record has no
    // field names to show at all.
    const Case cases[] = {
        {"as_the_store_writes_it", written, true},
        {"compact_with_other_spellings",
         R"({"characters":[{"n":1E2,"name":"\u0041va"}],"chats":[],"personas":[],"scenarios":[],"lorebooks":[],"profile":null})",
         true},
        {"fields_in_other_order",
         R"({"chats":[],"characters":[],"personas":[],"scenarios":[],"lorebooks":[],"profile":null})", false},
        {"field_missing", R"({"characters":[{"name":"Ava"}]})", false},
        {"unknown_field",
         R"({"characters":[],"chats":[],"personas":[],"scenarios":[],"lorebooks":[],"profile":null,"legacy":1})",
         false},
        {"keys_out_of_order_inside",
         R"({"characters":[{"name":"Ava","id":"c1"}],"chats":[],"personas":[],"scenarios":[],"lorebooks":[],"profile":null})",
         false},
        {"key_repeated_inside",
         R"({"characters":[{"id":"c1","id":"c2"}],"chats":[],"personas":[],"scenarios":[],"lorebooks":[],"profile":null})",
         false},
        {"negative_zero",
         R"({"characters":[],"chats":[],"personas":[],"scenarios":[],"lorebooks":[],"profile":{"n":-0}})",
         false},
        {"array_form", R"([[], [], [], [], [], null])", false},
    };
    fs::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.file);
        auto reply = library::load_app_data_reply(app);
        ASSERT_TRUE(reply) << reply.error().message;
        auto loaded = library::load_app_data(app);
        ASSERT_TRUE(loaded) << loaded.error().message;
        const auto written_reply = library::format_load_result(*loaded);
        // Parsed keeping each object's order, as the page's JSON.parse does.
        EXPECT_EQ(nlohmann::ordered_json::parse(*reply), nlohmann::ordered_json::parse(written_reply));
        EXPECT_EQ(*reply != written_reply, c.from_the_file);
    }
}

TEST_F(LibraryStore, load_reply_of_a_bad_file_is_the_loads_error) {
    fs::create_directories(folder);
    // In turn: a trailing comma, bytes that are not UTF-8, an empty file, and a record where a
    // list belongs. The reply must fail with the same message as the plain load, so it makes no
    // difference to the user which of the two was called.
    for (const std::string text :
         {"{\"characters\": [1,]}", "[\"\xC0\xAF\"]", "",
          R"({"characters":{},"chats":[],"personas":[],"scenarios":[],"lorebooks":[],"profile":null})"}) {
        write_file(file, text);
        auto reply = library::load_app_data_reply(app);
        auto loaded = library::load_app_data(app);
        ASSERT_FALSE(reply);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(reply.error().message, loaded.error().message);
    }
}

// The reply read ahead is the first load's only while the file is the one it was read from.
TEST_F(LibraryStore, reply_read_ahead_serves_the_first_load_only_while_the_file_is_unchanged) {
    struct Case {
        const char* name;
        // Without a value, no library file exists when the reply is read ahead.
        std::optional<std::string> before;
        // What happens to the file between the reading ahead and the load.
        void (*change)(const fs::path& file);
        std::string loaded_name;
    };
    // The cases keep different things equal, so no single sign of change is enough. Rewriting in
    // place keeps the same file but makes it longer, "Beatrix" having four letters more than
    // "Ava". The replacement has the same size, as "Cai" and "Ava" both have three letters, but it
    // is another file. In the last case there was nothing to read ahead.
    const Case cases[] = {
        {"unchanged", library_text_for_test("Ava"), [](const fs::path&) {}, "Ava"},
        {"rewritten_in_place", library_text_for_test("Ava"),
         [](const fs::path& file) {
             // The stream is a temporary object, closed at the end of this statement, so the whole
             // text is in the file before the load starts.
             std::ofstream(file, std::ios::trunc) << library_text_for_test("Beatrix");
         },
         "Beatrix"},
        {"replaced_by_a_file_of_the_same_size", library_text_for_test("Ava"),
         [](const fs::path& file) {
             // Written in full under another name and then renamed over the library, which is also
             // how a save replaces it.
             write_file(file.string() + ".new", library_text_for_test("Cai"));
             fs::rename(file.string() + ".new", file);
         },
         "Cai"},
        {"made_after_it_was_found_missing", std::nullopt,
         [](const fs::path& file) { write_file(file, library_text_for_test("Dee")); }, "Dee"},
    };
    fs::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before left behind, so that a case without a first text really
        // starts with no file.
        fs::remove(file);
        if (c.before)
            write_file(file, *c.before);
        library::read_load_reply_ahead(app);
        c.change(file);
        // The first load may use the reply read ahead, the second has to do without it, and both
        // must give the name now in the file.
        for (int load = 0; load < 2; ++load) {
            auto reply = library::load_app_data_reply(app);
            ASSERT_TRUE(reply) << reply.error().message;
            EXPECT_EQ(json::Value::parse(*reply)["characters"][0]["name"], c.loaded_name);
        }
    }
}

TEST_F(LibraryStore, reply_read_ahead_is_in_ascii_and_holds_the_same_library) {
    const std::string name = "\xC3\x89lodie \xF0\x9F\x99\x82";
    fs::create_directories(folder);
    write_file(file, library_text_for_test(name));
    library::read_load_reply_ahead(app);
    auto reply = library::load_app_data_reply(app);
    ASSERT_TRUE(reply) << reply.error().message;
    // The cast matters where char is signed: a byte such as C3 would then be negative, count as
    // below 0x80 and let the check pass.
    EXPECT_TRUE(std::ranges::all_of(*reply, [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_EQ(json::Value::parse(*reply)["characters"][0]["name"], name);
}

TEST_F(LibraryStore, empty_snapshot_is_written_as_eight_lines) {
    ASSERT_TRUE(library::save_app_data(app, {}));
    // The six fields are written even when empty, in the store's fixed order and not in byte
    // order, which would put "lorebooks" before "personas". No line break follows the last brace.
    EXPECT_EQ(read_file(file), "{\n"
                               "  \"characters\": [],\n"
                               "  \"chats\": [],\n"
                               "  \"personas\": [],\n"
                               "  \"scenarios\": [],\n"
                               "  \"lorebooks\": [],\n"
                               "  \"profile\": null\n"
                               "}");
}

TEST_F(LibraryStore, profile_with_id_is_written_as_ten_lines) {
    ASSERT_TRUE(library::save_app_data(app, parse(R"({"profile": {"id": "profile-1"}})")));
    // Two lines more than the empty library, since the profile now takes three lines in place of
    // one.
    EXPECT_EQ(read_file(file), "{\n"
                               "  \"characters\": [],\n"
                               "  \"chats\": [],\n"
                               "  \"personas\": [],\n"
                               "  \"scenarios\": [],\n"
                               "  \"lorebooks\": [],\n"
                               "  \"profile\": {\n"
                               "    \"id\": \"profile-1\"\n"
                               "  }\n"
                               "}");
}

TEST_F(LibraryStore, record_keys_are_saved_and_loaded_in_byte_order) {
    ASSERT_TRUE(
        library::save_app_data(app, parse(R"({"characters": [{"name": "Ava", "id": "c1", "Zone": 1}]})")));
    // The record lies inside a list inside the file's object, so its braces stand at four spaces
    // and its keys at six. Z sorts before i and n because capitals have the lower bytes.
    EXPECT_NE(
        read_file(file).find("{\n      \"Zone\": 1,\n      \"id\": \"c1\",\n      \"name\": \"Ava\"\n    }"),
        std::string::npos);
    auto loaded = library::load_app_data(app);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(
        library::format_load_result(*loaded),
        R"({"exists":true,"characters":[{"Zone":1,"id":"c1","name":"Ava"}],"chats":[],"personas":[],"scenarios":[],"lorebooks":[],"profile":null})");
}

// Fields missing from the file take their empty values, and the library still counts as existing,
// unlike one without a file.
TEST_F(LibraryStore, empty_object_file_loads_as_empty_existing_library) {
    ASSERT_TRUE(library::load_app_data(app));
    write_file(file, "{}");
    auto loaded = library::load_app_data(app);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_TRUE(loaded->exists);
    EXPECT_TRUE(loaded->data.profile.is_null());
    EXPECT_TRUE(loaded->data.characters.empty());
}

TEST_F(LibraryStore, unknown_top_level_key_loads_and_is_dropped_by_next_save) {
    ASSERT_TRUE(library::load_app_data(app));
    // The store checks that "characters" is a list but not what its elements are, so the bare
    // number 1 passes through the load and the save.
    write_file(file, R"({"characters": [1], "legacy": {"x": [true]}})");
    auto loaded = library::load_app_data(app);
    ASSERT_TRUE(loaded) << loaded.error().message;
    // The loaded data has no place for "legacy", so saving it again writes a file without that
    // key.
    ASSERT_TRUE(library::save_app_data(app, loaded->data));
    EXPECT_EQ(read_file(file).find("legacy"), std::string::npos);
    EXPECT_NE(read_file(file).find("\"characters\": [\n    1\n  ]"), std::string::npos);
}

TEST_F(LibraryStore, snapshot_round_trips_through_the_file) {
    auto snapshot = mirrowvale::testing::make_snapshot(3, 4, 1000);
    ASSERT_TRUE(library::save_app_data(app, snapshot));
    auto loaded = library::load_app_data(app);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_TRUE(mirrowvale::testing::same_library(loaded->data, snapshot));
}

TEST_F(LibraryStore, bad_library_files_are_reported_and_left_unchanged) {
    struct Case {
        const char* name;
        std::string contents;
        std::string expected;
    };
    // Shared by the cases where the text was read but could not be understood. Bytes that are not
    // UTF-8 count as a failure to read the file, so that case has a beginning of its own.
    const std::string unreadable = "Mirrowvale's saved library file is unreadable. It was not changed: ";
    // Columns count from 1 and mostly name the last character read. In the case of depth 129,
    // {"profile": and its space take 12 columns and the 128th bracket is column 140; the record
    // itself is the first level, which makes 129. In the case of seven elements, column 29 is the
    // closing bracket. The text with a NUL byte needs the s suffix, or it would end after its
    // first 14 characters and load as a good library.
    const Case cases[] = {
        {"null_list", "{\n  \"characters\": null\n}",
         unreadable + "invalid type: null, expected a sequence at line 2 column 20"},
        {"byte_order_mark", "\xEF\xBB\xBF{}", unreadable + "expected value at line 1 column 1"},
        {"repeated_field", "{\"chats\": [],\n\"chats\": []}",
         unreadable + "duplicate field `chats` at line 2 column 7"},
        {"depth_129", "{\"profile\": " + std::string(128, '[') + std::string(128, ']') + "}",
         unreadable + "recursion limit exceeded at line 1 column 140"},
        {"trailing_text", "{}\n}", unreadable + "trailing characters at line 2 column 1"},
        {"array_of_seven", "[[], [], [], [], [], null, 1]",
         unreadable + "invalid length 7, expected fewer elements in array at line 1 column 29"},
        {"not_a_record", "42",
         unreadable + "invalid type: integer `42`, expected struct MirrowvaleLibraryData at line 1 column 2"},
        {"empty", "", unreadable + "EOF while parsing a value at line 1 column 0"},
        {"text_after_a_nul_byte", "{\"profile\": 1}\0{\"characters\": []}"s,
         unreadable + "NUL byte found at line 1 column 15"},
        {"invalid_utf8", "{\"profile\": \"\xC0\xAF\"}",
         "Mirrowvale could not read its saved library file: stream did not contain valid UTF-8 at line 1 "
         "column 14"},
    };
    ASSERT_TRUE(library::load_app_data(app));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.contents);
        auto loaded = library::load_app_data(app);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message, c.expected);
        // A file that can't be understood may still hold the user's work, so a failed load must
        // leave each byte of it in place.
        EXPECT_EQ(read_file(file), c.contents);
    }
}

TEST_F(LibraryStore, depth_128_loads) {
    ASSERT_TRUE(library::load_app_data(app));
    // The record is one level and the 127 arrays make 128, the deepest nesting that loads. One
    // more array gives the failing case of depth 129 above.
    write_file(file, "{\"profile\": " + std::string(127, '[') + std::string(127, ']') + "}");
    auto loaded = library::load_app_data(app);
    ASSERT_TRUE(loaded) << loaded.error().message;
}

// If any failed lookup were taken for a missing file, this load would answer with an empty library
// and hide the trouble.
TEST_F(LibraryStore, unreadable_metadata_is_an_error_not_a_missing_library) {
    ASSERT_TRUE(library::load_app_data(app));
    // A link to itself: the system reports a loop, not "no such file".
    std::filesystem::create_symlink(file, file);
    auto loaded = library::load_app_data(app);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(
        loaded.error().message,
        "Mirrowvale could not read its saved library file: Too many levels of symbolic links (os error 40)");
}

TEST_F(LibraryStore, library_file_that_is_a_folder_cannot_be_read) {
    // Makes the parent folders too, so no load is needed first. Linux lets a folder be opened for
    // reading and refuses only the read itself, hence error 21.
    std::filesystem::create_directories(file);
    auto loaded = library::load_app_data(app);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message,
              "Mirrowvale could not read its saved library file: Is a directory (os error 21)");
}

TEST_F(LibraryStore, save_while_a_reader_holds_the_file_keeps_the_reader_on_the_old_file) {
    ASSERT_TRUE(library::save_app_data(app, parse(R"({"profile": "old"})")));
    const std::string old_text = read_file(file);
    // Opened before the second save and read only after it. The open stream stays with the file it
    // was opened on, so it gives the old text whole as long as the save puts a new file in place.
    // A save that wrote into the existing file would change what this reader sees.
    std::ifstream reader(file, std::ios::binary);
    ASSERT_TRUE(reader.is_open());

    ASSERT_TRUE(library::save_app_data(app, parse(R"({"profile": "new"})")));
    std::stringstream seen;
    seen << reader.rdbuf();
    EXPECT_EQ(seen.str(), old_text);
    EXPECT_NE(read_file(file).find("\"profile\": \"new\""), std::string::npos);
}

TEST_F(LibraryStore, blocked_temporary_file_reports_and_keeps_library) {
    ASSERT_TRUE(library::save_app_data(app, parse(R"({"profile": "kept"})")));
    const std::string before = read_file(file);
    // A folder under the temporary file's name can't be opened for writing, so the save fails at
    // its first step, before the library is touched.
    std::filesystem::create_directory(folder / "mirrowvale-library.json.tmp");

    auto saved = library::save_app_data(app, parse(R"({"profile": "lost"})"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              "Mirrowvale could not write its temporary library file: Is a directory (os error 21)");
    EXPECT_EQ(read_file(file), before);
}

TEST_F(LibraryStore, leftover_partial_temporary_file_is_overwritten) {
    ASSERT_TRUE(library::load_app_data(app));
    // What a save cut off half-way would leave. The next save must start that file afresh; adding
    // to it would put broken text into the library.
    write_file(folder / "mirrowvale-library.json.tmp", "{\"characters\": [\"half");
    ASSERT_TRUE(library::save_app_data(app, parse(R"({"profile": 1})")));
    EXPECT_FALSE(std::filesystem::exists(folder / "mirrowvale-library.json.tmp"));
    auto loaded = library::load_app_data(app);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->data.profile, 1);
}

TEST_F(LibraryStore, failed_rename_removes_temporary_file_and_keeps_library) {
    ASSERT_TRUE(library::save_app_data(app, parse(R"({"profile": "kept"})")));
    // The file has to go first, because a folder can't be created under a name that is taken.
    std::filesystem::remove(file);
    // A non-empty folder in place of the library file can't be replaced by a file.
    std::filesystem::create_directories(file / "inside");

    auto saved = library::save_app_data(app, parse(R"({"profile": "lost"})"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              "Mirrowvale could not replace its saved library file: Is a directory (os error 21)");
    // The temporary file was already complete when the rename failed, so the save itself has to
    // remove it.
    EXPECT_FALSE(std::filesystem::exists(folder / "mirrowvale-library.json.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
}

TEST_F(LibraryStore, folder_blocked_by_a_file_is_reported) {
    // Creates only the parents, so that the next line can put a plain file where the library
    // folder belongs.
    std::filesystem::create_directories(folder.parent_path());
    write_file(folder, "not a folder");
    auto loaded = library::load_app_data(app);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message,
              "Mirrowvale could not create its library folder: Not a directory (os error 20)");
    ASSERT_FALSE(library::save_app_data(app, {}));
    EXPECT_EQ(read_file(folder), "not a folder");
}

TEST_F(LibraryStore, temporary_write_that_fails_part_way_leaves_no_temporary_file) {
    ASSERT_TRUE(library::save_app_data(app, {}));
    const std::string before = read_file(file);

    // The limit lasts only as long as this lambda. The result is made before the limit goes out of
    // scope, so the whole save runs under it, while the checks below do not.
    auto saved = [&] {
        // Leaves room for the present library and 100 bytes more, so the larger snapshot fails
        // while it is being written, not when the file is opened.
        ScopedFileSizeLimit limit(before.size() + 100);
        return library::save_app_data(app, make_snapshot(1, 2, 1000));
    }();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              "Mirrowvale could not write its temporary library file: File too large (os error 27)");
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(read_file(file), before);
}

TEST_F(LibraryStore, save_as_sent_writes_a_new_library_and_fails_as_a_save_of_values_does) {
    const std::string arguments = R"({"data":{"characters":[{"name":"Ava","image":")" +
                                  std::string(5000, 'A') + R"("}],"chats":[{"b":1,"a":2}]}})";
    // The result has two layers. The outer one tells whether the text could be saved as it was
    // sent, the inner one whether that save succeeded.
    auto saved = library::save_app_data_as_sent(app, arguments, 0);
    ASSERT_TRUE(saved && *saved);
    // The expected text takes the long way through parsed values, so the chat sent as b, a must be
    // in the file as a, b.
    EXPECT_EQ(read_file(file),
              library::format_library_file(parse(json::Value::parse(arguments)["data"].dump())));
    EXPECT_EQ(mode_of(file), kOwnerOnly);
    const std::string before = read_file(file);

    auto failed = [&] {
        // The image alone has 5000 letters, so a limit of 1000 bytes stops the write part-way.
        ScopedFileSizeLimit limit(1000);
        return library::save_app_data_as_sent(app, arguments, 0);
    }();
    // The outer layer still holds a result: a full or limited disk is a failed save, not text that
    // has to be saved another way.
    ASSERT_TRUE(failed);
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error().message,
              "Mirrowvale could not write its temporary library file: File too large (os error 27)");
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(read_file(file), before);
}

TEST_F(LibraryStore, new_library_is_owner_only_and_an_existing_one_keeps_its_mode) {
    struct Case {
        const char* name;
        // Without a value, no file exists before the save.
        std::optional<fs::perms> existing;
        fs::perms expected;
    };
    const Case cases[] = {
        {"new_file", std::nullopt, kOwnerOnly},
        {"owner_only_file", kOwnerOnly, kOwnerOnly},
        {"group_readable_file", kGroupReads, kGroupReads},
        {"world_readable_file", kGroupReads | fs::perms::others_read, kGroupReads | fs::perms::others_read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the save would take over the mode left by the case before.
        fs::remove(file);
        ASSERT_TRUE(library::load_app_data(app));
        if (c.existing) {
            write_file(file, "{}");
            fs::permissions(file, *c.existing);
        }
        ASSERT_TRUE(library::save_app_data(app, parse(R"({"profile": "saved"})")));
        // The save puts a new file in the old one's place, so the old mode has to be carried over.
        // Without that, a library its group may read would become owner-only at the next save.
        EXPECT_EQ(mode_of(file), c.expected);
        EXPECT_NE(read_file(file).find("\"profile\": \"saved\""), std::string::npos);
    }
}

TEST_F(LibraryStore, library_file_that_is_a_link_is_replaced_at_its_target) {
    const auto elsewhere = home.path() / "synced";
    struct Case {
        const char* name;
        // The text stored in the link, which may be relative; the save must leave it exactly as it
        // is.
        fs::path link_text;
        // The plain file at the end of the links, where the new library must appear.
        fs::path target;
        bool target_exists;
        fs::perms expected_mode;
    };
    // A relative link is followed from the folder that holds it, not from the working directory,
    // so three steps up from the library folder lead to the home folder. The link to a link passes
    // through second-link.json, which must remain a link as well. The dangling link names a file
    // that does not exist yet, so the save creates it as owner-only.
    const Case cases[] = {
        {"absolute_link", elsewhere / "library.json", elsewhere / "library.json", true, kGroupReads},
        {"relative_link", "../../../synced/library.json", elsewhere / "library.json", true, kGroupReads},
        {"link_to_a_link", "../../../synced/second-link.json", elsewhere / "library.json", true, kGroupReads},
        {"dangling_link", elsewhere / "not-yet.json", elsewhere / "not-yet.json", false, kOwnerOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(elsewhere);
        // Removes the link itself, not the file it points to.
        fs::remove(file);
        ASSERT_TRUE(library::load_app_data(app));
        fs::create_directories(elsewhere);
        write_file(elsewhere / "library.json", R"({"profile": "before"})");
        fs::permissions(elsewhere / "library.json", kGroupReads);
        fs::create_symlink("library.json", elsewhere / "second-link.json");
        fs::create_symlink(c.link_text, file);

        ASSERT_TRUE(library::save_app_data(app, parse(R"({"profile": "after"})")));
        ASSERT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(fs::read_symlink(file), c.link_text);
        EXPECT_TRUE(fs::is_symlink(elsewhere / "second-link.json"));
        EXPECT_FALSE(fs::is_symlink(c.target));
        EXPECT_NE(read_file(c.target).find("\"profile\": \"after\""), std::string::npos);
        EXPECT_EQ(mode_of(c.target), c.expected_mode);
        // In the dangling case library.json is only a neighbour of the target, so its text must be
        // untouched.
        if (!c.target_exists) {
            EXPECT_EQ(read_file(elsewhere / "library.json"), R"({"profile": "before"})");
        }
        // The temporary file belongs beside the target, since a rename can't cross file systems
        // and the link may lead to another one. Asking for the link's own status also finds a
        // leftover that is a dangling link.
        EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / (c.target.filename().string() + ".tmp"))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    }
}

TEST_F(LibraryStore, links_in_a_loop_are_reported_and_left_as_they_are) {
    ASSERT_TRUE(library::load_app_data(app));
    fs::create_symlink(file, file);
    auto saved = library::save_app_data(app, {});
    ASSERT_FALSE(saved);
    // The same loop gives a load "could not read" and a save "could not replace", so the message
    // tells which action failed.
    EXPECT_EQ(saved.error().message, "Mirrowvale could not replace its saved library file: Too many levels "
                                     "of symbolic links (os error 40)");
    EXPECT_EQ(fs::read_symlink(file), file);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
}

TEST_F(LibraryStore, link_into_a_missing_folder_is_reported) {
    ASSERT_TRUE(library::load_app_data(app));
    // The temporary file would go into the target's folder, so the save already fails when writing
    // it. The missing folder is not created, and the link stays.
    fs::create_symlink(home.path() / "gone" / "library.json", file);
    auto saved = library::save_app_data(app, {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(
        saved.error().message,
        "Mirrowvale could not write its temporary library file: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(home.path() / "gone"));
    EXPECT_TRUE(fs::is_symlink(file));
}

// Needs no fixture: this handle's folder lookup fails, so the load ends before it has a path to
// use, and the lookup's own message must follow the store's words.
TEST(LibraryStorePaths, unresolvable_app_data_folder_is_reported) {
    platform::AppHandle app;
    app.paths.local_app_data = [] {
        return mirrowvale::Result<std::filesystem::path>(mirrowvale::Error{"unknown path"});
    };
    auto loaded = library::load_app_data(app);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "Mirrowvale could not find its Windows app-data folder: unknown path");
}

} // namespace
