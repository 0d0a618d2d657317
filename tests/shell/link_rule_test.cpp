/*
 * Checks, one URL at a time, which links may be handed on to be opened outside the program.
 */
#include "shell/link_rule.h"

#include <gtest/gtest.h>

namespace ky::shell {
namespace {

TEST(LinkRule, opens_web_mail_and_phone_links_only)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        { "https://example.com/path?q=1", true },
        { "http://example.com", true },
        { "HTTPS://Example.com/", true },
        { "https://example.com:8443/x", true },
        { "mailto:someone@example.com", true },
        { "tel:+4912345", true },
        { "https://user@evil.example/", false },
        { "https://good.example@evil.example/", false },
        { "https:///path", false },
        { "https:example.com", false },
        { "https://", false },
        { "http://exa mple.com", false },
        { "http://example.com/\n", false },
        { "tel:12345", false },
        { "tel:+", false },
        { "tel:+12a", false },
        { "mailto:", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ky://localhost/index.html", false },
        { "kyplugin://localhost/x/index.html", false },
        { "smb://server/share", false },
        { "example.com", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(link_allowed(c.url), c.allowed);
    }
}

}
}
