/*
 * Pins the values the application is set up with: the main window, the identity and start-up
 * scripts, the policy its pages run under, and the origin they may load icons from. Most tests
 * compare a result with literal text, so a changed default fails here first. The last two tests
 * read the embedded assets instead: one follows the hashes of the listed inline handlers into the
 * policy's script-src, the other looks for handlers in the embedded pages and scripts that are not
 * on the list. Together they tie markup, list and policy to each other.
 */
#include "app/app_config.h"
#include "shell/embedded_assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

namespace ky::app_config {
namespace {

TEST(AppConfig, main_window_is_the_frameless_transparent_meter_on_top)
{
    auto spec = main_window_spec();
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(spec.url, "ky://localhost/index.html");
    EXPECT_EQ(spec.title, "Solvey");
    EXPECT_EQ(spec.size, (shell::Size { 400, 300 }));
    // An unset field is nullopt, not a zero value: a position of (0, 0) would be a real position
    // and fail this comparison.
    EXPECT_EQ(spec.position, std::nullopt);
    EXPECT_EQ(spec.min_size, std::nullopt);
    EXPECT_EQ(spec.decorations, shell::Decorations::Frameless);
    EXPECT_TRUE(spec.transparent);
    EXPECT_EQ(spec.background, std::nullopt);
    EXPECT_EQ(spec.stacking, shell::Stacking::OnTop);
    EXPECT_EQ(spec.taskbar, shell::Taskbar::Shown);
    EXPECT_EQ(spec.focus_on_show, shell::FocusOnShow::Take);
    EXPECT_EQ(spec.visibility, shell::Visibility::Shown);
    EXPECT_EQ(spec.resizing, shell::Resizing::Resizable);
    // The start-up script is the shell's, for every window, not this window's own.
    EXPECT_TRUE(spec.startup_script.empty());
}

TEST(AppConfig, identity_and_start_up_script)
{
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(IDENTIFIER, "com.solvey.dpsmeter");
    // Maps by window label, empty: no window loads hidden or is kept for reuse.
    EXPECT_STREQ(STARTUP_SCRIPT, "window.__KY_WINDOW_STARTUP__ = {loadsHidden:{},reusesSettings:{}};");
}

TEST(AppConfig, generated_configuration_carries_identity_window_policy_and_grant)
{
    auto config = generate_context();
    EXPECT_EQ(config.identity.product_name, "Solvey");
    EXPECT_EQ(config.identity.main_executable_name, "solvey-dps");
    EXPECT_EQ(config.identity.identifier, "com.solvey.dpsmeter");
    // One version everywhere: identity, package and the HTTP client's user agent.
    EXPECT_EQ(config.identity.version, "1.0.0");
    EXPECT_EQ(config.package.version, config.identity.version);
    EXPECT_EQ(std::string(KY_VERSION), config.identity.version);
    EXPECT_EQ(config.package.name, "Solvey");
    EXPECT_EQ(config.package.description, "Kyrdane DPS Meter - AION 2 real-time DPS overlay");
    EXPECT_EQ(config.package.package_name, "kyrdane-dps-meter");
    // Only the presence of an author is checked, so the names can change without touching the
    // test.
    EXPECT_FALSE(config.package.authors.empty());
    EXPECT_EQ(config.main_window.label, "main");
    EXPECT_EQ(config.autoplay, MediaAutoplay::AllowedWithoutGesture);
    // Shows only that the configuration carries the policy the function builds when called without
    // arguments; the wording of the directives is checked in the next test.
    EXPECT_EQ(config.security, content_security_policy());
    // Adding or removing a granted key means changing this number too. Which keys they are is not
    // looked at here.
    EXPECT_EQ(config.capability.keys.size(), 95u);
}

TEST(AppConfig, policy_directives_in_order_with_handler_hashes_and_the_icon_host)
{
    // Each token goes into script-src as given and in this order, so its single quotes must
    // already be part of it.
    const std::string_view hashes[] = { "'sha256-A'", "'sha256-B'" };
    struct Case {
        const char* name;
        const char* cdn;
        const char* expected;
    };
    // The icon host is added to connect-src and img-src only, and an empty one leaves no trailing
    // space behind. The other directives are the same in both cases, and all of them stand in
    // alphabetical order.
    const Case cases[] = {
        { "with an icon host", "https://icons.example",
            "base-uri 'none'; connect-src 'self' ipc: http://ipc.localhost https://icons.example; default-src 'self'; font-src 'self' data:; "
            "form-action 'none'; frame-src http://kyplugin.localhost kyplugin://localhost; img-src 'self' data: blob: https://icons.example; "
            "object-src 'none'; script-src 'self' 'unsafe-hashes' 'sha256-A' 'sha256-B' 'sha256-S'; style-src 'self' 'unsafe-inline'" },
        { "without one", "",
            "base-uri 'none'; connect-src 'self' ipc: http://ipc.localhost; default-src 'self'; font-src 'self' data:; "
            "form-action 'none'; frame-src http://kyplugin.localhost kyplugin://localhost; img-src 'self' data: blob:; "
            "object-src 'none'; script-src 'self' 'unsafe-hashes' 'sha256-A' 'sha256-B' 'sha256-S'; style-src 'self' 'unsafe-inline'" },
    };
    // The header function adds this one itself: 'sha256-S' comes after the policy's own A and B in
    // script-src.
    const std::string_view scripts[] = { "'sha256-S'" };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shell::content_security_policy_header(content_security_policy(hashes, c.cdn), scripts), c.expected);
    }
}

TEST(AppConfig, icon_host_origin_reaches_the_pages_only_when_it_is_an_origin)
{
    struct Case {
        const char* name;
        const char* origin;
        const char* script;
    };
    // An accepted origin is a scheme, a host and at most a numeric port, with nothing after them.
    // For anything else the script still defines the variable, as an empty string. The quote case
    // matters because the origin is written between single quotes in the script: put in as it is,
    // it would close the string and the rest would run as code.
    const Case cases[] = {
        { "an https host", "https://icons.example", "window.__KY_ASSET_ORIGIN__ = 'https://icons.example';" },
        { "a loopback server with a port", "http://127.0.0.1:8123", "window.__KY_ASSET_ORIGIN__ = 'http://127.0.0.1:8123';" },
        { "none", "", "window.__KY_ASSET_ORIGIN__ = '';" },
        { "a path", "https://icons.example/x", "window.__KY_ASSET_ORIGIN__ = '';" },
        { "a quote that would end the string", "https://a';alert(1);//", "window.__KY_ASSET_ORIGIN__ = '';" },
        { "another scheme", "javascript://x", "window.__KY_ASSET_ORIGIN__ = '';" },
        { "an empty host", "https://", "window.__KY_ASSET_ORIGIN__ = '';" },
        { "an empty port", "https://host:", "window.__KY_ASSET_ORIGIN__ = '';" },
        { "a port that is no number", "https://host:8x", "window.__KY_ASSET_ORIGIN__ = '';" },
        { "user info", "https://user@host", "window.__KY_ASSET_ORIGIN__ = '';" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(asset_origin_script(c.origin), c.script);
    }
    // The built origin is one the pages accept, or none.
    EXPECT_TRUE(asset_cdn_origin().empty() || is_asset_origin(asset_cdn_origin()));
}

TEST(AppConfig, the_build_hashes_the_four_listed_handlers)
{
    const auto& store = shell::embedded_assets();
    // Both sizes are asserted, since a position found in one list is used below to read the other.
    ASSERT_EQ(store.handler_texts.size(), 4u);
    ASSERT_EQ(store.handler_hashes.size(), 4u);
    // A known digest: SHA-256 of "this.style.display='none'" in base64.
    auto hidden = std::find(store.handler_texts.begin(), store.handler_texts.end(), "this.style.display='none'");
    ASSERT_NE(hidden, store.handler_texts.end());
    // The lists run in parallel: the hash of a text stands at the same position as the text.
    EXPECT_EQ(store.handler_hashes[static_cast<std::size_t>(hidden - store.handler_texts.begin())], "'sha256-pwQduWxX3Cm7lLbQmAos7n73RLP4QrsCDFejmsBdZ78='");
    for (auto hash : store.handler_hashes) {
        // A SHA-256 digest has 32 bytes, which base64 writes as 44 characters ending in one equals
        // sign. The opening quote and sha256- add 8, the closing quote 1, which makes 53.
        EXPECT_EQ(hash.size(), 53u) << hash;
        EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
    }
    // Built from PRODUCT_SITE, so changing the site without changing the listed handler text fails
    // here.
    const std::string button = std::string("window.hostBridge.openBrowser('") + PRODUCT_SITE + "')";
    EXPECT_NE(std::find(store.handler_texts.begin(), store.handler_texts.end(), button), store.handler_texts.end());
    // The policy the program sends admits exactly these.
    auto policy = content_security_policy();
    auto scripts = std::find_if(policy.begin(), policy.end(), [](const auto& directive) { return directive.first == "script-src"; });
    ASSERT_NE(scripts, policy.end());
    // Compared as a whole string, so an extra source or another order of the hashes fails too.
    // Without 'unsafe-hashes' a browser would not apply the hashes to inline event handlers.
    std::string expected = "'self' 'unsafe-hashes'";
    for (auto hash : store.handler_hashes)
        expected += " " + std::string(hash);
    EXPECT_EQ(scripts->second, expected);
}

// Every inline handler a page or a script writes (on…="…" in markup, or set by
// setAttribute('on…', '…')) must be one of the listed texts, or the webview
// refuses to run it.
TEST(AppConfig, every_inline_handler_of_the_pages_is_on_the_list)
{
    const auto& store = shell::embedded_assets();
    // Each pattern captures the handler text in one of two groups (double or
    // single quotes).
    const std::regex in_markup(R"re(\son[a-z]+\s*=\s*(?:"([^"]*)"|'([^']*)'))re");
    // The attribute name has quotes of its own before the comma; only the handler's text is
    // captured. For setAttribute('onclick', 'go()') group 2 holds go().
    const std::regex by_attribute(R"re(setAttribute\(\s*['"]on[a-z]+['"]\s*,\s*(?:"([^"]*)"|'([^']*)'))re");
    // Counted so that the test cannot pass by matching nothing, as it would with an empty asset
    // list or a broken pattern.
    int found = 0;
    for (const auto& asset : store.assets) {
        if (!asset.path.ends_with(".html") && !asset.path.ends_with(".js"))
            continue;
        if (asset.path.starts_with("/vendor/"))
            continue; // the icon library builds SVG elements only
        // The matches below hold iterators into this string, so it has to outlive both loops.
        std::string text(asset.bytes.begin(), asset.bytes.end());
        for (const auto* pattern : { &in_markup, &by_attribute }) {
            for (std::sregex_iterator match(text.begin(), text.end(), *pattern), end; match != end; ++match) {
                // Only one of the two groups takes part in a match, so matched tells which one
                // holds the text.
                std::string handler = (*match)[1].matched ? (*match)[1].str() : (*match)[2].str();
                SCOPED_TRACE(std::string(asset.path) + ": " + handler);
                ++found;
                EXPECT_NE(std::find(store.handler_texts.begin(), store.handler_texts.end(), handler), store.handler_texts.end()) << "not on src/app/page_handlers.txt";
            }
        }
    }
    // index.html carries at least the style sheet's and the button's.
    EXPECT_GE(found, 2);
}

}
}
