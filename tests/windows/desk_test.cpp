#include "windows/desk.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ky::windows {
namespace {

constexpr auto Menu = HideReason::GameMenu;
constexpr auto Hotkey = HideReason::PluginWindowsHotkey;
constexpr auto Closed = HideReason::GameClosed;

struct Step {
    enum class Act { Add,
        Drop,
        DropEverywhere } act;
    HideReason reason;
};

Step add(HideReason reason) { return { Step::Act::Add, reason }; }
Step drop(HideReason reason) { return { Step::Act::Drop, reason }; }
Step drop_everywhere(HideReason reason) { return { Step::Act::DropEverywhere, reason }; }

TEST(Desk, a_window_is_shown_exactly_when_no_reason_to_hide_it_is_left)
{
    struct Case {
        char const* name;
        std::vector<Step> steps;
        bool shown;
    } const cases[] = {
        { "no reason", {}, true },
        { "one reason", { add(Menu) }, false },
        { "one reason dropped", { add(Menu), drop(Menu) }, true },
        { "added twice, dropped once", { add(Hotkey), add(Hotkey), drop(Hotkey) }, true },
        { "dropped before it was added", { drop(Menu), add(Menu) }, false },
        { "two reasons, the first dropped", { add(Menu), add(Hotkey), drop(Menu) }, false },
        { "two reasons, the second dropped", { add(Menu), add(Hotkey), drop(Hotkey) }, false },
        { "two reasons, both dropped in order", { add(Menu), add(Hotkey), drop(Menu), drop(Hotkey) }, true },
        { "two reasons, both dropped the other way", { add(Hotkey), add(Menu), drop(Menu), drop(Hotkey) }, true },
        { "dropping another reason keeps it hidden", { add(Hotkey), drop(Menu) }, false },
        { "dropped everywhere", { add(Menu), add(Hotkey), drop_everywhere(Hotkey) }, false },
        { "every reason dropped everywhere", { add(Menu), add(Hotkey), drop_everywhere(Hotkey), drop_everywhere(Menu) }, true },
        { "added again after a drop", { add(Menu), drop(Menu), add(Menu) }, false },
        { "three reasons, two dropped", { add(Closed), add(Menu), add(Hotkey), drop(Hotkey), drop(Closed) }, false },
        { "three reasons, all dropped in another order", { add(Closed), add(Menu), add(Hotkey), drop(Menu), drop_everywhere(Closed), drop(Hotkey) }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        std::vector<bool> held(HIDE_REASON_COUNT, false);
        for (auto const& step : c.steps) {
            auto const index = static_cast<std::size_t>(step.reason);
            switch (step.act) {
            case Step::Act::Add:
                EXPECT_EQ(desk.add_reason("w", step.reason), !held[index]) << "true only when the reason is new";
                held[index] = true;
                break;
            case Step::Act::Drop:
                EXPECT_EQ(desk.drop_reason("w", step.reason), held[index]) << "true only when the reason held";
                held[index] = false;
                break;
            case Step::Act::DropEverywhere:
                EXPECT_EQ(desk.drop_reason_everywhere(step.reason), held[index] ? std::vector<std::string> { "w" } : std::vector<std::string> {});
                held[index] = false;
                break;
            }
        }
        EXPECT_EQ(desk.shown("w"), c.shown);
        EXPECT_TRUE(desk.shown("other")) << "a reason belongs to its own window";
        EXPECT_EQ(desk.holds("w", Menu), held[static_cast<std::size_t>(Menu)]);
        EXPECT_EQ(desk.holds("w", Hotkey), held[static_cast<std::size_t>(Hotkey)]);
        EXPECT_EQ(desk.holds("w", Closed), held[static_cast<std::size_t>(Closed)]);
    }
}

TEST(Desk, a_reason_lists_its_windows_in_the_order_it_was_added_to_them)
{
    Desk desk;
    for (auto const* label : { "main", "pw_a_clock", "fp-pin" })
        desk.add_reason(label, Menu);
    desk.add_reason("plugin-a", Hotkey);
    desk.add_reason("fp-pin", Hotkey);
    desk.add_reason("main", Menu); // already held: keeps its place
    EXPECT_EQ(desk.held_for(Menu), (std::vector<std::string> { "main", "pw_a_clock", "fp-pin" }));
    EXPECT_EQ(desk.held_for(Hotkey), (std::vector<std::string> { "plugin-a", "fp-pin" }));

    EXPECT_EQ(desk.drop_reason_everywhere(Menu), (std::vector<std::string> { "main", "pw_a_clock", "fp-pin" }));
    EXPECT_TRUE(desk.held_for(Menu).empty());
    EXPECT_TRUE(desk.shown("main"));
    EXPECT_FALSE(desk.shown("fp-pin")) << "the hotkey still holds it";
    EXPECT_EQ(desk.held_for(Hotkey), (std::vector<std::string> { "plugin-a", "fp-pin" }));
}

TEST(Desk, a_change_of_a_reasons_whole_set_adds_and_drops_only_that_reason)
{
    Desk desk;
    desk.add_reason("plugin-a", Closed);
    desk.add_reason("plugin-b", Closed);
    desk.add_reason("plugin-b", Menu);
    auto const seen = desk.change_held(Closed, [](std::set<std::string>& held) {
        auto before = held;
        held.erase("plugin-b");
        held.insert("plugins-dock");
        return before;
    });
    EXPECT_EQ(seen, (std::set<std::string> { "plugin-a", "plugin-b" }));
    EXPECT_EQ(desk.held_for(Closed), (std::vector<std::string> { "plugin-a", "plugins-dock" }));
    EXPECT_FALSE(desk.shown("plugin-b")) << "the menu still holds it";
    EXPECT_EQ(desk.held_for(Menu), std::vector<std::string> { "plugin-b" });
}

TEST(Desk, a_reason_holds_new_windows_only_while_it_is_set_to)
{
    Desk desk;
    EXPECT_FALSE(desk.holds_new_windows(Hotkey));
    desk.set_holds_new_windows(Hotkey, true);
    EXPECT_TRUE(desk.holds_new_windows(Hotkey));
    EXPECT_FALSE(desk.holds_new_windows(Menu)) << "each reason has its own";
    desk.set_holds_new_windows(Hotkey, false);
    EXPECT_FALSE(desk.holds_new_windows(Hotkey));
}

}
}
