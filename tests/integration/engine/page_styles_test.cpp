// The main style sheet in the real engine: each theme's colours, the Settings window's
// colours, the per-row bar colours, the bars' glide and textures, and the embedded fonts,
// read back as the engine computes them.
#include "shell/embedded_assets.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/test_control.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ky::shell {
namespace {

using gtk::GtkShell;
using testing::TestControl;

const ContentSecurityPolicy STYLE_TEST_POLICY {
    { "default-src", "'self'" },
    { "script-src", "'self'" },
    { "style-src", "'self' 'unsafe-inline'" },
    { "font-src", "'self' data:" },
    { "img-src", "'self' data:" },
    { "object-src", "'none'" },
};

// Loads the style sheet (unless the page links it already) and the appearance
// script into the page.
const char* LOAD_LOOKS = R"JS(
    const script = document.createElement('script');
    script.src = '/src/js/appearance.js';
    document.head.append(script);
    if (!document.querySelector('link[rel="stylesheet"][href$="assets/index-Davz1GFX.css"]')) {
        const sheet = document.createElement('link');
        sheet.rel = 'stylesheet';
        sheet.href = '/assets/index-Davz1GFX.css';
        document.head.append(sheet);
    }
    return true;
)JS";

// A meter of three rows (the middle one the player's) with a boss HP bar beside it.
const char* BUILD_METER = R"JS(
    document.body.replaceChildren();
    const meter = document.createElement('div');
    meter.className = 'meter';
    const list = document.createElement('div');
    list.className = 'list hasRows';
    for (let index = 0; index < 3; index++) {
        const row = document.createElement('div');
        row.className = index === 1 ? 'item isUser' : 'item';
        row.style.setProperty('--row-index', String(index));
        row.innerHTML = '<div class="bar"><div class="fill" style="width: 50%"></div></div><span class="name">Row</span>';
        list.append(row);
    }
    const boss = document.createElement('div');
    boss.className = 'bossHp';
    boss.innerHTML = '<div class="bossHpFill" style="width: 50%"></div>';
    const probe = document.createElement('span');
    probe.id = 'probe';
    meter.append(boss, list, probe);
    document.body.append(meter);
    // A colour as the engine computes it, from a literal or a var() of the probe's place.
    window.colourOf = (value, at) => {
        const element = at || document.getElementById('probe');
        element.style.color = '';
        element.style.color = value;
        return getComputedStyle(element).color;
    };
    window.resetLooks = () => {
        const root = document.documentElement;
        for (const name of ['data-theme', 'data-settings-theme', 'data-font', 'data-bar-texture', 'data-texture-offset', 'data-texture-mine'])
            root.removeAttribute(name);
        root.className = '';
        root.style.removeProperty('--bar-glide');
        for (const row of document.querySelectorAll('.item'))
            row.classList.remove('isWarning', 'isError');
    };
    return true;
)JS";

class PageStylesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_display = std::make_unique<test::VirtualDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        m_shell = std::make_unique<GtkShell>(gtk::GtkShellOptions {});
        m_shell->set_assets(embedded_assets(), STYLE_TEST_POLICY);
        m_shell->set_command_handler([](CommandCall&) { return Handled::No; });
        ASSERT_FALSE(m_shell->begin({}).has_value());
        m_control = std::make_unique<TestControl>(*m_shell);
        WindowSpec spec;
        spec.label = "styles";
        spec.title = "styles";
        spec.url = asset_url("index.html");
        spec.size = { 420, 320 };
        ASSERT_TRUE(m_shell->create_window(std::move(spec)));
        bool loaded = m_control->pump_until(
            [&] {
                auto ready = m_control->evaluate("styles", "return location.protocol === 'ky:' && document.readyState === 'complete';", 2000);
                return ready && *ready == "true";
            },
            20000);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(evaluate(LOAD_LOOKS), "true");
        bool looks_loaded = m_control->pump_until(
            [&] {
                auto ready = m_control->evaluate("styles", "return !!(window.ky && window.ky.appearance) && [...document.styleSheets].some((sheet) => sheet.href && sheet.href.endsWith('/assets/index-Davz1GFX.css') && sheet.cssRules.length > 0);", 2000);
                return ready && *ready == "true";
            },
            20000);
        ASSERT_TRUE(looks_loaded) << evaluate("return { looks: !!(window.ky && window.ky.appearance), sheets: [...document.styleSheets].map((sheet) => [sheet.href, (() => { try { return sheet.cssRules.length; } catch (e) { return String(e); } })()]), scripts: [...document.scripts].map((s) => s.src), state: document.readyState, url: location.href };");
        ASSERT_EQ(evaluate(BUILD_METER), "true");
    }

    void TearDown() override
    {
        m_control.reset();
        m_shell.reset();
    }

    std::string evaluate(const std::string& body)
    {
        auto value = m_control->evaluate("styles", body, 20000);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    nlohmann::json evaluate_json(const std::string& body) { return nlohmann::json::parse(evaluate(body), nullptr, false); }

    static inline std::unique_ptr<test::VirtualDisplay> s_display;
    std::unique_ptr<GtkShell> m_shell;
    std::unique_ptr<TestControl> m_control;
};

struct ThemeColours {
    const char* theme;
    std::vector<const char*> colours; // row, own row, damage fill, warning, error, DPS, border, title
};

TEST_F(PageStylesTest, each_theme_sets_its_colours_and_unknown_themes_show_aion2)
{
    const std::vector<const char*> aion2 { "#5a47b0", "#4fb6ff", "rgba(79,182,255,.8)", "#f2b45a", "#e85b7f", "#cfe9ff", "rgba(140,180,255,.22)", "rgba(225,235,255,.98)" };
    const ThemeColours cases[] {
        { "aion2", aion2 },
        { "aion2-classes", aion2 },
        { "aion2-classes-vivid", aion2 },
        { "aion2-spectrum", aion2 },
        { "aion2-aurora", aion2 },
        { "aion2-sunset", aion2 },
        { "purple", aion2 },
        { "asmodian", { "#6a4a8a", "#b064ff", "rgba(176,100,255,.8)", "#ffb65a", "#ff4f7a", "#f6f0ff", "rgba(200,150,255,.26)", "rgba(245,235,255,.98)" } },
        { "cogni", { "#2f567a", "#4fb3ff", "rgba(79,179,255,.8)", "#f2c24f", "#e35b6f", "#eef8ff", "rgba(120,190,255,.22)", "rgba(235,246,255,.98)" } },
        { "elyos", { "#9bbef6", "#4a9cff", "rgba(74,156,255,.8)", "#ffd98b", "#f36f8a", "#d7ecff", "rgba(150,210,255,.7)", "rgba(244,252,255,.98)" } },
        { "ember", { "#d9772a", "#ff6f4f", "rgba(255,111,79,.8)", "#f5c16c", "#e84b5f", "#ffe6c9", "rgba(255,200,150,.22)", "rgba(255,240,220,.98)" } },
        { "fera", { "#7a2f3a", "#c84a5a", "rgba(200,74,90,.8)", "#f0c36a", "#ff5a6d", "#fff0f2", "rgba(255,120,140,.22)", "rgba(255,235,238,.98)" } },
        { "frost", { "#5fa3b5", "#8fd3ff", "rgba(143,211,255,.8)", "#f2c97d", "#e56b6b", "#eaf7ff", "rgba(180,220,255,.22)", "rgba(235,245,255,.98)" } },
        { "natura", { "#4f9b6a", "#7be3a2", "rgba(123,227,162,.8)", "#f0c36d", "#e06666", "#e9f7ef", "rgba(160,220,190,.22)", "rgba(230,245,235,.98)" } },
        { "obsidian", { "#3f3f46", "#6fd3ff", "rgba(111,211,255,.8)", "#f2b84f", "#e35d5d", "#f5f5f5", "rgba(200,200,200,.18)", "rgba(245,245,245,.98)" } },
        { "varian", { "#a2862b", "#ffe062", "rgba(255,224,98,.8)", "#ffe991", "#ef5f5f", "#fff7d1", "rgba(255,230,140,.3)", "rgba(255,252,235,.98)" } },
    };
    const nlohmann::json names { "--row-fill", "--isUser-fill", "--dmg-fill-bg", "--warning-fill", "--error-fill", "--dps", "--panel-border", "--title" };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme);
        const nlohmann::json expected(c.colours);
        // Both as the pages set it (normalised first) and as a stray attribute value.
        for (const char* form : { "window.ky.appearance.normalizeTheme(theme)", "theme" }) {
            SCOPED_TRACE(form);
            auto answer = evaluate_json(std::string("resetLooks(); const theme = ") + nlohmann::json(c.theme).dump() + ";"
                + "document.documentElement.setAttribute('data-theme', " + form + ");"
                + "const names = " + names.dump() + "; const expected = " + expected.dump() + ";"
                + "return { applied: document.documentElement.getAttribute('data-theme'),"
                  "  got: names.map((name) => colourOf('var(' + name + ')')), want: expected.map((value) => colourOf(value)) };");
            ASSERT_TRUE(answer.is_object());
            EXPECT_EQ(answer["got"], answer["want"]);
        }
    }
    EXPECT_EQ(evaluate("return window.ky.appearance.normalizeTheme('purple');"), R"("aion2")");
}

TEST_F(PageStylesTest, settings_colours_apply_in_the_settings_window_only)
{
    struct Case {
        const char* value;
        const char* background;
        const char* navigation;
        const char* accent;
    };
    // "meter" takes the meter theme's own-row colour as its accent (ember here).
    const Case cases[] {
        { "meter", "#0a0e16", "transparent", "#ff6f4f" },
        { "midnight", "#0b1322", "#0e182b", "#22b8cf" },
        { "graphite", "#141518", "#191a1e", "#8f9bb3" },
        { "violet", "#120d1c", "#171126", "#9b6bff" },
        { "forest", "#0b1511", "#0f1c16", "#3fbf7f" },
        { "crimson", "#170c0f", "#1e1014", "#e5484d" },
        { "ocean", "#071619", "#0a1e22", "#14b8a6" },
        { "sapphire", "#0a0f24", "#0d1430", "#3b6cf6" },
        { "indigo", "#0e0d22", "#13112d", "#6366f1" },
        { "rose", "#1a0d14", "#22111a", "#ec4899" },
        { "sunset", "#1a100a", "#22150d", "#f97316" },
        { "amber", "#17120a", "#1e170d", "#e0a526" },
        { "copper", "#160f0c", "#1d1410", "#c8693a" },
        { "lime", "#0f140a", "#141a0d", "#7cc416" },
        { "ice", "#0b1219", "#0f1822", "#6cc4f0" },
        { "slate", "#0f141b", "#141b24", "#71829b" },
        { "onyx", "#000000", "#0b0b0c", "#a1a1aa" },
        { "not-a-set", "#0a0e16", "transparent", "#ff6f4f" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        for (bool settings_window : { true, false }) {
            SCOPED_TRACE(settings_window ? "settings window" : "meter window");
            const nlohmann::json expected = settings_window ? nlohmann::json { c.background, c.navigation, c.accent } : nlohmann::json { "#0a0e16", "transparent", "#ff6f4f" };
            auto answer = evaluate_json(std::string("resetLooks(); const root = document.documentElement;")
                + (settings_window ? "root.classList.add('settingsWindow');" : "")
                + "root.setAttribute('data-theme', 'ember');"
                + "root.setAttribute('data-settings-theme', window.ky.appearance.normalizeSettingsTheme(" + nlohmann::json(c.value).dump() + "));"
                + "const expected = " + expected.dump() + ";"
                + "return { got: ['--settings-bg', '--settings-nav-bg', '--settings-accent'].map((name) => colourOf('var(' + name + ')')),"
                  "  want: expected.map((value) => colourOf(value)) };");
            ASSERT_TRUE(answer.is_object());
            EXPECT_EQ(answer["got"], answer["want"]);
        }
    }
}

TEST_F(PageStylesTest, bars_take_the_colour_of_their_row)
{
    struct Case {
        const char* name;
        const char* setup;
        std::vector<const char*> expected; // the three rows' bar colours, top first
    };
    const Case cases[] {
        { "one colour, the player's own", "root.setAttribute('data-theme', 'cogni');", { "#2f567a", "#4fb3ff", "#2f567a" } },
        { "spectrum: hue 0, 52 and 104", "root.setAttribute('data-theme', 'aion2-spectrum');", { "hsl(0deg 82% 58%)", "hsl(52deg 82% 58%)", "hsl(104deg 82% 58%)" } },
        { "aurora", "root.setAttribute('data-theme', 'aion2-aurora');", { "hsl(168deg 72% 60%)", "hsl(200deg 72% 60%)", "hsl(232deg 72% 60%)" } },
        { "sunset", "root.setAttribute('data-theme', 'aion2-sunset');", { "hsl(46deg 84% 58%)", "hsl(16deg 84% 58%)", "hsl(-14deg 84% 58%)" } },
        { "a sweep keeps the warning and error colours",
            "root.setAttribute('data-theme', 'aion2-spectrum'); rows[0].classList.add('isWarning'); rows[2].classList.add('isError');",
            { "#f2b45a", "hsl(52deg 82% 58%)", "#e85b7f" } },
        { "class colours, the row colour without one",
            "root.setAttribute('data-theme', 'aion2-classes'); rows[0].style.setProperty('--class-color', '#4FD1C5'); rows[1].style.setProperty('--class-color', '#E06BFF');",
            { "#4FD1C5", "#E06BFF", "#5a47b0" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json expected(c.expected);
        auto answer = evaluate_json(std::string("resetLooks(); const root = document.documentElement; const rows = [...document.querySelectorAll('.item')];")
            + "for (const row of rows) row.style.removeProperty('--class-color');" + c.setup
            + "const expected = " + expected.dump() + ";"
            + "return { got: rows.map((row) => getComputedStyle(row.querySelector('.fill')).backgroundColor),"
              "  want: expected.map((value) => colourOf(value)) };");
        ASSERT_TRUE(answer.is_object());
        EXPECT_EQ(answer["got"], answer["want"]);
    }
}

TEST_F(PageStylesTest, bars_glide_over_the_update_period_at_most_200_ms)
{
    const std::pair<const char*, const char*> cases[] { { "500", "0.2s" }, { "250", "0.2s" }, { "100", "0.1s" }, { "abc", "0.2s" } };
    for (const auto& [rate, duration] : cases) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(evaluate(std::string("resetLooks(); document.documentElement.style.setProperty('--bar-glide', window.ky.appearance.barGlideValue(")
                      + nlohmann::json(rate).dump() + "));"
                      + "return getComputedStyle(document.querySelector('.item .fill')).transitionDuration;"),
            nlohmann::json(duration).dump());
    }
}

TEST_F(PageStylesTest, textures_cover_every_bar_or_only_the_players_own)
{
    // Which of the three rows and the boss's HP bar show a texture tile.
    const char* read = "const textured = (element) => getComputedStyle(element).backgroundImage.includes('url(');"
                       "return [...document.querySelectorAll('.item .fill'), document.querySelector('.bossHpFill')].map(textured);";
    struct Case {
        const char* name;
        const char* setup;
        const char* expected;
    };
    const Case cases[] {
        { "no texture", "", "[false,false,false,false]" },
        { "every bar", "root.setAttribute('data-bar-texture', window.ky.appearance.normalizeTexture('galaxy'));", "[true,true,true,true]" },
        { "only mine: the boss's bar stays plain", "root.setAttribute('data-bar-texture', 'flames'); root.setAttribute('data-texture-mine', '');", "[false,true,false,false]" },
        { "an unknown texture leaves the bars plain", "root.setAttribute('data-bar-texture', window.ky.appearance.normalizeTexture('lava'));", "[false,false,false,false]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evaluate(std::string("resetLooks(); const root = document.documentElement;") + c.setup + read), c.expected);
    }
    // A bar under a texture keeps its colour beneath the tile.
    EXPECT_EQ(evaluate("resetLooks(); const root = document.documentElement; root.setAttribute('data-bar-texture', 'storm');"
                       "const fill = document.querySelector('.item .fill');"
                       "return getComputedStyle(fill).backgroundImage.split('url(').length - 1 === 1 && getComputedStyle(fill).backgroundImage.includes('gradient');"),
        "true");
    for (const char* texture : { "flames", "crystal", "glacier", "feathers", "wing", "storm", "nebula", "galaxy", "aura" }) {
        SCOPED_TRACE(texture);
        EXPECT_EQ(evaluate(std::string("resetLooks(); document.documentElement.setAttribute('data-bar-texture', '") + texture + "');"
                      + "return getComputedStyle(document.querySelector('.item .fill')).backgroundImage.includes('url(');"),
            "true");
    }
}

TEST_F(PageStylesTest, every_embedded_font_loads_and_korean_names_use_the_cjk_font)
{
    const Asset* font = resolve_asset(embedded_assets(), "/assets/inter-latin-wght-normal.woff2");
    if (font == nullptr || !font->path.ends_with(".woff2"))
        GTEST_SKIP() << "the vendored fonts are not in this build's assets";

    auto faces = evaluate_json(R"JS(
        await document.fonts.ready;
        const faces = [...document.fonts];
        await Promise.allSettled(faces.map((face) => face.load()));
        return faces.map((face) => [face.family.replace(/"/g, ''), face.weight, face.status]).filter((face) => face[0].startsWith('KY '));
    )JS");
    ASSERT_TRUE(faces.is_array());
    std::vector<std::string> families;
    for (const auto& face : faces) {
        SCOPED_TRACE(face.dump());
        EXPECT_EQ(face[2], "loaded");
        families.push_back(face[0]);
    }
    for (const char* family : { "KY Inter", "KY Exo 2", "KY Oxanium", "KY JetBrains Mono", "KY Atkinson", "KY Lexend", "KY Andika", "KY Saira" })
        EXPECT_NE(std::find(families.begin(), families.end(), family), families.end()) << family;
    EXPECT_EQ(faces.size(), 17u);

    // Under an embedded latin font, Korean falls through to the CJK stack; Latin does not.
    // The names have no spaces: a space would come from the latin font.
    auto widths = evaluate_json(R"JS(
        resetLooks();
        document.documentElement.setAttribute('data-font', 'inter');
        await document.fonts.load('16px "KY Inter"', 'Gladiator');
        const width = (text, family) => {
            const span = document.createElement('span');
            span.style.cssText = 'position: absolute; white-space: nowrap; font-size: 16px;' + (family ? 'font-family: ' + family : '');
            span.textContent = text;
            document.body.append(span);
            const measured = span.getBoundingClientRect().width;
            span.remove();
            return measured;
        };
        return {
            korean: [width('검성수호성치유성', 'var(--font-ui)'), width('검성수호성치유성', 'var(--font-cjk)')],
            latin: [width('Gladiator Templar', 'var(--font-ui)'), width('Gladiator Templar', 'var(--font-cjk)')],
        };
    )JS");
    ASSERT_TRUE(widths.is_object());
    EXPECT_NEAR(widths["korean"][0].get<double>(), widths["korean"][1].get<double>(), 0.5);
    EXPECT_GT(std::abs(widths["latin"][0].get<double>() - widths["latin"][1].get<double>()), 0.5);
}

TEST_F(PageStylesTest, a_fresh_page_shows_english_texts_under_the_default_language)
{
    // Nothing stored: Turkish is asked for, and English stands in for its missing texts.
    bool applied = m_control->pump_until(
        [&] {
            auto lang = m_control->evaluate("styles", "return !!window.i18n && document.documentElement.lang === 'en' && i18n.t('header.title') !== '';", 2000);
            return lang && *lang == "true";
        },
        20000);
    ASSERT_TRUE(applied);
    EXPECT_EQ(evaluate("return [i18n.getLanguage(), i18n.t('header.title'), i18n.format('skills.fallback', { code: 5 }), i18n.getClassName('\uAC80\uC131')];"),
        R"(["tr","Solvey","Skill 5","Gladiator"])");

    // Marked elements take their texts; a key without a text keeps the markup's.
    EXPECT_EQ(evaluate(R"JS(
        document.body.insertAdjacentHTML('beforeend', '<span id="known" data-i18n="history.title">Verlauf</span><span id="unknown" data-i18n="no.such.key">Markup</span>'
            + '<button id="tipped" data-i18n-title="settings.title" title="x"></button>');
        await i18n.setLanguage('en', { persist: false });
        return [known.textContent, unknown.textContent, tipped.title, i18n.getLanguage(), document.documentElement.lang];
    )JS"),
        R"(["Battle History","Markup","Settings","en","en"])");
}

}
}
