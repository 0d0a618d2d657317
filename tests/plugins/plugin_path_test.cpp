/*
 * Checks how a raw request path is split into a plugin id and a file name within that plugin's
 * folder, and which spellings count as an id. The paths keep their percent escapes, as a request
 * would carry them. No file is opened here, so PluginFile means that the name may be looked up,
 * not that it exists.
 */
#include "plugins/host/plugin_path.h"

#include <gtest/gtest.h>
#include <string>

namespace ky::plugins {
namespace {

using Kind = PluginPath::Kind;

// Escapes are decoded before the path is split and judged: "/clock-2%2Fsub%2Fapp.js" names
// sub/app.js, and "%2e%2e%2f" is a step up like "../". An incomplete escape such as "%4" or "%zz"
// stays as it is written, and malformed UTF-8 becomes U+FFFD.
TEST(PluginPath, reads_raw_request_paths)
{
    // The candidate is the first segment, filled in even when the path is refused. Extra slashes
    // before it are skipped, but one right after it is refused, since the rest would be absolute.
    // Only a segment that is exactly ".." is refused, so "..." and "..a" pass, while
    // "sub/../index.html" does not, though it would end inside the folder.
    struct Case {
        std::string path;
        Kind kind;
        std::string candidate_id;
        std::string relative;
    } const cases[] = {
        { "/_sdk/ky.js", Kind::InterfaceScript, "_sdk", "" },
        { "//_sdk/ky.js", Kind::InterfaceScript, "_sdk", "" },
        { "/%5Fsdk/ky.js", Kind::InterfaceScript, "_sdk", "" },
        { "/_sdk%2Fky.js", Kind::InterfaceScript, "_sdk", "" },
        { "/_sdk/KY.js", Kind::Refused, "_sdk", "" },
        { "/_sdk/ky.js/", Kind::Refused, "_sdk", "" },
        { "/clock-2/index.html", Kind::PluginFile, "clock-2", "index.html" },
        { "/clock-2/sub/app.js", Kind::PluginFile, "clock-2", "sub/app.js" },
        { "/clock-2%2Fsub%2Fapp.js", Kind::PluginFile, "clock-2", "sub/app.js" },
        { "/clock-2/./app.js", Kind::PluginFile, "clock-2", "./app.js" },
        { "/clock-2/My%20Icon.png", Kind::PluginFile, "clock-2", "My Icon.png" },
        { "/clock-2/100%.css", Kind::PluginFile, "clock-2", "100%.css" },
        { "/clock-2/100%4", Kind::PluginFile, "clock-2", "100%4" },
        { "/clock-2/a%zz.css", Kind::PluginFile, "clock-2", "a%zz.css" },
        { "/clock-2/...", Kind::PluginFile, "clock-2", "..." },
        { "/clock-2/..a/b", Kind::PluginFile, "clock-2", "..a/b" },
        { "/clock-2/%C3%A9.png", Kind::PluginFile, "clock-2", "\xC3\xA9.png" },
        { "/clock-2/%FF.png", Kind::PluginFile, "clock-2", "\xEF\xBF\xBD.png" },
        { "/clock-2/%E2%82.png", Kind::PluginFile, "clock-2", "\xEF\xBF\xBD\xEF\xBF\xBD.png" },
        { "/clock-2/%ED%A0%80.png", Kind::PluginFile, "clock-2", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.png" },
        { "/clock-2/C:/Windows/win.ini", Kind::PluginFile, "clock-2", "C:/Windows/win.ini" },
        // Everything that would leave the folder, or that names no file.
        { "/clock-2/../other/index.html", Kind::Refused, "clock-2", "" },
        { "/clock-2/%2E%2E/other/index.html", Kind::Refused, "clock-2", "" },
        { "/clock-2/%2e%2e%2fother%2findex.html", Kind::Refused, "clock-2", "" },
        { "/clock-2/.%2e/other/index.html", Kind::Refused, "clock-2", "" },
        { "/clock-2/sub/../index.html", Kind::Refused, "clock-2", "" },
        { "/clock-2/sub/../", Kind::Refused, "clock-2", "" },
        { "/clock-2/sub/..", Kind::Refused, "clock-2", "" },
        { "/clock-2/..", Kind::Refused, "clock-2", "" },
        { "/clock-2//etc/hostname", Kind::Refused, "clock-2", "" },
        { "/clock-2/%2Fetc/hostname", Kind::Refused, "clock-2", "" },
        { "/clock-2/index.html%00.png", Kind::Refused, "clock-2", "" },
        { "/clock-2/", Kind::Refused, "clock-2", "" },
        { "/clock-2", Kind::Refused, "clock-2", "" },
        { "/", Kind::Refused, "", "" },
        { "", Kind::Refused, "", "" },
        { "/Clock/index.html", Kind::Refused, "Clock", "" },
        { "/" + std::string(41, 'a') + "/index.html", Kind::Refused, std::string(41, 'a'), "" },
        { "/" + std::string(40, 'a') + "/index.html", Kind::PluginFile, std::string(40, 'a'), "index.html" },
        { "/clock_2/index.html", Kind::Refused, "clock_2", "" },
        { "/%2e%2e/etc/hostname", Kind::Refused, "..", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        PluginPath resolved = resolve_plugin_path(c.path);
        EXPECT_EQ(resolved.kind, c.kind);
        EXPECT_EQ(resolved.candidate_id, c.candidate_id);
        EXPECT_EQ(resolved.relative, c.relative);
        // The id is filled only for a plugin's file. "Clock" and "_sdk" remain candidates, so a
        // nonempty id has already passed the check.
        if (c.kind == Kind::PluginFile)
            EXPECT_EQ(resolved.id, c.candidate_id);
        else
            EXPECT_EQ(resolved.id, "");
    }
}

TEST(PluginPath, knows_a_plugin_id)
{
    // An id has 1 to 40 characters; capitals, dots, slashes, blanks and underscores are refused.
    // The underscore keeps "_sdk", the segment of the interface script, from ever being a plugin's
    // id.
    struct Case {
        std::string text;
        bool id;
    } const cases[] = {
        { "clock-2", true },
        { "a", true },
        { std::string(40, 'z'), true },
        { "", false },
        { std::string(41, 'z'), false },
        { "Clock", false },
        { "clock.2", false },
        { "clock/2", false },
        { "clock 2", false },
        { "_sdk", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_plugin_id(c.text), c.id);
    }
}

}
}
