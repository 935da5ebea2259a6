// Sealed shared memory: a text comes out as it went in, whether it was written whole or in
// pieces, the memory can't be changed once sealed, and memory without the seals is never
// read.

#include "platform/shared_memory.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirrowvale;

namespace {

// 2^40 bytes, far above every text in these tests, so a refusal by a test that passes it can't
// come from the size limit.
constexpr size_t kAnySize = size_t{1} << 40;

// Built on the first call and then shared by reference, so the test cases don't build it again.
const std::string& large_text() {
    static const std::string text = [] {
        std::string built;
        // The loop stops on size, so the text ends a little past 3,000,000 bytes. The literal
        // breaks off after \x89 because the next letter, c, is a hex digit and would be read as
        // part of the escape. The two-byte letter also lets a cut between pieces fall inside a
        // character.
        for (int i = 0; built.size() < 3'000'000; ++i)
            built += "{\"n\":" + std::to_string(i) +
                     ",\"text\":\"\xC3\x89"
                     "clair\"},";
        return built;
    }();
    return text;
}

// The text written whole, or appended in pieces of `piece` bytes (the last one shorter).
Result<platform::UniqueFd> sealed(const std::string& text, size_t piece) {
    // 0 picks the one-call path, and it must not reach the loop below, where a step of 0 would
    // never advance.
    if (piece == 0)
        return platform::seal_text("mirrowvale-test", text);
    auto writer = platform::SharedTextWriter::open("mirrowvale-test");
    if (!writer)
        return writer.error();
    // An empty text skips the loop, so the writer is sealed without a single append.
    for (size_t at = 0; at < text.size(); at += piece) {
        // substr stops at the end of the text, which makes the last piece shorter: 4 bytes in
        // pieces of 7 are one append of 4.
        if (auto appended = writer->append(std::string_view(text).substr(at, piece)); !appended)
            return appended.error();
    }
    return writer->seal();
}

TEST(SharedMemory, a_sealed_text_reads_back_byte_for_byte_with_the_rest_of_its_last_page) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        const char* name;
        std::string text;
        // What is left of the last page after the text. With pages of 4096 bytes, one byte leaves
        // 4095 and four leave 4092. A full page leaves 0, which is why the last row takes the
        // remainder a second time.
        size_t readable_past_end;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"one_byte", "{", page - 1},
        {"nul_bytes_inside", std::string("a\0b\0", 4), page - 4},
        {"a_whole_page", std::string(page, 'x'), 0},
        {"several_megabytes", large_text(), (page - large_text().size() % page) % page},
    };
    // The sizes cover the whole write, pieces much smaller than a page, and pieces of 1 MiB, of
    // which the large text needs three.
    for (const auto& c : cases)
        for (const size_t piece : {size_t{0}, size_t{7}, size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            auto memory = sealed(c.text, piece);
            ASSERT_TRUE(memory) << memory.error().message;
            auto view = platform::SealedView::map(memory->get(), kAnySize);
            ASSERT_TRUE(view) << view.error().message;
            // The descriptor is closed before the text is read, so the view has to live on its
            // mapping alone.
            memory->reset();
            EXPECT_EQ(view->text(), c.text);
            EXPECT_EQ(view->readable_past_end(), c.readable_past_end);
            // The bytes behind the text must be mapped and zero. Where the row expects 0 of them,
            // nothing past the end is read.
            const char* end = view->text().data() + view->text().size();
            EXPECT_EQ(std::string(end, view->readable_past_end()), std::string(c.readable_past_end, '\0'));
        }
}

TEST(SharedMemory, a_writer_takes_nothing_once_it_has_sealed) {
    auto writer = platform::SharedTextWriter::open("mirrowvale-test");
    ASSERT_TRUE(writer) << writer.error().message;
    ASSERT_TRUE(writer->append("whole"));
    auto memory = writer->seal();
    ASSERT_TRUE(memory) << memory.error().message;
    EXPECT_EQ(writer->append("more").error().message, "the shared memory is sealed already");
    EXPECT_EQ(writer->seal().error().message, "the shared memory is sealed already");
    EXPECT_EQ(platform::SealedView::map(memory->get(), kAnySize)->text(), "whole");
}

TEST(SharedMemory, sealed_memory_cannot_be_written_grown_or_shrunk) {
    auto memory = platform::seal_text("mirrowvale-test", "sealed");
    ASSERT_TRUE(memory) << memory.error().message;
    const int fd = memory->get();
    EXPECT_EQ(::pwrite(fd, "x", 1, 0), -1);
    // The memory holds 6 bytes, so 2 tries the shrink seal and 100 the grow seal.
    EXPECT_EQ(::ftruncate(fd, 2), -1);
    EXPECT_EQ(::ftruncate(fd, 100), -1);
    EXPECT_EQ(::mmap(nullptr, 6, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    // Asking for no new seal is enough: once F_SEAL_SEAL is set, the call itself fails.
    EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, 0), -1) << "the seals themselves are sealed";
    EXPECT_EQ(platform::SealedView::map(fd, kAnySize)->text(), "sealed");
}

// A sender can't make the reader take memory: memory larger than the reader's limit, or with
// pages the sender never wrote (which mapping them would fill), is refused and left as it is.
TEST(SharedMemory, memory_too_large_or_never_written_is_refused_before_it_is_mapped) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        const char* name;
        // `written` bytes get real pages and `size` is the length set afterwards. Where size is
        // larger, the rest is a hole that counts as length but has no pages.
        size_t written, size, limit;
        const char* message;
    };
    const Case cases[] = {
        {"one_byte_over_the_limit", 4097, 4097, 4096,
         "the shared memory holds 4097 bytes, more than the 4096 it may"},
        {"a_gigabyte_never_written", 0, size_t{1} << 30, kAnySize,
         "the shared memory has pages that were never written"},
        {"written_but_for_its_last_page", 3 * page, 4 * page, kAnySize,
         "the shared memory has pages that were never written"},
        {"exactly_at_the_limit", 4096, 4096, 4096, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::UniqueFd fd(::memfd_create("mirrowvale-test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        ASSERT_GE(fd.get(), 0);
        const std::string text(c.written, 'x');
        ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // The length has to be set before the seals, since F_SEAL_GROW and F_SEAL_SHRINK would
        // refuse it.
        ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(c.size)), 0);
        ASSERT_EQ(::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL),
                  0);
        // st_blocks counts the storage really allocated, so comparing it around the call shows
        // whether the refusal filled a hole.
        struct stat before;
        ASSERT_EQ(::fstat(fd.get(), &before), 0);

        auto view = platform::SealedView::map(fd.get(), c.limit);
        if (!c.message) {
            ASSERT_TRUE(view) << view.error().message;
            EXPECT_EQ(view->text().size(), c.size);
            continue;
        }
        ASSERT_FALSE(view);
        EXPECT_EQ(view.error().message, c.message);
        struct stat after;
        ASSERT_EQ(::fstat(fd.get(), &after), 0);
        EXPECT_EQ(after.st_blocks, before.st_blocks) << "the refusal filled no page";
    }
}

// Memory another process could still change or shrink under the reader is refused, and so
// is a descriptor of any other kind.
TEST(SharedMemory, memory_without_the_seals_is_never_read) {
    mirrowvale::testing::TempFolder folder;
    struct Case {
        const char* name;
        int seals; // -1: a plain file instead
        const char* message;
    };
    // Each memory row lacks a seal the reader needs: the second can still shrink, the third can
    // still be written. The plain file's message stops at the colon because more text follows it,
    // hence the comparison by prefix.
    const Case cases[] = {
        {"no_seals", 0, "the shared memory is not sealed against changes"},
        {"shrinkable", F_SEAL_WRITE | F_SEAL_GROW, "the shared memory is not sealed against changes"},
        {"writable", F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL,
         "the shared memory is not sealed against changes"},
        {"a_plain_file", -1, "the shared memory's seals cannot be read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::UniqueFd fd(c.seals < 0
                                  ? ::open((folder.path() / "plain").c_str(), O_RDWR | O_CREAT, 0600)
                                  : ::memfd_create("mirrowvale-test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        ASSERT_GE(fd.get(), 0);
        ASSERT_EQ(::write(fd.get(), "text", 4), 4);
        if (c.seals > 0) {
            ASSERT_EQ(::fcntl(fd.get(), F_ADD_SEALS, c.seals), 0);
        }

        auto view = platform::SealedView::map(fd.get(), kAnySize);
        ASSERT_FALSE(view);
        EXPECT_TRUE(view.error().message.starts_with(c.message)) << view.error().message;
    }
}

} // namespace
