#include "platform/opener.h"

#include <gtest/gtest.h>

using namespace mirrowvale::platform;

namespace {

TEST(Opener, opens_only_web_and_mail_addresses) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/help", true},
        {"HTTP://example.com", true},
        {"mailto:help@example.com", true},
        {"tel:+1555123", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"https:", false},
        {"mailto:", false},
        {"ftp://example.com", false},
        {"--help", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto checked = check_openable_url(c.url);
        EXPECT_EQ(checked.has_value(), c.allowed);
        if (!c.allowed) {
            EXPECT_EQ(checked.error().message,
                      std::string("Mirrowvale could not open ") + c.url +
                          ": only mailto:, tel:, http: and https: addresses can be opened.");
        }
    }
    EXPECT_FALSE(open_url("file:///etc/passwd"));
}

} // namespace
