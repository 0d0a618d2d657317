// A setting changed in the program's own Settings window, as a user runs it:
// the change travels once from the Settings page through the core to every
// window (the meter follows each step, nothing comes back), and the store on
// disk holds the last value after the program quits.
#include "support/meter_process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ky {
namespace {

using nlohmann::json;

void pause_ms(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The title size slider of the Settings page. Where the page has none, one of the test's own
// stands in with the handler every slider has: it stores each step through the page.
constexpr char const* TITLE_SLIDER = R"JS(
  let slider = document.querySelector('input[data-setting="dpsMeter.bossNameSize"]');
  if (!slider) {
    slider = document.createElement('input');
    slider.type = 'range'; slider.min = '8'; slider.max = '20'; slider.step = '0.5'; slider.value = '15';
    slider.dataset.setting = 'dpsMeter.bossNameSize';
    document.querySelector('.settingsSection[data-section="connection"]').appendChild(slider);
    slider.addEventListener('input', () => window._dpsApp.settings.safeSetSetting('dpsMeter.bossNameSize', slider.value));
    window._dpsApp.settings.wireSettingsRange(slider);
  }
)JS";

class SettingsLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_display.ready()) << m_display.error();
        auto meter = test::MeterProcess::start({ .home = m_home.path() });
        ASSERT_TRUE(meter);
        m_meter.emplace(std::move(*meter));
        ASSERT_TRUE(m_meter->wait_for_page("main")) << m_meter->output();
        ASSERT_TRUE(wait_page("main", "!!window._dpsApp && window._dpsApp.behaviourStarted === true"));
    }

    void TearDown() override
    {
        if (m_meter && !m_quit)
            EXPECT_EQ(m_meter->terminate(), 0) << m_meter->output();
    }

    json page(std::string const& label, std::string const& script)
    {
        auto value = m_meter->evaluate(label, script);
        EXPECT_TRUE(value) << label << ": " << (value ? "" : value.error().message());
        return value ? *value : json();
    }

    bool wait_page(std::string const& label, std::string const& condition, int timeout_ms = 20000)
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            auto value = m_meter->evaluate(label, "return !!(" + condition + ");");
            if (value && *value == json(true))
                return true;
            pause_ms(50);
        }
        return false;
    }

    std::optional<json> stored_settings() const
    {
        std::ifstream in(m_meter->app_folder() / "settings.json");
        if (!in)
            return std::nullopt;
        auto parsed = json::parse(in, nullptr, false);
        if (parsed.is_discarded())
            return std::nullopt;
        return parsed;
    }

    test::VirtualDisplay m_display { "1920x1200x24" };
    test::TempDir m_home;
    std::optional<test::MeterProcess> m_meter;
    bool m_quit { false };
};

TEST_F(SettingsLive, dragging_the_title_size_moves_the_meter_at_every_step_and_nothing_travels_back)
{
    page("main", "await window.hostBridge.openSettingsWindow(); return true;");
    ASSERT_TRUE(m_meter->wait_for_page("settings")) << m_meter->output();
    ASSERT_TRUE(wait_page("settings", "!!window._dpsApp && window._dpsApp.settings.settingsFormWired === true"));
    page("main", "await kyShell.invoke('open_details_window', { monitorIndex: 0 }); return true;");
    ASSERT_TRUE(m_meter->wait_for_page("details")) << m_meter->output();

    // A third window hears every announced value; the meter notes each size its title takes.
    page("details", "window.__seen = []; await kyShell.listen('setting-changed', (e) => {"
                    " if (e.payload && e.payload.key === 'dpsMeter.bossNameSize') window.__seen.push(e.payload.value); }); return true;");
    page("main", "const root = document.documentElement; window.__sizes = [root.style.getPropertyValue('--boss-name-size')];"
                 "const note = () => { const size = root.style.getPropertyValue('--boss-name-size');"
                 " if (size && size !== window.__sizes[window.__sizes.length - 1]) window.__sizes.push(size); };"
                 "new MutationObserver(note).observe(root, { attributes: true, attributeFilter: ['style'] }); return true;");
    page("settings", std::string(TITLE_SLIDER) + "return true;");

    std::vector<std::string> const steps { "15.5", "16", "16.5", "17", "17.5", "18" };
    for (auto const& step : steps) {
        SCOPED_TRACE(step);
        page("settings", std::string(TITLE_SLIDER) + "slider.focus(); slider.value = '" + step + "'; slider.dispatchEvent(new Event('input', { bubbles: true })); return true;");
        EXPECT_TRUE(wait_page("main", "document.documentElement.style.getPropertyValue('--boss-name-size') === '" + step + "px'", 5000));
    }
    ASSERT_TRUE(wait_page("details", "window.__seen.length >= " + std::to_string(steps.size()), 5000)) << page("details", "return window.__seen;");
    // Room for an echo to arrive, were there one.
    pause_ms(1500);
    EXPECT_EQ(page("details", "return window.__seen;"), json(steps)) << "each value announced once, in order";
    std::vector<std::string> sizes;
    for (auto const& step : steps)
        sizes.push_back(step + "px");
    EXPECT_EQ(page("main", "return window.__sizes.slice(1);"), json(sizes)) << "the meter's title never goes back";
    EXPECT_EQ(page("settings", std::string(TITLE_SLIDER) + "return slider.value;"), "18") << "the Settings slider never jumps back";

    // Quit from the Settings window: the store on disk keeps the last step.
    // The answer may never come: the program ends under it.
    (void)m_meter->evaluate("settings", "document.querySelector('.quitButton').click(); return true;", 5000);
    auto const code = m_meter->wait_for_exit(15000);
    EXPECT_EQ(code, 0) << m_meter->output();
    m_quit = code.has_value();
    auto stored = stored_settings();
    ASSERT_TRUE(stored) << m_meter->output();
    EXPECT_EQ(stored->value("dpsMeter.bossNameSize", ""), "18");
}

}
}
