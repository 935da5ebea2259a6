// The phone page's content policy: the hashes it names are those of the inline script
// and style the server actually sends, so the page runs, and nothing else inline does.

#include "remote/phone_page_policy.h"
#include "remote/remote_fixture.h"

#include <gtest/gtest.h>

#include <regex>

using namespace mirrowvale;
using namespace mirrowvale::testing;

namespace {

// Gives the text strictly between the first `open` and the first `close` after it: for
// "<style>p{}</style>" the search for the end starts at 7 and finds 10, so 3 characters, "p{}",
// come back. A missing tag gives the same empty result as an empty element.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const auto begin = text.find(open);
    if (begin == std::string::npos)
        return {};
    const auto end = text.find(close, begin + open.size());
    return end == std::string::npos ? std::string{} : text.substr(begin + open.size(), end - begin - open.size());
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The policy is compared as one whole string, so the order of directives and every space matter
// here. The script's hash comes first.
std::string expected_policy(const std::string& script_hash, const std::string& style_hash) {
    return "default-src 'none'; script-src 'sha256-" + script_hash + "'; style-src 'sha256-" + style_hash +
           "'; img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

} // namespace

// Pins the hash to fixed literals, since the served page test below builds its expectation with
// this same function. A 32-byte digest becomes 44 base64 characters ending in one "=", in the
// alphabet with "+" and "/".
TEST(PhonePagePolicy, hashes_are_base64_sha256_as_the_browser_computes_them) {
    struct Case {
        const char* name;
        std::string text;
        std::string hash;
    };
    const Case cases[] = {
        {"empty text", "", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"three letters", "abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hash = remote::sha256_base64(c.text);
        ASSERT_TRUE(hash) << hash.error().message;
        EXPECT_EQ(*hash, c.hash);
    }
}

TEST(PhonePagePolicy, policy_names_the_exact_inline_texts_and_refuses_a_page_without_them) {
    // The style stands before the script and their texts differ, so hashes put in the wrong
    // directive would show.
    auto policy = remote::phone_page_policy("<html><style></style><body><script>abc</script></body></html>");
    ASSERT_TRUE(policy) << policy.error().message;
    EXPECT_EQ(*policy, expected_policy("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=",
                                       "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="));

    struct Case {
        const char* name;
        std::string document;
    };
    // Each document lacks one complete element while the other is whole, so neither may be left
    // out of the policy.
    const Case refused[] = {
        {"no script", "<style></style>"},
        {"no style", "<script></script>"},
        {"script not closed", "<style></style><script>abc"},
        {"style not closed", "<style>p{}<script></script>"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(remote::phone_page_policy(c.document));
    }
}

TEST_F(RemoteAccess, served_page_carries_the_policy_of_its_own_script_and_style) {
    const auto status = start();
    auto client = phone(status);
    auto page = client->Get("/?key=anything");
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>Mirrowvale Remote</title>"), std::string::npos);

    // One inline script and one inline style, and no handler or style attribute in the
    // markup, which the policy would refuse to run.
    EXPECT_EQ(count_of(page->body, "<script"), 1u);
    EXPECT_EQ(count_of(page->body, "<style"), 1u);
    // Stops at the script, where an assignment to a name such as onclick would match the pattern
    // without being an attribute.
    const auto markup = page->body.substr(0, page->body.find("<script>"));
    EXPECT_FALSE(std::regex_search(markup, std::regex(R"(\son[a-z]+\s*=|\sstyle\s*=)", std::regex::icase)));

    // Hashes the body as received, line breaks and spaces included, because a single changed byte
    // gives another hash.
    auto script_hash = remote::sha256_base64(between(page->body, "<script>", "</script>"));
    auto style_hash = remote::sha256_base64(between(page->body, "<style>", "</style>"));
    ASSERT_TRUE(script_hash && style_hash);
    const auto policy = expected_policy(*script_hash, *style_hash);
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"), policy);

    // A HEAD request must bring the same policy as the GET, with no body.
    auto head = client->Head("/");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->get_header_value("Content-Security-Policy"), policy);
    EXPECT_TRUE(head->body.empty());
}
