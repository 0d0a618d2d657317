// Skill icons in the program itself, its icon host pointed at a loopback server: the first run
// fetches an icon and the core keeps it in icon_cache; the next run shows it from there
// without a request reaching the host.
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

}
}
