/*
 * Checks three things behind the hotkey for plugin windows: what a press shows or hides, where a
 * window goes that has ended up off every work area, and the set of ids kept for reopening. The
 * decisions take labels, visibility and rectangles as plain values and return what should be done,
 * so the tests need no real windows. A press depends on what earlier presses hid, which is handed
 * in as a set of labels.
 */
#include "plugins/places/windows_hotkey.h"

#include <gtest/gtest.h>

#include <climits>

namespace ky::plugins {
namespace {

using shell::Point;
using shell::Rect;
using shell::Size;

// A press either shows or hides, never both in these rows. It hides only when none of the windows
// hidden before is still there to bring back.
TEST(WindowsHotkey, a_press_shows_what_it_hid_or_else_hides_the_visible_plugin_pages)
{
    auto none_closed = [](std::string const&) { return false; };
    // "main", "plugin" and "pluginsX" are visible but must stay untouched: the last two only
    // resemble the labels of plugin windows and the dock.
    std::vector<HotkeyWindow> const open {
        { "main", true },
        { "plugin-a", true },
        { "plugin-b", false },
        { "plugins-dock", true },
        { "pw_a_clock", true },
        { "pw_a_gone", false },
        { "plugin-c", std::nullopt },
        { "plugin", true },
        { "pluginsX", true },
    };
    struct Case {
        char const* name;
        // Labels hidden by earlier presses. In the third row "plugin-a" is visible again and
        // "plugin-zz" is not open, so only the other two come back.
        std::set<std::string> taken;
        // Affects hiding only: the third row brings the widget "pw_a_gone" back with this set to
        // false.
        bool include_widgets;
        std::vector<std::string> show;
        std::vector<std::string> hide;
    } const cases[] = {
        { "nothing hidden: the visible plugin windows and the dock go", {}, false, {}, { "plugin-a", "plugins-dock" } },
        { "with the widgets", {}, true, {}, { "plugin-a", "plugins-dock", "pw_a_clock" } },
        { "the hidden ones come back, visible and gone ones are dropped", { "plugin-b", "plugin-a", "plugin-zz", "pw_a_gone" }, false,
            { "plugin-b", "pw_a_gone" }, {} },
        { "an unreadable window counts as hidden and comes back", { "plugin-c" }, false, { "plugin-c" }, {} },
        { "all it hid are back: it hides anew", { "plugin-a", "plugin-zz" }, false, {}, { "plugin-a", "plugins-dock" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto press = decide_hotkey_press(c.taken, open, none_closed, c.include_widgets);
        EXPECT_EQ(press.show, c.show);
        EXPECT_EQ(press.hide, c.hide);
        EXPECT_EQ(press.shown(), c.hide.empty());
    }
    auto closed = [](std::string const& label) { return label == "pw_a_gone"; };
    EXPECT_EQ(decide_hotkey_press({ "pw_a_gone", "plugin-b" }, open, closed, true).show, std::vector<std::string> { "plugin-b" })
        << "a widget its plugin closed stays hidden";
}

// A window stays if its top lies within an area at least 32 pixels above the bottom and 48 pixels
// of its width show, or all of a narrower one. A top at 1008 leaves 1040 - 1008 = 32 and passes; x
// at -253 with width 300 shows only 47 and fails. No value in the result means the window is left
// where it is.
TEST(WindowsHotkey, a_window_off_every_work_area_comes_back_near_the_first_corner)
{
    std::vector<Rect> const areas { { 0, 0, 1920, 1040 }, { 1920, 0, 2560, 1440 } };
    // This lies 40 pixels in from the corner of the area listed first. With the second monitor
    // listed first, the last row gives 1920 + 40 = 1960.
    Point const back { 40, 40 };
    struct Case {
        char const* name;
        std::optional<Point> position;
        std::optional<Size> size;
        std::vector<Rect> areas;
        std::optional<Point> place;
    } const cases[] = {
        { "inside", Point { 100, 100 }, Size { 300, 200 }, areas, std::nullopt },
        { "on the second monitor", Point { 3000, 1300 }, Size { 300, 200 }, areas, std::nullopt },
        { "top above the work area", Point { 100, -1 }, Size { 300, 200 }, areas, back },
        { "top 32 above the bottom", Point { 100, 1008 }, Size { 300, 200 }, areas, std::nullopt },
        { "top 31 above the bottom", Point { 100, 1009 }, Size { 300, 200 }, { areas[0] }, back },
        { "48 pixels across the left edge", Point { -252, 100 }, Size { 300, 200 }, areas, std::nullopt },
        { "47 pixels across the left edge", Point { -253, 100 }, Size { 300, 200 }, areas, back },
        { "a narrow window wholly inside", Point { 1900, 100 }, Size { 20, 20 }, { areas[0] }, std::nullopt },
        { "a narrow window half out", Point { 1910, 100 }, Size { 20, 20 }, { areas[0] }, back },
        { "far out, no overflow", Point { INT_MAX, INT_MAX }, Size { INT_MAX, INT_MAX }, areas, back },
        { "no place", std::nullopt, Size { 300, 200 }, areas, std::nullopt },
        { "no size", Point { -5000, 0 }, std::nullopt, areas, std::nullopt },
        { "no work areas", Point { -5000, 0 }, Size { 300, 200 }, {}, std::nullopt },
        { "the first listed area counts", Point { -5000, 0 }, Size { 300, 200 }, { areas[1], areas[0] }, Point { 1960, 40 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(back_on_screen_place(c.position, c.size, c.areas), c.place);
    }
}

// True adds an id and false removes it. Adding "b" twice keeps one, and removing "zz", which was
// never added, changes nothing. Byte order puts the capital "B" before "b".
TEST(WindowsHotkey, the_reopen_set_keeps_ids_once_in_byte_order)
{
    ReopenSet set;
    for (auto const* id : { "b", "a", "b", "B" })
        set.remember(id, true);
    set.remember("a", false);
    set.remember("zz", false);
    EXPECT_EQ(set.ids(), (std::vector<std::string> { "B", "b" }));
}

}
}
