/*
 * Checks how an accept list, extensions and MIME types separated by commas, becomes the filter of
 * a file chooser. The patterns that accept_filter makes are tried with fnmatch on sample file
 * names, so a case states which files pass and not how a pattern is spelt. Further tests cover
 * when the filter's MIME types agree with a chooser's own, and how the list is read out of the
 * page's JSON answer.
 */
#include "shell/file_chooser_filter.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

using namespace mirrowvale::shell;

namespace {

bool matches_any(const ChooserFilter& filter, const char* file) {
    for (const auto& pattern : filter.patterns) {
        // The flags are 0, so fnmatch tells upper from lower case: AVA.MIRROWVALE passes only if
        // the pattern itself allows both.
        if (::fnmatch(pattern.c_str(), file, 0) == 0)
            return true;
    }
    return false;
}

TEST(AcceptFilter, extensions_become_patterns_that_ignore_case_and_mime_types_stay) {
    struct Case {
        const char* accept;
        const char* name;
        std::vector<std::string> mime_types;
        std::vector<const char*> matched, unmatched;
    };
    const Case cases[] = {
        {".mirrowvale,.mirrowchar,.json,application/json",
         "Supported files (*.mirrowvale, *.mirrowchar, *.json, application/json)",
         {"application/json"},
         {"Ava.mirrowvale", "AVA.MIRROWVALE", "old.mirrowchar", "Bo.json"},
         {"notes.txt", "Ava.mirrowvale.txt", "mirrowvale"}},
        {" .mirrowlore , application/json ",
         "Supported files (*.mirrowlore, application/json)",
         {"application/json"},
         {"Harbour_Lore.mirrowlore"},
         {"Harbour_Lore.mirrowscenario"}},
        {"image/*", "Supported files (image/*)", {"image/*"}, {}, {"a.png"}},
        {".tar.gz", "Supported files (*.tar.gz)", {}, {"a.tar.gz", "A.TAR.GZ"}, {"a.gz"}},
        // Glob characters of the list are matched as themselves, not as wildcards.
        {".[ab]*", "Supported files (*.[ab]*)", {}, {"x.[ab]*"}, {"x.a", "x.bcd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accept);
        auto filter = accept_filter(c.accept);
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->name, c.name);
        EXPECT_EQ(filter->mime_types, c.mime_types);
        for (const char* file : c.matched)
            EXPECT_TRUE(matches_any(*filter, file)) << file;
        for (const char* file : c.unmatched)
            EXPECT_FALSE(matches_any(*filter, file)) << file;
    }
}

TEST(AcceptFilter, a_list_without_usable_entries_gives_no_filter) {
    // "json" has neither a leading dot nor a slash, "/json" and "application/" lack one side of a
    // type, and "a/b/c" has one slash too many.
    for (const char* accept : {"", " , ", ".", "json", "/json", "application/", "a/b/c"}) {
        SCOPED_TRACE(accept);
        EXPECT_FALSE(accept_filter(accept));
    }
}

TEST(AcceptFilter, the_page_list_is_used_only_when_its_types_are_the_choosers) {
    const auto filter = accept_filter(".mirrowvale,.json,application/json");
    ASSERT_TRUE(filter);
    EXPECT_TRUE(agrees_with(*filter, {"application/json"}));
    EXPECT_TRUE(agrees_with(*filter, {"APPLICATION/JSON"}));
    EXPECT_FALSE(agrees_with(*filter, {}));
    EXPECT_FALSE(agrees_with(*filter, {"image/*"}));
    // Sharing one type is not enough: a type the filter lacks breaks the agreement.
    EXPECT_FALSE(agrees_with(*filter, {"application/json", "text/plain"}));
}

TEST(ReportedAccept, reads_the_page_answer_and_nothing_else) {
    EXPECT_EQ(read_reported_accept(R"({"accept":".mirrowlore,application/json"})"),
              ".mirrowlore,application/json");
    // An empty list is still an answer, unlike the texts below, which give no value.
    EXPECT_EQ(read_reported_accept(R"({"accept":""})"), "");
    for (const char* text : {"", "null", "[]", R"({"accept":5})", R"({})", "{\"accept\":\"x\"", "'.json'"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_reported_accept(text));
    }
}

} // namespace
