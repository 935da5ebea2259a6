// The copy of the library file that the first save of a run keeps when it changes the file.

#include "library/library_store.h"
#include "library/startup_copy.h"
#include "support/file_limits.h"
#include "support/library_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <vector>

using namespace mirrowvale;
using namespace mirrowvale::testing;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCopyPrefix = "mirrowvale-library.before-start-";

// Every copy in these tests is made at 2026-01-02 03:04:05 UTC.
system_clock::time_point fixed_now() {
    return sys_days{year{2026} / 1 / 2} + 3h + 4min + 5s;
}
const std::string kCopyName = "mirrowvale-library.before-start-20260102-030405.json";

// The stamp is everything between the prefix and the ending, a counter included, as in
// "20260102-030405-2".
std::string copy_name(const std::string& stamp) {
    return std::string(kCopyPrefix) + stamp + ".json";
}

// An older library: a key the records don't know at the top and inside a character, a
// lorebook, and white space of its own.
const std::string kOlderLibrary = "{\"characters\": [{\"name\": \"Ava\", \"fromNewerVersion\": [1, 2]}],\n"
                                  "\"lorebooks\": [{\"entries\": [{\"id\": \"e1\"}, {\"id\": \"e2\"}]}],\n"
                                  "\"legacy\": {\"kept\": true}}\n";

// Starts every test as a new run with a stopped clock. The run matters because a copy is tied to a
// run's first save, and the clock because the copy's name is made from the time: with both fixed,
// a test knows the exact name to expect.
class StartupCopy : public LibraryStore {
  protected:
    StartupCopy() {
        library::begin_run_for_testing(&fixed_now);
        fs::create_directories(folder);
    }

    // The copies in the library folder, by name.
    std::vector<std::string> copies() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            auto name = entry.path().filename().string();
            if (name.starts_with(kCopyPrefix))
                names.push_back(name);
        }
        // Directory order is unspecified, so the names are sorted as plain text. In that order "-"
        // comes before ".", which puts "...030405-2.json" ahead of "...030405.json"; expected
        // lists below therefore name the second copy first.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A case of a table starts as a new run of the app with no copies made yet.
    void new_run_without_copies() {
        // Starting the run again makes the next save a first save once more. The names are
        // collected in full before the first removal, so the folder isn't changed while it is
        // being read. The match is by prefix alone, so files that only look like copies go too.
        library::begin_run_for_testing(&fixed_now);
        for (const auto& name : copies())
            fs::remove(folder / name);
    }

    // The load comes first and so doesn't see this text; a test that needs its records loads
    // again. The text is then written straight to the file, past the store, so the run's first
    // save is still to come.
    void existing_library(const std::string& text) {
        ASSERT_TRUE(library::load_app_data(app));
        write_file(file, text);
    }
};

TEST(StartupCopyName, is_the_utc_second_and_a_counter_after_the_first) {
    struct Case {
        const char* name;
        system_clock::time_point when;
        int counter;
        std::string expected;
    };
    // Counter 1 adds nothing to the name and higher ones are appended without padding. Parts of a
    // second are cut off, not rounded: 23:59:59.999 on the last day of 2024 stays 20241231-235959
    // and doesn't become the first second of 2025.
    const Case cases[] = {
        {"first_copy", fixed_now(), 1, copy_name("20260102-030405")},
        {"second_copy", fixed_now(), 2, copy_name("20260102-030405-2")},
        {"twelfth_copy", fixed_now(), 12, copy_name("20260102-030405-12")},
        {"last_moment_of_a_year", sys_days{year{2024} / 12 / 31} + 23h + 59min + 59s + 999ms, 1,
         copy_name("20241231-235959")},
        {"leap_day", sys_days{year{2028} / 2 / 29}, 1, copy_name("20280229-000000")},
        {"epoch", system_clock::time_point{}, 1, copy_name("19700101-000000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(library::startup_copy_name(c.when, c.counter), c.expected);
    }
}

TEST(SameDocument, compares_values_not_text) {
    struct Case {
        const char* name;
        std::string old_text;
        std::string new_text;
        bool same;
    };
    const Case cases[] = {
        {"same_text", R"({"a": [1]})", R"({"a": [1]})", true},
        {"key_order_and_white_space", "{\"b\": {\"y\": 1, \"x\": [true, null]},\n\t\"a\": \"\\u0041\"}",
         R"({"a":"A","b":{"x":[true,null],"y":1}})", true},
        {"extra_top_level_key", R"({"a": 1, "legacy": 2})", R"({"a": 1})", false},
        {"extra_nested_key", R"({"a": [{"id": 1, "newer": 2}]})", R"({"a": [{"id": 1}]})", false},
        {"fewer_elements", R"({"a": [1, 2, 3]})", R"({"a": [1, 2]})", false},
        {"other_number", R"({"a": 1})", R"({"a": 2})", false},
        {"array_form_of_a_record", R"([[], null])", R"({"a": [], "b": null})", false},
        {"unreadable_old_text", "{\"a\": 1}\n}", R"({"a": 1})", false},
        {"byte_order_mark", "\xEF\xBB\xBF{\"a\": 1}", R"({"a": 1})", false},
        {"empty_old_text", "", R"({})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(library::same_document(c.old_text, c.new_text), c.same);
    }
}

TEST_F(StartupCopy, first_save_keeps_the_old_bytes_and_later_saves_and_starts_make_none) {
    existing_library(kOlderLibrary);
    auto loaded = library::load_app_data(app);
    ASSERT_TRUE(loaded) << loaded.error().message;

    // The loaded records don't carry the top-level "legacy" key. Saving them back unchanged
    // therefore still changes the document, and that is why this save has to keep a copy.
    ASSERT_TRUE(library::save_app_data(app, loaded->data));
    ASSERT_EQ(copies(), std::vector<std::string>{kCopyName});
    EXPECT_EQ(read_file(folder / kCopyName), kOlderLibrary);
    EXPECT_EQ(mode_of(folder / kCopyName), kOwnerOnly);
    EXPECT_EQ(read_file(file).find("legacy"), std::string::npos);

    // This save changes the file as well, but the run's first save is over, so the list of copies
    // stays as it was.
    ASSERT_TRUE(library::save_app_data(app, parse(R"({"profile": "later"})")));
    EXPECT_EQ(copies(), std::vector<std::string>{kCopyName});

    // The next start of the app writes what it read, so it keeps nothing.
    library::begin_run_for_testing(&fixed_now);
    // The file now holds what the store itself wrote, without "legacy", so loading and saving it
    // gives the same document.
    auto reloaded = library::load_app_data(app);
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    ASSERT_TRUE(library::save_app_data(app, reloaded->data));
    EXPECT_EQ(copies(), std::vector<std::string>{kCopyName});
}

// A save written as the page sent it keeps the copy a save of values would keep, and only then.
TEST_F(StartupCopy, save_as_sent_keeps_the_copy_before_the_first_change) {
    const std::string first = R"({"data":{"profile":{"id":"p1"},"characters":[{"name":"Ava"}]}})";
    const std::string second = R"({"data":{"profile":{"id":"p2"}}})";
    // Builds the expected file text by the other route: the "data" member is read into records and
    // formatted as a save of values would do it. Equal bytes then show that both kinds of save
    // write the same file.
    auto file_text_of = [&](const std::string& arguments) {
        return library::format_library_file(parse(json::Value::parse(arguments)["data"].dump()));
    };
    auto save_as_sent = [&](const std::string& arguments) {
        auto saved = library::save_app_data_as_sent(app, arguments, 0);
        // The outer optional is empty when the text can't be written as it came, and the inner
        // result tells whether the write worked. Both are checked, so a fallback to the save of
        // values can't pass unnoticed.
        ASSERT_TRUE(saved && *saved);
    };

    existing_library(kOlderLibrary);
    save_as_sent(first);
    EXPECT_EQ(read_file(file), file_text_of(first));
    ASSERT_EQ(copies(), std::vector<std::string>{kCopyName});
    EXPECT_EQ(read_file(folder / kCopyName), kOlderLibrary);
    EXPECT_EQ(mode_of(folder / kCopyName), kOwnerOnly);

    save_as_sent(second);
    EXPECT_EQ(read_file(file), file_text_of(second));
    EXPECT_EQ(copies(), std::vector<std::string>{kCopyName});

    // The next run's first save of the very bytes the file holds keeps no copy...
    library::begin_run_for_testing(&fixed_now);
    save_as_sent(second);
    EXPECT_EQ(copies(), std::vector<std::string>{kCopyName});
    // ...and a run whose first save changes the file keeps one more.
    library::begin_run_for_testing(&fixed_now);
    save_as_sent(first);
    const std::string again = copy_name("20260102-030405-2");
    // The clock still stands at the same second and the first run's copy has that name, so this
    // run's copy gets the counter 2. It holds the second save's text, which was in the file just
    // before this save.
    EXPECT_EQ(copies(), (std::vector<std::string>{again, kCopyName}));
    EXPECT_EQ(read_file(folder / again), file_text_of(second));
}

// A file only its owner may read and write keeps its bytes under the copy's name as they
// are; any other is copied into a file of the owner's alone.
TEST_F(StartupCopy, private_file_becomes_the_copy_and_any_other_is_copied) {
    struct ModeCase {
        const char* name;
        fs::perms mode;
        bool same_file;
    };
    // Owner-only is the one mode here with which the old file itself may become the copy. With
    // group access the copy has to be a new file, since the copy must end up owner-only in both
    // cases.
    const ModeCase cases[] = {
        {"owner_only", kOwnerOnly, true},
        {"group_reads", kGroupReads, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        new_run_without_copies();
        existing_library(kOlderLibrary);
        fs::permissions(file, c.mode);
        struct stat before;
        // The inode is noted before the save, because afterwards the library's name belongs to
        // another file.
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        ASSERT_TRUE(library::save_app_data(app, parse(R"({"profile": "changed"})")));
        ASSERT_EQ(copies(), std::vector<std::string>{kCopyName});
        struct stat copy;
        ASSERT_EQ(::stat((folder / kCopyName).c_str(), &copy), 0);
        // The same inode means the old file lives on under the copy's name and no bytes were
        // duplicated. One link means the library's name no longer points to it, so later writes to
        // the library can't reach the copy.
        EXPECT_EQ(copy.st_ino == before.st_ino, c.same_file);
        EXPECT_EQ(copy.st_nlink, 1u);
        EXPECT_EQ(read_file(folder / kCopyName), kOlderLibrary);
        EXPECT_EQ(mode_of(folder / kCopyName), kOwnerOnly);
        EXPECT_NE(read_file(file), kOlderLibrary);
    }
}

TEST_F(StartupCopy, copy_is_kept_only_when_the_document_changes) {
    struct Case {
        const char* name;
        std::optional<std::string> existing;
        std::string saved;
        bool copied;
    };
    // The text the store gives this library, with its empty fields written out too. A file holding
    // exactly this is unchanged by a save of the same records.
    const std::string written = library::format_library_file(parse(R"({"characters": [{"name": "Ava"}]})"));
    // What decides is the whole document as the store would write it. A file with only
    // "characters" gets a copy although no record changes, because the save adds the empty lists
    // and the null profile. The file that lists all six fields in another order gets none, because
    // only its layout changes.
    const Case cases[] = {
        {"no_library_file", std::nullopt, R"({"profile": 1})", false},
        {"file_as_the_store_writes_it", written, R"({"characters": [{"name": "Ava"}]})", false},
        {"same_document_in_other_order",
         "{\"profile\":null,\"lorebooks\":[],\"scenarios\":[],\"personas\":[],\"chats\":[],\n\n"
         "\"characters\":[{\"name\":\"Ava\"}]}",
         R"({"characters": [{"name": "Ava"}]})", false},
        {"only_the_fields_that_are_not_empty", R"({"characters": [{"name": "Ava"}]})",
         R"({"characters": [{"name": "Ava"}]})", true},
        {"unknown_top_level_key", kOlderLibrary,
         R"({"characters": [{"name": "Ava", "fromNewerVersion": [1, 2]}],
            "lorebooks": [{"entries": [{"id": "e1"}, {"id": "e2"}]}]})",
         true},
        {"unknown_key_inside_a_character", written, R"({"characters": [{"name": "Ava", "id": "c1"}]})", true},
        {"lorebook_entries_cut", kOlderLibrary,
         R"({"characters": [{"name": "Ava", "fromNewerVersion": [1, 2]}],
            "lorebooks": [{"entries": [{"id": "e1"}]}]})",
         true},
        {"unreadable_file", "{\"characters\": [{\"name\": \"Cai\"}]}\n}",
         R"({"characters": [{"name": "Cai"}]})", true},
        {"array_form", R"([[], [], [], [], [], null])", "{}", true},
        {"empty_file", "", "{}", true},
    };
    // Each save goes three ways: as values; as the page's text, which the save of values
    // takes over where the text can't be written as it came; and as the page's text over a
    // file only its owner may read and write, whose copy is linked first and decided on after.
    enum class Way { Values, Sent, SentOverPrivateFile };
    for (const Way way : {Way::Values, Way::Sent, Way::SentOverPrivateFile}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " way " + std::to_string(static_cast<int>(way)));
            // The old library is removed as well, since a case without existing text must find no
            // file at all, not the one the case before it left behind.
            new_run_without_copies();
            fs::remove(file);
            if (c.existing) {
                existing_library(*c.existing);
                if (way == Way::SentOverPrivateFile)
                    fs::permissions(file, kOwnerOnly);
            }

            // The save of values leaves this empty on purpose, just as a refused text does, so
            // both end in the same save_app_data call below.
            auto sent = way == Way::Values
                            ? std::nullopt
                            : library::save_app_data_as_sent(app, "{\"data\":" + c.saved + "}", 0);
            if (sent)
                ASSERT_TRUE(*sent) << sent->error().message;
            else
                ASSERT_TRUE(library::save_app_data(app, parse(c.saved)));
            // The decision on a linked copy can come after the save has returned. Without this
            // wait the list could still show a link that is about to be dropped.
            library::wait_for_startup_copy_for_testing();
            // For the private file this also checks that a link made ahead of the decision is
            // taken away again when the document turns out to be the same.
            if (!c.copied) {
                EXPECT_EQ(copies(), std::vector<std::string>{});
                continue;
            }
            ASSERT_EQ(copies(), std::vector<std::string>{kCopyName});
            // Reading the optional is fine here: the one case without an existing file expects no
            // copy and has already left the loop body.
            EXPECT_EQ(read_file(folder / kCopyName), *c.existing);
        }
    }
}

// A copy linked before the save stays when the save fails, since the file still holds what
// the copy holds, and a later successful first save makes no second one; once decided on,
// a needed copy leaves only the newest few.
TEST_F(StartupCopy, linked_copy_stays_after_a_failed_save_and_older_copies_go_once_it_is_decided) {
    const std::string arguments = R"({"data":{"profile":{"id":"p1"},"characters":[{"name":"Ava"}]}})";
    existing_library(kOlderLibrary);
    fs::permissions(file, kOwnerOnly);
    // Five earlier copies already fill the number that may stay, so one more shows whether old
    // ones are being removed. Each file holds its own stamp as its text.
    const std::vector<std::string> earlier = {"20250101-000000", "20250201-000000", "20250301-000000",
                                              "20250401-000000", "20250501-000000"};
    for (const auto& stamp : earlier)
        write_file(folder / copy_name(stamp), stamp);

    // The limit lives only as long as this lambda, so the checks and later saves run without it.
    // Half the old library's size is too little for the new file, while a link needs no file data
    // written and still succeeds.
    auto failed = [&] {
        ScopedFileSizeLimit limit(kOlderLibrary.size() / 2);
        return library::save_app_data_as_sent(app, arguments, 0);
    }();
    // The optional must be filled and hold an error: the text was accepted for writing as sent and
    // the write itself failed. An empty optional would mean the save had not been tried this way.
    ASSERT_TRUE(failed && !*failed);
    library::wait_for_startup_copy_for_testing();
    EXPECT_EQ(read_file(file), kOlderLibrary);
    EXPECT_EQ(read_file(folder / kCopyName), kOlderLibrary);
    EXPECT_EQ(copies().size(), earlier.size() + 1);

    auto saved = library::save_app_data_as_sent(app, arguments, 0);
    ASSERT_TRUE(saved && *saved) << saved->error().message;
    library::wait_for_startup_copy_for_testing();
    EXPECT_NE(read_file(file), kOlderLibrary);
    // Still five earlier copies and the linked one, six in all: the repeated save neither makes
    // another copy nor removes an old one.
    EXPECT_EQ(copies().size(), earlier.size() + 1);

    // The next run's first save decides on its copy, and then only the newest five stay.
    library::begin_run_for_testing(&fixed_now);
    // With the clock standing still, the copy of the run before would hold the name and push the
    // new one to the counter 2. Removing it frees the plain name.
    fs::remove(folder / kCopyName);
    saved = library::save_app_data_as_sent(app, R"({"data":{"profile":{"id":"p2"}}})", 0);
    ASSERT_TRUE(saved && *saved) << saved->error().message;
    library::wait_for_startup_copy_for_testing();
    // Five earlier copies and the new one make six, so the oldest, of January 2025, goes.
    EXPECT_EQ(copies(), (std::vector<std::string>{copy_name("20250201-000000"), copy_name("20250301-000000"),
                                                  copy_name("20250401-000000"), copy_name("20250501-000000"),
                                                  kCopyName}));
}

TEST_F(StartupCopy, second_copy_of_the_same_second_gets_a_counter) {
    existing_library(kOlderLibrary);
    // Another copy from the same second holds the name. It must keep its text, and the new copy
    // must move on to the next counter.
    write_file(folder / kCopyName, "an earlier copy");
    ASSERT_TRUE(library::save_app_data(app, {}));
    const std::string second = copy_name("20260102-030405-2");
    EXPECT_EQ(copies(), (std::vector<std::string>{second, kCopyName}));
    EXPECT_EQ(read_file(folder / kCopyName), "an earlier copy");
    EXPECT_EQ(read_file(folder / second), kOlderLibrary);
}

TEST_F(StartupCopy, only_the_newest_five_copies_stay) {
    struct Case {
        const char* name;
        std::vector<std::string> earlier;
        std::vector<std::string> kept;
    };
    // In the first case six earlier copies and the new one make seven, so two go: the one of 2024
    // and the plain 20250101-000000, which counts as the first of its second. Sorted as text,
    // "-10" would come before "-2" and the plain name, and the wrong copy would go. In the last
    // case the new copy has the oldest date of six, yet the one of 2030-01-01 goes instead.
    const Case cases[] = {
        {"counters_count_as_numbers",
         {"20240601-120000", "20250101-000000", "20250101-000000-2", "20250101-000000-10", "20251231-235959",
          "20260101-000000"},
         {"20250101-000000-10", "20250101-000000-2", "20251231-235959", "20260101-000000",
          "20260102-030405"}},
        {"four_earlier_copies_all_stay",
         {"20250101-000000", "20250201-000000", "20250301-000000", "20250401-000000"},
         {"20250101-000000", "20250201-000000", "20250301-000000", "20250401-000000", "20260102-030405"}},
        // A clock set back must not take the copy just made.
        {"clock_set_back",
         {"20300101-000000", "20300102-000000", "20300103-000000", "20300104-000000", "20300105-000000"},
         {"20260102-030405", "20300102-000000", "20300103-000000", "20300104-000000", "20300105-000000"}},
    };
    // Files that only look like copies are the user's and stay.
    const std::vector<std::string> not_copies = {copy_name("notes"), copy_name("20250101-000000-x"),
                                                 copy_name("2025010-1000000")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        new_run_without_copies();
        existing_library(kOlderLibrary);
        for (const auto& stamp : c.earlier)
            write_file(folder / copy_name(stamp), stamp);
        // These carry the copies' prefix but no valid stamp: a word, a counter that is no number,
        // and a dash one place too early. They are neither removed nor counted towards the five.
        for (const auto& name : not_copies)
            write_file(folder / name, "mine");

        ASSERT_TRUE(library::save_app_data(app, {}));
        // copies() goes by the prefix and so lists the look-alikes too; they belong in the
        // expected list, sorted the same way.
        std::vector<std::string> expected = not_copies;
        for (const auto& stamp : c.kept)
            expected.push_back(copy_name(stamp));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(copies(), expected);
        EXPECT_EQ(read_file(folder / kCopyName), kOlderLibrary);
    }
}

TEST_F(StartupCopy, copy_that_cannot_be_made_stops_the_save_until_it_can) {
    struct Case {
        const char* name;
        bool link_at_the_copy_name;
        std::optional<rlim_t> file_size_limit;
        std::string cause;
    };
    // An ordinary file at the name leads to a counter, but a link to nowhere makes the save fail.
    // The size limit plays the part of a full disk: half the library's size can't hold a whole
    // copy.
    const Case cases[] = {
        {"name_taken_by_a_dangling_link", true, std::nullopt, "File exists (os error 17)"},
        {"disk_full", false, kOlderLibrary.size() / 2, "File too large (os error 27)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        new_run_without_copies();
        existing_library(kOlderLibrary);
        if (c.link_at_the_copy_name)
            fs::create_symlink(folder / "nowhere", folder / kCopyName);

        auto saved = [&] {
            // The optional lets one lambda serve both cases, and the limit ends on return, before
            // the files are checked and the save is tried again.
            std::optional<ScopedFileSizeLimit> limit;
            if (c.file_size_limit)
                limit.emplace(*c.file_size_limit);
            return library::save_app_data(app, {});
        }();
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message,
                  "Mirrowvale could not keep a copy of your library before updating it: " + c.cause);
        // The copy comes before the library is touched, so a copy that fails must leave the old
        // bytes in place.
        EXPECT_EQ(read_file(file), kOlderLibrary);
        // symlink_status looks at the name itself, so even a link that leads nowhere would be
        // noticed here.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        // A copy cut short by the limit must not stay under a copy's name, where it would pass for
        // a whole one. The link from the first case is still listed, since listing a folder
        // doesn't follow links.
        EXPECT_EQ(copies(),
                  c.link_at_the_copy_name ? std::vector<std::string>{kCopyName} : std::vector<std::string>{});

        // The failed save did not use up the run's first save: the next one keeps the copy.
        fs::remove(folder / kCopyName);
        ASSERT_TRUE(library::save_app_data(app, {}));
        ASSERT_EQ(copies(), std::vector<std::string>{kCopyName});
        EXPECT_EQ(read_file(folder / kCopyName), kOlderLibrary);
    }
}

TEST_F(StartupCopy, library_that_is_a_link_is_copied_into_the_library_folder) {
    const auto elsewhere = home.path() / "synced";
    fs::create_directories(elsewhere);
    write_file(elsewhere / "library.json", kOlderLibrary);
    ASSERT_TRUE(library::load_app_data(app));
    // The library's name is now a link into another folder, so the save has to read the old bytes
    // through it.
    fs::create_symlink(elsewhere / "library.json", file);

    ASSERT_TRUE(library::save_app_data(app, {}));
    ASSERT_EQ(copies(), std::vector<std::string>{kCopyName});
    EXPECT_EQ(read_file(folder / kCopyName), kOlderLibrary);
    // The copy must be a file of its own; a link would show whatever the target holds later.
    EXPECT_FALSE(fs::is_symlink(folder / kCopyName));
    // The linked folder still has its single entry, so neither a copy nor a temporary file was
    // left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
}

} // namespace
