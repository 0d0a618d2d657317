/*
 * Checks how embedded files are found and served. Pages go through resolve_asset, which forgives
 * much in a path and falls back to the main page, while the core uses find_asset, which reports a
 * missing file as null; both run against the same small store so their answers can be compared.
 * Percent-decoding and the policy header are tested on their own. The last test leaves the made-up
 * store and looks at files that the build itself embedded.
 */
#include "shell/assets.h"
#include "shell/gtk/testing/test_control.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace ky::shell {
namespace {

// Path lookup does not depend on content, so the assets share this one byte.
constexpr std::array<std::uint8_t, 1> BYTE { 'x' };

// Keys start with a slash and hold raw UTF-8, not percent escapes. The settings page and the docs
// index are there for the cases that append ".html" or look for a folder's index.
const std::array<Asset, 5> ASSETS { {
    { "/index.html", BYTE, "text/html; charset=utf-8" },
    { "/settings.html", BYTE, "text/html; charset=utf-8" },
    { "/docs/index.html", BYTE, "text/html; charset=utf-8" },
    { "/src/js/core.js", BYTE, "text/javascript; charset=utf-8" },
    { "/assets/\xEC\x88\x98\xED\x98\xB8\xEC\x84\xB1.png", BYTE, "image/png" },
} };
const AssetStore STORE { ASSETS, {} };

TEST(Assets, resolves_paths_as_the_pages_address_them)
{
    struct Case {
        const char* name;
        const char* request;
        const char* expected;
    };
    // "/settings" has no entry of its own and ends at "/settings.html"; "/docs" ends at
    // "/docs/index.html". A path with no match at all gives the main page, so a caller that gets
    // an asset back cannot take it as proof that the requested file exists.
    const Case cases[] = {
        { "exact", "/src/js/core.js", "/src/js/core.js" },
        { "query is not part of the key", "/src/js/core.js?v=2076a", "/src/js/core.js" },
        { "fragment is not part of the key", "/settings.html#top", "/settings.html" },
        { "percent-encoded Korean name", "/assets/%EC%88%98%ED%98%B8%EC%84%B1.png", "/assets/\xEC\x88\x98\xED\x98\xB8\xEC\x84\xB1.png" },
        { "html appended", "/settings", "/settings.html" },
        { "folder index", "/docs", "/docs/index.html" },
        { "folder index with slash", "/docs/", "/docs/index.html" },
        { "root", "/", "/index.html" },
        { "empty path", "", "/index.html" },
        { "missing file falls back to the main page", "/i18n/skills/tr.json", "/index.html" },
        { "no leading slash", "src/js/core.js", "/src/js/core.js" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Asset* asset = resolve_asset(STORE, c.request);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->path, c.expected);
    }
}

TEST(Assets, the_core_finds_only_exact_paths)
{
    struct Case {
        const char* name;
        const char* path;
        const char* expected; // null: not found
    };
    // Several of these requests succeed in the test above. Here a missing leading slash is
    // supplied and nothing else is mended, so the core can tell a missing language file from a
    // page.
    const Case cases[] = {
        { "without the leading slash", "src/js/core.js", "/src/js/core.js" },
        { "with the leading slash", "/src/js/core.js", "/src/js/core.js" },
        { "Korean key as stored", "assets/\xEC\x88\x98\xED\x98\xB8\xEC\x84\xB1.png", "/assets/\xEC\x88\x98\xED\x98\xB8\xEC\x84\xB1.png" },
        { "a missing language file is missing, not the page", "i18n/skills/tr.json", nullptr },
        { "no .html appended", "settings", nullptr },
        { "no folder index", "docs", nullptr },
        { "no query stripped", "src/js/core.js?v=2076a", nullptr },
        { "no percent-decoding", "assets/%EC%88%98%ED%98%B8%EC%84%B1.png", nullptr },
        { "empty", "", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Asset* asset = find_asset(STORE, c.path);
        // A null expectation is dealt with first, since it cannot be compared with the asset's
        // path below.
        if (!c.expected) {
            EXPECT_EQ(asset, nullptr);
            continue;
        }
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->path, c.expected);
    }
}

TEST(Assets, a_store_without_a_main_page_answers_nothing_for_a_missing_path)
{
    const std::array<Asset, 1> only { { { "/a.js", BYTE, "text/javascript" } } };
    // The fallback is itself a lookup of "/index.html", so without that entry a missing path gives
    // null. An empty store gives null even for the main page.
    EXPECT_EQ(resolve_asset(AssetStore { only, {} }, "/b.js"), nullptr);
    EXPECT_EQ(resolve_asset(AssetStore {}, "/index.html"), nullptr);
}

TEST(Assets, percent_decoding_keeps_broken_escapes)
{
    // Hex digits count in either case, so %2f and %2F both give a slash.
    EXPECT_EQ(percent_decode("%41%2f%2F"), "A//");
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    // A broken escape is kept as text and decoding goes on after it: "%zz" stays, then "%41"
    // becomes "A".
    EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
    // The expected string is built by length because a plain "\0" literal would convert to an
    // empty string.
    EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
    EXPECT_EQ(percent_decode("%-1%+1% 1"), "%-1%+1% 1"); // a sign or a space is no hex digit
}

TEST(Assets, policy_header_adds_script_hashes_to_script_src_only)
{
    const ContentSecurityPolicy policy {
        { "default-src", "'self'" },
        { "script-src", "'self' 'unsafe-hashes'" },
        { "style-src", "'self' 'unsafe-inline'" },
    };
    const std::array<std::string_view, 2> hashes { "'sha256-one'", "'sha256-two'" };
    // Directives keep the order of the policy, and the hashes follow the sources that script-src
    // already has.
    EXPECT_EQ(content_security_policy_header(policy, hashes), "default-src 'self'; script-src 'self' 'unsafe-hashes' 'sha256-one' 'sha256-two'; style-src 'self' 'unsafe-inline'");
    // Hashes alone do not create a script-src directive: an empty policy stays an empty header.
    EXPECT_EQ(content_security_policy_header({}, hashes), "");
}

// The build embeds the test pages: paths, content types and script hashes.
TEST(Assets, the_build_embeds_files_with_types_and_script_hashes)
{
    const AssetStore& store = testing::test_page_assets();
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        { "/index.html", "text/html; charset=utf-8" },
        { "/app.js", "text/javascript; charset=utf-8" },
        { "/style.css", "text/css; charset=utf-8" },
        { "/plugin/attack/frame.js", "text/javascript; charset=utf-8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Asset* asset = resolve_asset(store, c.path);
        ASSERT_NE(asset, nullptr);
        // resolve_asset answers a missing file with the main page, so the null check alone would
        // pass for a file that was never embedded. Comparing the path catches that.
        EXPECT_EQ(asset->path, c.path);
        EXPECT_EQ(asset->content_type, c.type);
        EXPECT_FALSE(asset->bytes.empty());
    }
    // hash-fixture.js has CRLF line ends; its hash is that of the text with LF ends
    // (computed apart with sha256 and base64).
    bool found = false;
    for (auto hash : store.script_hashes) {
        // 53 is two quote marks, the 7 characters of "sha256-" and 44 of base64, the length that a
        // 32-byte digest takes with padding.
        EXPECT_EQ(hash.size(), 53u) << hash;
        found = found || hash == "'sha256-eQEXmb7bjQhXMryM7+0JTEaRhSaFYi3VQdR2GwKDpK0='";
    }
    EXPECT_TRUE(found);
    const Asset* fixture = resolve_asset(store, "/hash-fixture.js");
    ASSERT_NE(fixture, nullptr);
    // The served bytes keep their CRLF ends; the conversion to LF applies only to the text that is
    // hashed.
    EXPECT_EQ(std::string(fixture->bytes.begin(), fixture->bytes.end()), "function fixture() {\r\n  return 1;\r\n}\r\n");
}

}
}
