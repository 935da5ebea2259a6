/*
 * Checks which addresses count as downloads of the page, and the exact JavaScript text that tells
 * the page of a download's start, its end or a website that could not be opened.
 */
#include "shell/page_scripts.h"

#include <gtest/gtest.h>

using namespace mirrowvale;
using namespace mirrowvale::shell;

namespace {

TEST(PageDownload, only_the_pages_own_addresses_are_downloads) {
    struct Case {
        const char* address;
        bool download;
    };
    // The blob on localhost.example.com begins with the page's own origin, so a bare prefix test
    // without the slash after localhost would wrongly accept it.
    const Case cases[] = {
        {"blob:mirrowvale://localhost/6398b083-f463-44b2-82df-2e53bb956fb8", true},
        {"data:application/json;base64,e30=", true},
        {"blob:https://example.com/6398b083", false},
        {"blob:mirrowvale://localhost.example.com/1", false},
        {"https://example.com/Ava.mirrowvale", false},
        {"file:///etc/passwd", false},
        {"mirrowvale://localhost/index.html", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_page_download(c.address), c.download);
    }
}

// Addresses, paths and reasons reach the page as JSON strings only: quotes, line breaks
// and script end tags stay inside them.
TEST(PageScripts, every_text_travels_as_a_json_string) {
    const std::string address = "blob:mirrowvale://localhost/a\");alert(1);//";
    EXPECT_EQ(download_started_script(address),
              "window.__mirrowvaleReceive && window.__mirrowvaleReceive.downloadStarted("
              "\"blob:mirrowvale://localhost/a\\\");alert(1);//\");");
    // The result is JSON inside a JSON string and so is escaped twice: a quote in the path becomes
    // \" in the object, and then \\\" in the script. In the failure below, a line break becomes \n
    // and then \\n in the same way.
    EXPECT_EQ(download_ended_script("blob:x", std::filesystem::path("/home/u/Downloads/A \"b\".json")),
              "window.__mirrowvaleReceive && window.__mirrowvaleReceive.downloadEnded(\"blob:x\","
              "\"{\\\"path\\\":\\\"/home/u/Downloads/A \\\\\\\"b\\\\\\\".json\\\"}\");");
    EXPECT_EQ(download_ended_script("blob:x", Result<std::filesystem::path>(Error{"</script>\nno room"})),
              "window.__mirrowvaleReceive && window.__mirrowvaleReceive.downloadEnded(\"blob:x\","
              "\"{\\\"error\\\":\\\"</script>\\\\nno room\\\"}\");");
    EXPECT_EQ(
        could_not_open_script("https://example.com/a'b\""),
        "alert(\"Mirrowvale could not open the website automatically.\\n\\nhttps://example.com/a'b\\\"\");");
}

} // namespace
