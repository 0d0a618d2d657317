// Skill icons in the program itself, its icon host pointed at a loopback server: the first run
// fetches an icon and the core keeps it in icon_cache; the next run shows it from there
// without a request reaching the host; a missing icon ends on the wand and says so in
// debug.log, five times at most.
#include "support/icon_host.h"
#include "support/meter_process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ky::test {
namespace {

// Shows the icon of a Gladiator skill (class by digits 11, skill 05) in a new image and waits
// in the page until it settles.
char const* const SHOW_ICON = R"JS(
    const img = document.createElement('img');
    document.body.append(img);
    window.skillIcons.applyIconToImage(img, { code: 11051234 });
    for (let i = 0; i < 100 && !(img.src.startsWith('blob:') && img.complete && img.naturalWidth === 1); i += 1)
        await new Promise((resolve) => setTimeout(resolve, 100));
    return { origin: window.__KY_ASSET_ORIGIN__, shown: img.src.startsWith('blob:') && img.naturalWidth === 1 };
)JS";

// Shows the icons of eight Templar skills the host does not have and waits until each image
// has fallen through to the wand.
char const* const SHOW_MISSING = R"JS(
    const images = [];
    for (let skill = 6; skill <= 13; skill += 1) {
        const img = document.createElement('img');
        document.body.append(img);
        window.skillIcons.applyIconToImage(img, { code: 12000000 + skill * 10000 + 1234 });
        images.push(img);
    }
    const settled = () => images.every((img) => img.src === window.skillIcons.WAND_ICON && !String(img.dataset.iconWant || '').startsWith('http'));
    for (let i = 0; i < 100 && !settled(); i += 1)
        await new Promise((resolve) => setTimeout(resolve, 100));
    return settled();
)JS";

class SkillIconsLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_display.ready()) << m_display.error();
        ASSERT_TRUE(m_host.ready());
    }

    nlohmann::json run_once()
    {
        auto meter = MeterProcess::start({ .home = m_home.path(), .environment = { { "KY_TEST_ASSET_ORIGIN", m_host.origin() } } });
        EXPECT_TRUE(meter);
        if (!meter)
            return {};
        EXPECT_TRUE(meter->wait_for_page("main")) << meter->output();
        auto shown = meter->evaluate("main", SHOW_ICON);
        EXPECT_TRUE(shown) << (shown ? "" : shown.error().message());
        // The page writes the entry in the background; the core's job runs on its pool.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(entry()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(meter->terminate(), 0) << meter->output();
        return shown ? *shown : nlohmann::json();
    }

    std::filesystem::path app_folder() const { return m_home / "share" / "com.solvey.dpsmeter"; }
    std::filesystem::path entry() const { return m_home / "share" / "com.solvey.dpsmeter" / "icon_cache" / "ICON_GL_SKILL_005.png"; }

    VirtualDisplay m_display;
    TempDir m_home;
    IconHost m_host { { { ICON_RESOURCES + "ICON_GL_SKILL_005.png", tiny_png() } } };
};

TEST_F(SkillIconsLive, the_first_run_keeps_the_icon_and_the_next_shows_it_without_the_host)
{
    nlohmann::json const shown = { { "origin", m_host.origin() }, { "shown", true } };
    EXPECT_EQ(run_once(), shown);
    EXPECT_EQ(m_host.requests(ICON_RESOURCES + "ICON_GL_SKILL_005.png"), 1);
    ASSERT_TRUE(std::filesystem::exists(entry()));
    EXPECT_EQ(read_file(entry()), base64(tiny_png()));

    EXPECT_EQ(run_once(), shown);
    EXPECT_EQ(m_host.all_requests(), 1);
}

TEST_F(SkillIconsLive, a_missing_icon_falls_through_to_the_wand_and_is_logged_in_debug_log_five_times_at_most)
{
    auto meter = MeterProcess::start(
        { .home = m_home.path(), .environment = { { "KY_TEST_ASSET_ORIGIN", m_host.origin() }, { "KYRDANE_DEBUG_LOG", "1" } } });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    auto settled = meter->evaluate("main", SHOW_MISSING);
    ASSERT_TRUE(settled) << settled.error().message();
    EXPECT_EQ(*settled, true);
    EXPECT_EQ(meter->terminate(), 0) << meter->output();

    std::string const marker = "UI: Skill icon: not found (404); using fallback: ";
    std::string const log = read_file(app_folder() / "debug.log");
    std::size_t lines = 0;
    for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
        ++lines;
    EXPECT_EQ(lines, 5u) << log;
    EXPECT_NE(log.find(marker + m_host.origin() + ICON_RESOURCES + "ICON_TE_SKILL_006.png"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(app_folder() / "icon_cache" / "ICON_TE_SKILL_006.png"));
}

}
}
