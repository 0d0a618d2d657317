/*
 * Checks the whole answer to a plugin page's request: the path is resolved, the lookup turns the
 * id into a folder, and the file comes back with its status, type, body and headers. The fixture
 * makes real folders and links on disk, while m_folders stands for the loaded plugins, so a test
 * can change what is loaded between two requests. A refused path and a missing file get the same
 * empty 404, which still carries the policy.
 */
#include "plugins/host/plugin_scheme.h"

#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ky::plugins {
namespace {

namespace fs = std::filesystem;

// The policy when the first segment is no plugin id: beside 'self' it names only the interface
// script. Policies are compared as exact text, so the run of blanks after data:; is part of what
// is expected.
std::string const SCRIPT_ONLY_POLICY = "default-src 'none'; script-src 'self' kyplugin://localhost/_sdk/ky.js; "
                                       "style-src 'self' kyplugin://localhost/_sdk/ky.js 'unsafe-inline'; "
                                       "img-src 'self' kyplugin://localhost/_sdk/ky.js data:;          "
                                       "font-src 'self' kyplugin://localhost/_sdk/ky.js data:; connect-src 'none'; frame-src 'none'; "
                                       "base-uri 'none'; form-action 'none'";

// The same policy with the plugin's folder added for scripts, styles, images and fonts. The final
// slash matters: in a content security policy it makes the source cover what lies below the
// folder, so clock-2-evil is not included.
std::string const CLOCK_POLICY = "default-src 'none'; "
                                 "script-src 'self' kyplugin://localhost/_sdk/ky.js kyplugin://localhost/clock-2/; "
                                 "style-src 'self' kyplugin://localhost/_sdk/ky.js kyplugin://localhost/clock-2/ 'unsafe-inline'; "
                                 "img-src 'self' kyplugin://localhost/_sdk/ky.js kyplugin://localhost/clock-2/ data:;          "
                                 "font-src 'self' kyplugin://localhost/_sdk/ky.js kyplugin://localhost/clock-2/ data:; "
                                 "connect-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

// Turns the bytes of a body into text, so that a failed comparison prints something readable.
std::string text_of(std::vector<std::uint8_t> const& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Two loaded plugins, clock-2 and other, and a folder beside them that is no
// plugin of its own.
class PluginSchemeTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::path clock = m_root / "clock-2";
        fs::create_directories(clock / "sub");
        fs::create_directories(clock / "img");
        fs::create_directories(m_root / "other");
        // This name begins with a loaded plugin's id, so a comparison of paths by prefix alone
        // would mix the two up.
        fs::create_directories(m_root / "clock-2-evil");
        test::write_file(clock / "index.html", "<p>clock</p>");
        test::write_file(clock / "sub" / "app.js", "run()");
        test::write_file(clock / "My Icon.png", "png");
        // Types go by the exact lower-case extension: "Icon.PNG" is served as
        // application/octet-stream, and so is ".png", whose name is all there is before any
        // extension.
        test::write_file(clock / "Icon.PNG", "PNG");
        test::write_file(clock / ".png", "dot");
        test::write_file(clock / "100%.css", "css");
        test::write_file(clock / "font.woff2", "woff2");
        test::write_file(clock / "data.json", "{}");
        test::write_file(clock / "photo.jpeg", "jpeg");
        test::write_file(clock / "photo.jpg", "jpg");
        test::write_file(clock / "pic.webp", "webp");
        test::write_file(clock / "pic.svg", "svg");
        test::write_file(clock / "notes", "notes");
        test::write_file(m_root / "other" / "index.html", "<p>other</p>");
        test::write_file(m_root / "clock-2-evil" / "index.html", "<p>evil</p>");
        // Both links lie inside the plugin's folder but lead out of it. The second one's target
        // exists in the fixture, so its 404 comes from leaving the folder and not from a missing
        // file.
        fs::create_symlink("/etc/hostname", clock / "hostname");
        fs::create_symlink("../other/index.html", clock / "other.html");
        // clock-2-evil is on disk but not in this map, so its index.html must not be served.
        m_folders = { { "clock-2", clock }, { "other", m_root / "other" } };
    }

    shell::SchemeResponse serve(std::string_view path) const
    {
        // The map is searched when the lookup is called, so a change to m_folders counts from the
        // next request on. The return type is spelled out because the two returns have different
        // types.
        return serve_plugin_file(path, [this](std::string_view id) -> std::optional<fs::path> {
            auto found = m_folders.find(std::string(id));
            if (found == m_folders.end())
                return std::nullopt;
            return found->second;
        });
    }

    test::TempDir m_root;
    std::map<std::string, fs::path> m_folders;
};

TEST_F(PluginSchemeTest, answers_each_path_with_its_status_type_and_body)
{
    // The expected body is the script itself, so the answer must match it byte for byte.
    std::string script(interface_script());
    // A 404 has the type text/plain and no body, whatever its cause: a path refused by the
    // resolver, an id without a folder, a directory such as img, or a link that leads out.
    // "/clock-2/C:/Windows/win.ini" is let through by the resolver and fails only because there is
    // no such file.
    struct Case {
        char const* path;
        int status;
        char const* content_type;
        std::string body;
    } const cases[] = {
        { "/_sdk/ky.js", 200, "text/javascript; charset=utf-8", script },
        { "//_sdk/ky.js", 200, "text/javascript; charset=utf-8", script },
        { "/%5Fsdk/ky.js", 200, "text/javascript; charset=utf-8", script },
        { "/_sdk/KY.js", 404, "text/plain", "" },
        { "/_sdk/ky.js/", 404, "text/plain", "" },
        { "/clock-2/index.html", 200, "text/html; charset=utf-8", "<p>clock</p>" },
        { "/clock-2/sub/app.js", 200, "text/javascript; charset=utf-8", "run()" },
        { "/clock-2/My%20Icon.png", 200, "image/png", "png" },
        { "/clock-2/Icon.PNG", 200, "application/octet-stream", "PNG" },
        { "/clock-2/.png", 200, "application/octet-stream", "dot" },
        { "/clock-2/notes", 200, "application/octet-stream", "notes" },
        { "/clock-2/100%.css", 200, "text/css; charset=utf-8", "css" },
        { "/clock-2/font.woff2", 200, "font/woff2", "woff2" },
        { "/clock-2/data.json", 200, "application/json", "{}" },
        { "/clock-2/photo.jpeg", 200, "image/jpeg", "jpeg" },
        { "/clock-2/photo.jpg", 200, "image/jpeg", "jpg" },
        { "/clock-2/pic.webp", 200, "image/webp", "webp" },
        { "/clock-2/pic.svg", 200, "image/svg+xml", "svg" },
        { "/other/index.html", 200, "text/html; charset=utf-8", "<p>other</p>" },
        { "/clock-2", 404, "text/plain", "" },
        { "/clock-2/", 404, "text/plain", "" },
        { "/clock-2/img", 404, "text/plain", "" },
        { "/clock-2/none.js", 404, "text/plain", "" },
        { "/clock-2/../other/index.html", 404, "text/plain", "" },
        { "/clock-2/%2E%2E/other/index.html", 404, "text/plain", "" },
        { "/clock-2/sub/../index.html", 404, "text/plain", "" },
        { "/clock-2/C:/Windows/win.ini", 404, "text/plain", "" },
        { "/clock-2//etc/hostname", 404, "text/plain", "" },
        { "/clock-2/%2Fetc%2Fhostname", 404, "text/plain", "" },
        { "/clock-2/index.html%00.png", 404, "text/plain", "" },
        { "/clock-2/hostname", 404, "text/plain", "" },
        { "/clock-2/other.html", 404, "text/plain", "" },
        { "/clock-2-evil/index.html", 404, "text/plain", "" },
        { "/Clock-2/index.html", 404, "text/plain", "" },
        { "/missing/index.html", 404, "text/plain", "" },
        { "/", 404, "text/plain", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto response = serve(c.path);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.content_type, c.content_type);
        EXPECT_EQ(text_of(response.body), c.body);
    }
}

// The policy follows the first segment and not the outcome: "/clock-2/none.js" is a 404 and still
// has the policy of clock-2, and "/clock-2/../other/index.html" gets that of clock-2, not of
// other.
TEST_F(PluginSchemeTest, every_answer_carries_the_policy_and_nosniff_in_order)
{
    struct Case {
        std::string path;
        std::string policy;
    } const cases[] = {
        { "/_sdk/ky.js", SCRIPT_ONLY_POLICY },
        { "/clock-2/index.html", CLOCK_POLICY },
        { "/clock-2", CLOCK_POLICY },
        { "/clock-2/../other/index.html", CLOCK_POLICY },
        { "/clock-2/none.js", CLOCK_POLICY },
        { "/Clock-2/index.html", SCRIPT_ONLY_POLICY },
        { "/" + std::string(41, 'a') + "/index.html", SCRIPT_ONLY_POLICY },
        { "/", SCRIPT_ONLY_POLICY },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto response = serve(c.path);
        // Whole lists are compared, so the order counts and an extra header would fail. With
        // nosniff a browser does not run a file as a script when its type is not a script's.
        std::vector<std::pair<std::string, std::string>> expected { { "Content-Security-Policy", c.policy }, { "X-Content-Type-Options", "nosniff" } };
        EXPECT_EQ(response.headers, expected);
        // The answer made without a lookup must have the same headers as the served one, even
        // where that one is a 200.
        EXPECT_EQ(not_found_response(c.path).headers, expected);
    }
}

TEST_F(PluginSchemeTest, the_not_found_answer_is_the_hosts_own)
{
    auto response = not_found_response("/clock-2/x.js");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.content_type, "text/plain");
    EXPECT_TRUE(response.body.empty());
}

TEST_F(PluginSchemeTest, files_come_from_the_folder_the_lookup_names_at_the_time)
{
    fs::path developer = m_root / "dev-clock";
    fs::create_directories(developer);
    test::write_file(developer / "index.html", "<p>developer copy</p>");
    // The first folder is still on disk with its own index.html, so the new body shows that the
    // lookup was asked again and no earlier folder was kept.
    m_folders["clock-2"] = developer;
    EXPECT_EQ(text_of(serve("/clock-2/index.html").body), "<p>developer copy</p>");
    // Only the entry goes, the files stay, so the 404 below comes from the lookup alone.
    m_folders.erase("clock-2");
    EXPECT_EQ(serve("/clock-2/index.html").status, 404);
    EXPECT_EQ(serve("/_sdk/ky.js").status, 200) << "the interface script needs no plugin host";
}

TEST_F(PluginSchemeTest, a_plugin_without_a_lookup_is_not_found)
{
    // An empty lookup can name no folder, so a plugin's file is not found, while the interface
    // script is answered without one.
    EXPECT_EQ(serve_plugin_file("/clock-2/index.html", FolderLookup {}).status, 404);
    EXPECT_EQ(serve_plugin_file("/_sdk/ky.js", FolderLookup {}).status, 200);
}

TEST(PluginInterfaceScript, ends_every_line_with_cr_lf)
{
    std::string_view script = interface_script();
    // Without these two checks the loop would pass on an empty script or on one with no line
    // break, having tested nothing.
    ASSERT_FALSE(script.empty());
    ASSERT_NE(script.find("\r\n"), std::string_view::npos);
    // Each half of the pair is checked from its own side: a line feed needs a carriage return
    // before it, and a carriage return a line feed after it. The position is tested first in both
    // conditions, so nothing outside the script is read at either end.
    for (std::size_t at = 0; at < script.size(); ++at) {
        if (script[at] == '\n')
            ASSERT_TRUE(at > 0 && script[at - 1] == '\r') << "a bare line feed at byte " << at;
        if (script[at] == '\r')
            ASSERT_TRUE(at + 1 < script.size() && script[at + 1] == '\n') << "a bare carriage return at byte " << at;
    }
}

}
}
