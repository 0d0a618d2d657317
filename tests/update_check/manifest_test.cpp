/*
 * Checks read_manifest, which turns the bytes of an update manifest into a Manifest or an error.
 * One test gives each key its own value and compares field by field; the other runs a table of
 * accepted and refused documents. Both pass their literals through the read helper. A refusal must
 * open with a fixed text and also say at which line reading stopped.
 */
#include "update_check/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::update_check {
namespace {

// Copies the text byte for byte, so an invalid byte such as \xff reaches the reader unchanged.
Result<Manifest> read(std::string_view text) { return read_manifest(std::vector<std::uint8_t>(text.begin(), text.end())); }

TEST(Manifest, reads_every_key_into_its_field)
{
    // No two values are alike, so a key stored in a neighbour's field fails its comparison.
    auto manifest = read(R"({"version":"v1.2.3","exeUrl":"e","exeSha256":"es","msiUrl":"m","archUrl":"a","debUrl":"d",)"
                         R"("rpmUrl":"r","msiSha256":"ms","archSha256":"as","debSha256":"ds","rpmSha256":"rs"})");
    ASSERT_TRUE(manifest) << manifest.error().message();
    EXPECT_EQ(manifest->version, "v1.2.3");
    EXPECT_EQ(manifest->exe_url, "e");
    EXPECT_EQ(manifest->exe_sha256, "es");
    EXPECT_EQ(manifest->msi_url, "m");
    EXPECT_EQ(manifest->arch_url, "a");
    EXPECT_EQ(manifest->deb_url, "d");
    EXPECT_EQ(manifest->rpm_url, "r");
    EXPECT_EQ(manifest->msi_sha256, "ms");
    EXPECT_EQ(manifest->arch_sha256, "as");
    EXPECT_EQ(manifest->deb_sha256, "ds");
    EXPECT_EQ(manifest->rpm_sha256, "rs");
}

TEST(Manifest, accepts_and_refuses_as_the_strict_reader_does)
{
    // The array form has no keys, so position decides: the "u" in sixth place lands in deb_url, as
    // debUrl is sixth in the first test's key order. Later elements may be left out, but an empty
    // array is refused, and so is one of twelve.
    struct Case {
        char const* name;
        std::string text;
        std::string expected; // "=" and the debUrl read, or the start of the error text
    } const cases[] = {
        { "only the version", R"({"version":"1.0.1"})", "=" },
        { "unknown keys of any type are skipped", R"({"version":"1.0.1","notes":[1,{"a":null}],"size":3,"debUrl":"u"})", "=u" },
        { "white space after the object", "{\"version\":\"1\"} \t\r\n", "=" },
        { "array form in field order", R"(["1.0.1","","","","","u"])", "=u" },
        { "missing version", R"({"debUrl":"u"})", "update manifest: missing field `version`" },
        { "null version", R"({"version":null})", "update manifest: invalid type: null, expected a string" },
        { "number as a package address", R"({"version":"1","debUrl":5})", "update manifest: invalid type: integer `5`, expected a string" },
        { "null as a package address", R"({"version":"1","exeUrl":null})", "update manifest: invalid type: null, expected a string" },
        { "a key twice", R"({"version":"1","debUrl":"a","debUrl":"b"})", "update manifest: duplicate field `debUrl`" },
        { "text after the object", R"({"version":"1"}x)", "update manifest: " },
        { "two objects", R"({"version":"1"}{"version":"2"})", "update manifest: " },
        { "array of twelve", R"(["1","","","","","","","","","","",""])", "update manifest: invalid length 12, expected struct Manifest with 11 elements" },
        { "empty array", "[]", "update manifest: invalid length 0, expected struct Manifest with 11 elements" },
        { "not an object", R"("1.0.1")", "update manifest: invalid type: string \"1.0.1\", expected struct Manifest" },
        { "empty", "", "update manifest: " },
        { "malformed UTF-8", "{\"version\":\"1\xff\"}", "update manifest: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto manifest = read(c.text);
        // For "=" alone substr(1) is empty, so a manifest without debUrl must still read and leave
        // that field empty. ASSERT_TRUE leaves the test on failure, so the next line never
        // dereferences a manifest that was not read.
        if (c.expected.starts_with("=")) {
            ASSERT_TRUE(manifest) << manifest.error().message();
            EXPECT_EQ(manifest->deb_url, c.expected.substr(1));
        } else {
            ASSERT_FALSE(manifest);
            EXPECT_TRUE(manifest.error().message().starts_with(c.expected)) << manifest.error().message();
            // The reader's text names where it stopped.
            EXPECT_NE(manifest.error().message().find(" at line "), std::string::npos) << manifest.error().message();
        }
    }
}

}
}
