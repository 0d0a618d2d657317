// Skill icons in the real engine with a loopback icon host: a first page run fetches an icon
// and keeps it in icon_cache, the next run shows it from there without asking the host, and a
// missing icon falls through to the wand with a line in the debug log (five at most).
#include "app/commands/icon_cache_commands.h"
#include "history/fight_id.h"
#include "support/icon_host.h"
#include "support/page_rig_test.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

class SkillIconsPage : public PageRigTest {
protected:
    // The pages name the suite's loopback host as the icon host.
    static void SetUpTestSuite()
    {
        s_host = std::make_unique<IconHost>(std::map<std::string, std::string> { { ICON_RESOURCES + "ICON_GL_SKILL_005.png", tiny_png() } });
        start_suite({ .asset_origin = s_host->origin() });
    }
    static void TearDownTestSuite()
    {
        PageRigTest::TearDownTestSuite();
        s_host.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_host->ready());
        s_host->forget_requests();
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        answer_start_up(m_rig->core());
        // The icon cache answers from the test's folder as the core keeps it: one file per
        // key under icon_cache, written once.
        m_rig->shell().set_command_handler([this](shell::CommandCall& call) {
            if (call.name == "read_cached_icon" || call.name == "write_cached_icon") {
                m_cache_calls.push_back({ call.label, call.name, call.args });
                answer_icon_cache(call);
                return shell::Handled::Yes;
            }
            return m_rig->core().handle(call);
        });
        open_page();
    }

    static void answer_start_up(FixtureCore& core)
    {
        answer_page_start_up(core);
        core.reply("log_from_ui", nullptr);
    }

    // The icon cache commands' own bodies over the test's folder, run at once instead of on
    // the pool's icon gate.
    void answer_icon_cache(shell::CommandCall& call)
    {
        std::string const key = call.args.is_object() && call.args.value("key", json()).is_string() ? call.args["key"].get<std::string>() : "";
        if (!history::fight_history::is_valid_fight_id(key)) {
            call.reply.resolve(nullptr);
            return;
        }
        if (call.name == "read_cached_icon") {
            auto text = app::commands::read_icon_cache_entry(m_folder.path(), key);
            call.reply.resolve(text ? json(*text) : json());
            return;
        }
        std::string const data = call.args.value("data", json()).is_string() ? call.args["data"].get<std::string>() : "";
        app::commands::write_icon_cache_entry(m_folder.path(), key, data);
        call.reply.resolve(nullptr);
    }

    void open_page()
    {
        ASSERT_TRUE(m_rig->open_main());
        ASSERT_TRUE(m_rig->wait_for("main", "window.skillIcons && window.hostBridge && document.readyState === 'complete'"));
    }

    // A page run ends and a new one starts in the same window: page memory is gone.
    void reload_page()
    {
        ASSERT_TRUE(m_rig->evaluate("main", "setTimeout(() => location.reload(), 0); return true;"));
        ASSERT_TRUE(m_rig->wait_for("main", "!window.__iconTest && window.skillIcons && window.hostBridge && document.readyState === 'complete'"));
    }

    // Shows the skill's icon in a new image and waits until the image settles: a loaded
    // blob, or the wand after the fallbacks. Answers where it ended.
    json show_icon(long long code)
    {
        auto started = m_rig->evaluate("main", "window.__iconTest = window.__iconTest || []; const img = document.createElement('img'); document.body.append(img); window.__iconTest.push(img); window.skillIcons.applyIconToImage(img, { code: " + std::to_string(code) + " }); return window.__iconTest.length - 1;");
        EXPECT_TRUE(started);
        std::string const img = "window.__iconTest[" + (started ? *started : std::string("0")) + "]";
        bool settled = m_rig->wait_for("main", "(" + img + ".src.startsWith('blob:') && " + img + ".complete && " + img + ".naturalWidth === 1) || (" + img + ".src === window.skillIcons.WAND_ICON && !" + img + ".dataset.iconWant.startsWith('http'))", 10000);
        EXPECT_TRUE(settled) << code;
        auto shown = m_rig->evaluate("main", "const img = " + img + "; return { blob: img.src.startsWith('blob:'), wand: img.src === window.skillIcons.WAND_ICON, width: img.naturalWidth };");
        return shown ? json::parse(*shown) : json();
    }

    std::vector<std::string> icon_log_lines() const
    {
        std::vector<std::string> lines;
        for (auto const& call : m_rig->core().calls()) {
            if (call.name == "log_from_ui" && call.args.is_object() && call.args.value("message", "").starts_with("Skill icon: "))
                lines.push_back(call.args["message"].get<std::string>());
        }
        return lines;
    }

    static inline std::unique_ptr<IconHost> s_host;
    TempDir m_folder;
    std::vector<FixtureCore::Call> m_cache_calls;
};

TEST_F(SkillIconsPage, a_fetched_icon_is_kept_on_disk_and_shown_from_there_next_run)
{
    std::string const path = ICON_RESOURCES + "ICON_GL_SKILL_005.png";
    // Class GL by the code's first two digits, skill 05 by the next two.
    EXPECT_EQ(show_icon(11051234), json::parse(R"({"blob":true,"wand":false,"width":1})"));
    EXPECT_EQ(s_host->requests(path), 1);
    // The page writes the cache in the background.
    std::filesystem::path const entry = m_folder / "icon_cache" / "ICON_GL_SKILL_005.png";
    ASSERT_TRUE(m_rig->control().pump_until([&] { return std::filesystem::exists(entry); }, 10000));
    // The entry keeps what the page sent: the icon's bytes as base64.
    EXPECT_EQ(read_file(entry), base64(tiny_png()));

    // The same icon twice in one run is fetched once.
    EXPECT_EQ(show_icon(11059999), json::parse(R"({"blob":true,"wand":false,"width":1})"));
    EXPECT_EQ(s_host->requests(path), 1);

    reload_page();
    EXPECT_EQ(show_icon(11051234), json::parse(R"({"blob":true,"wand":false,"width":1})"));
    EXPECT_EQ(s_host->requests(path), 1);
    EXPECT_TRUE(icon_log_lines().empty());
}

TEST_F(SkillIconsPage, a_missing_icon_falls_through_to_the_wand_and_is_logged_five_times_at_most)
{
    // Templar skills 06 to 13: none is on the host.
    for (int skill = 6; skill <= 13; ++skill)
        EXPECT_EQ(show_icon(12000000 + skill * 10000 + 1234), json::parse(R"({"blob":false,"wand":true,"width":24})")) << skill;
    auto lines = icon_log_lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Skill icon: not found (404); using fallback: " + s_host->origin() + ICON_RESOURCES + "ICON_TE_SKILL_006.png");
    for (auto const& line : lines)
        EXPECT_TRUE(line.starts_with("Skill icon: not found (404); using fallback: ")) << line;
    // Nothing was kept for them, and a known-missing address is not asked again.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "icon_cache" / "ICON_TE_SKILL_006.png"));
    int const asked = s_host->all_requests();
    EXPECT_EQ(show_icon(12061234), json::parse(R"({"blob":false,"wand":true,"width":24})"));
    EXPECT_EQ(s_host->all_requests(), asked);
}

}
}
