/*
 * Checks the file operations underneath saving and loading: durable writes, comparing a file with
 * pieces in memory, reading through an open file, following symbolic links and planning a
 * replacement. Each test works in a temporary folder of its own. Process-wide settings, the umask
 * and the file size limit, are changed through scoped objects so that they do not leak into later
 * tests. The expected error texts carry Linux error numbers.
 */
#include "platform/atomic_replace.h"
#include "platform/files.h"
#include "support/file_limits.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <optional>

using namespace mirrowvale;
using mirrowvale::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

using mirrowvale::testing::kGroupReads;
using mirrowvale::testing::kOwnerOnly;
using mirrowvale::testing::mode_of;
using mirrowvale::testing::read_file;
using mirrowvale::testing::write_file;

constexpr auto kEveryoneReads = kGroupReads | fs::perms::others_read;

TEST(WriteFileDurably, file_gets_exactly_the_mode_asked_for) {
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<fs::perms> existing;
        fs::perms asked;
    };
    // A umask of 077 takes the group and other bits away from a newly created file, so the second
    // row passes only if the mode is also set apart from creation. The last two rows show that the
    // mode of an existing file gives way to the one asked for.
    const Case cases[] = {
        {"new_owner_only", 022, std::nullopt, kOwnerOnly},
        {"new_group_read_under_a_strict_umask", 077, std::nullopt, kGroupReads},
        {"existing_wider_file_is_narrowed", 022, kEveryoneReads, kOwnerOnly},
        {"existing_narrower_file_is_widened", 077, kOwnerOnly, kGroupReads},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto file = folder.path() / "file.json";
        if (c.existing) {
            // The old text is longer than "new", so the read below would show leftover bytes if
            // the file were not cut short.
            write_file(file, "old contents, longer than the new");
            // Sets the starting mode outright, since the mode a file gets at creation depends on
            // the umask in force.
            fs::permissions(file, *c.existing);
        }
        // Comes after the old file is made, so that only the write under test runs with this
        // umask. The scope ends with each row.
        mirrowvale::testing::ScopedUmask mask(c.umask);
        auto written = platform::write_file_durably(file, "new", c.asked, platform::IfExists::Truncate);
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(mode_of(file), c.asked);
        EXPECT_EQ(read_file(file), "new");
    }
}

TEST(WriteFileDurably, existing_file_is_left_alone_when_it_must_be_new) {
    TempFolder folder;
    const auto file = folder.path() / "copy.json";
    write_file(file, "first");
    // The second write must fail without touching the file: its contents are checked below, not
    // only the error.
    auto written = platform::write_file_durably(file, "second", kOwnerOnly, platform::IfExists::Fail);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "File exists (os error 17)");
    EXPECT_EQ(read_file(file), "first");
}

TEST(WriteFileDurably, write_that_fails_part_way_removes_the_file) {
    for (auto if_exists : {platform::IfExists::Truncate, platform::IfExists::Fail}) {
        SCOPED_TRACE(if_exists == platform::IfExists::Truncate ? "truncate" : "fail");
        TempFolder folder;
        const auto file = folder.path() / "file.json";
        // Of the 1000 bytes only 100 fit, so the write fails after the file has been created and
        // partly filled. What is there by then must be removed in both modes.
        mirrowvale::testing::ScopedFileSizeLimit limit(100);
        auto written = platform::write_file_durably(file, std::string(1000, 'x'), kOwnerOnly, if_exists);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, "File too large (os error 27)");
        // symlink_status looks at the path itself without following a link, so even a dangling
        // link left there would count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    }
}

// Pieces of every size, empty ones included, and more of them than one system call takes.
std::vector<std::string> many_pieces() {
    std::vector<std::string> pieces;
    // Every seventh piece is empty and the others run up to 299 bytes. Linux takes at most 1024
    // pieces in one gathered write, so 3000 need at least three calls, and empty pieces must not
    // upset the count.
    for (size_t i = 0; i < 3000; ++i)
        pieces.push_back(std::string(i % 7 == 0 ? 0 : i % 300, static_cast<char>('a' + i % 26)));
    // One last piece of 3 MiB, far larger than the others, so that big and small pieces are
    // handled in the same run.
    pieces.push_back(std::string(3 << 20, 'z'));
    return pieces;
}

std::vector<std::string_view> views_of(const std::vector<std::string>& pieces) {
    // The views point into the given strings and own nothing, so the vector must stay alive and
    // unchanged while they are used.
    return {pieces.begin(), pieces.end()};
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string whole;
    for (const auto& piece : pieces)
        whole += piece;
    return whole;
}

TEST(WriteFileDurably, pieces_are_written_one_after_the_other) {
    TempFolder folder;
    const auto file = folder.path() / "file.json";
    const auto pieces = many_pieces();
    const std::string whole = joined(pieces);
    const auto views = views_of(pieces);
    ASSERT_TRUE(platform::write_file_durably(file, views, kOwnerOnly, platform::IfExists::Fail));
    // The contents must match as a whole: a piece that was skipped, repeated or resumed at the
    // wrong byte would show here.
    EXPECT_EQ(read_file(file), whole);
    EXPECT_EQ(mode_of(file), kOwnerOnly);
}

// The limit stops a call part way through its pieces; the next one fails.
TEST(WriteFileDurably, pieces_that_fail_part_way_remove_the_file) {
    TempFolder folder;
    const auto file = folder.path() / "file.json";
    // Ten pieces of 30 bytes make 300. The limit of 100 falls inside the fourth piece: three fit
    // whole and then 10 bytes more.
    const std::vector<std::string> pieces(10, std::string(30, 'x'));
    mirrowvale::testing::ScopedFileSizeLimit limit(100);
    auto written =
        platform::write_file_durably(file, views_of(pieces), kOwnerOnly, platform::IfExists::Truncate);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "File too large (os error 27)");
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
}

TEST(FileHolds, compares_the_file_with_the_pieces_in_order) {
    TempFolder folder;
    const auto file = folder.path() / "file.json";
    const auto pieces = many_pieces();
    const std::string whole = joined(pieces);
    write_file(file, whole);

    auto changed_last = pieces;
    // The last piece is all "z", so this changes only the final byte and leaves the length equal.
    // A comparison that stops early would miss it.
    changed_last.back().back() = 'y';
    auto changed_first = pieces;
    // Piece 0 is empty, so piece 1 holds the first byte of the file, a single "b".
    changed_first[1][0] = 'B';
    auto longer = pieces;
    longer.push_back("!");
    // The same bytes cut after 5 and after a further 1 MiB, which matches none of the original
    // boundaries. Only the joined bytes may matter, not where the pieces end.
    const std::vector<std::string> split_otherwise{whole.substr(0, 5), whole.substr(5, 1 << 20),
                                                   whole.substr(5 + (1 << 20))};
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool holds;
    };
    const Case cases[] = {
        {"the same pieces", pieces, true},
        {"the same bytes cut elsewhere", split_otherwise, true},
        {"the last byte changed", changed_last, false},
        {"an early byte changed", changed_first, false},
        {"one byte more", longer, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holds = platform::file_holds(file, views_of(c.pieces));
        // A difference is a successful answer of false; an error is kept for a file that cannot be
        // read.
        ASSERT_TRUE(holds) << holds.error().message;
        EXPECT_EQ(*holds, c.holds);
    }

    write_file(file, "");
    // An empty list matches an empty file, while the "nothing" row above shows that it does not
    // match a file with contents.
    EXPECT_EQ(platform::file_holds(file, {}).value(), true);
    auto missing = platform::file_holds(folder.path() / "missing.json", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

// A file opened for reading is read whole from its start, also after a read of it and after
// another file was renamed over its path.
TEST(ReadOpenedFile, reads_the_file_it_opened_from_its_start) {
    TempFolder folder;
    const auto file = folder.path() / "library.json";
    write_file(file, "the first file");
    auto opened = platform::open_for_reading(file);
    ASSERT_TRUE(opened) << opened.error().message;
    write_file(folder.path() / "new.json", "a later file");
    // The rename puts another file at the path, but the open one still refers to the first file,
    // so both reads below must return the old text.
    fs::rename(folder.path() / "new.json", file);

    // The second round shows that each read starts at the beginning: one that went on from the
    // current position would find the end of the file and return nothing.
    for (int read = 0; read < 2; ++read) {
        auto text = platform::read_whole_file(*opened, 64);
        ASSERT_TRUE(text) << text.error().message;
        EXPECT_EQ(*text, "the first file");
        // The 64 passed above is spare room: the string must be able to grow by that many bytes
        // without a new allocation.
        EXPECT_GE(text->capacity() - text->size(), 64u);
    }
    auto missing = platform::open_for_reading(folder.path() / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(ResolveLinks, follows_every_level_to_the_final_path) {
    TempFolder folder;
    const auto root = folder.path();
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "elsewhere");
    write_file(root / "elsewhere" / "file.json", "{}");
    fs::create_symlink(root / "elsewhere" / "file.json", root / "absolute");
    // A relative target counts from the folder that holds the link, not from the working directory
    // of the process.
    fs::create_symlink("elsewhere/file.json", root / "relative");
    // From a/b, two steps up lead back to the root and on to "absolute", which is a link itself,
    // so resolving this takes two rounds.
    fs::create_symlink("../../absolute", root / "a" / "b" / "up_and_over");
    fs::create_symlink("elsewhere/none.json", root / "dangling");
    fs::create_symlink("self", root / "self");
    fs::create_symlink("loop_b", root / "loop_a");
    fs::create_symlink("loop_a", root / "loop_b");
    fs::create_symlink("no-folder/none.json", root / "into_missing_folder");
    // link_0 -> link_1 -> ... -> link_40 -> file.json: forty-one links in a row.
    constexpr int kChain = 41;
    // The last link, link_40, points to the file and the others to the next link. Starting at
    // link_1 therefore follows 40 links, and starting at link_0 follows 41.
    for (int i = 0; i < kChain; ++i) {
        auto next = i + 1 < kChain ? "link_" + std::to_string(i + 1) : std::string("elsewhere/file.json");
        fs::create_symlink(next, root / ("link_" + std::to_string(i)));
    }

    struct Case {
        const char* name;
        fs::path path;
        std::optional<fs::path> expected; // nothing when resolving fails
    };
    const std::string loop = "Too many levels of symbolic links (os error 40)";
    // A path that does not exist resolves to itself, and a dangling link to its missing target,
    // even when the target's folder is missing too. Forty links are the most that are followed;
    // the forty-first fails with the same error as a loop.
    const Case cases[] = {
        {"plain_file", root / "elsewhere" / "file.json", root / "elsewhere" / "file.json"},
        {"missing_file", root / "none.json", root / "none.json"},
        {"absolute_link", root / "absolute", root / "elsewhere" / "file.json"},
        {"relative_link", root / "relative", root / "elsewhere" / "file.json"},
        {"link_to_a_link", root / "a" / "b" / "up_and_over", root / "elsewhere" / "file.json"},
        {"dangling_link", root / "dangling", root / "elsewhere/none.json"},
        {"dangling_into_missing_folder", root / "into_missing_folder", root / "no-folder/none.json"},
        {"forty_links", root / "link_1", root / "elsewhere/file.json"},
        {"forty_one_links", root / "link_0", std::nullopt},
        {"link_to_itself", root / "self", std::nullopt},
        {"two_links_in_a_loop", root / "loop_a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto resolved = platform::resolve_links(c.path);
        if (!c.expected) {
            ASSERT_FALSE(resolved);
            EXPECT_EQ(resolved.error().message, loop);
            continue;
        }
        ASSERT_TRUE(resolved) << resolved.error().message;
        // Brings both paths to one spelling before comparing, which also covers a temporary folder
        // that is itself reached through a link. The weak form accepts paths whose end does not
        // exist, as the dangling rows need.
        EXPECT_EQ(fs::weakly_canonical(*resolved), fs::weakly_canonical(*c.expected)) << *resolved;
        // Resolving must not stop at a link halfway. A missing path also passes, as it is no link.
        EXPECT_FALSE(fs::is_symlink(*resolved)) << *resolved;
    }
}

TEST(PlanReplacement, lands_on_the_link_target_with_its_mode) {
    TempFolder folder;
    const auto root = folder.path();
    fs::create_directories(root / "target");
    write_file(root / "target" / "shared.json", "{}");
    // Gives the link's target a mode of its own, different from the owner-only mode of new files,
    // so the "link" row shows where the mode was taken from.
    fs::permissions(root / "target" / "shared.json", kGroupReads);
    write_file(root / "open.json", "{}");
    fs::permissions(root / "open.json", kEveryoneReads);
    fs::create_symlink("target/shared.json", root / "link.json");
    fs::create_symlink("target/later.json", root / "dangling.json");
    fs::create_directories(root / "folder.json");

    struct Case {
        const char* name;
        fs::path file;
        fs::path target;
        fs::perms mode;
        bool replaces_existing_file;
    };
    // An existing file hands on its mode, and a target that does not exist yet gets owner-only. A
    // folder at the path does not count as an existing file: planning still succeeds, with the
    // mode for a new one.
    const Case cases[] = {
        {"new_file", root / "new.json", root / "new.json", kOwnerOnly, false},
        {"existing_file", root / "open.json", root / "open.json", kEveryoneReads, true},
        {"link", root / "link.json", root / "target" / "shared.json", kGroupReads, true},
        {"dangling_link", root / "dangling.json", root / "target" / "later.json", kOwnerOnly, false},
        {"folder", root / "folder.json", root / "folder.json", kOwnerOnly, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = platform::plan_replacement(c.file);
        ASSERT_TRUE(plan) << plan.error().message;
        EXPECT_EQ(fs::weakly_canonical(plan->target), fs::weakly_canonical(c.target));
        // The temporary file sits beside the target because a rename replaces a file in one step
        // only within one file system. For a link that means the folder of the target, not that of
        // the link.
        EXPECT_EQ(plan->temporary.parent_path(), plan->target.parent_path());
        // The name comes from the resolved target as well: "link.json" leads to "shared.json.tmp".
        EXPECT_EQ(plan->temporary.filename().string(), c.target.filename().string() + ".tmp");
        EXPECT_EQ(plan->mode, c.mode);
        EXPECT_EQ(plan->replaces_existing_file, c.replaces_existing_file);
    }
}

} // namespace
