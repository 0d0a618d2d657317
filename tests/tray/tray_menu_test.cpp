/*
 * Checks the two decisions behind the tray menu: what its items say and which icon event toggles
 * the meter. menu_items() gets the chosen language's texts and the English ones, either of which
 * may be absent, and the whole list is compared, so ids, order and the separator count as well as
 * the labels. toggles_meter() is asked about single button events.
 */
#include "tray/tray_menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ky::tray {
namespace {

using nlohmann::json;
using shell::TrayMenuItem;

TEST(TrayMenu, the_items_read_as_the_language_file_says_and_fall_back_per_item)
{
    // There is no settings.quit here, so that one label has to come from elsewhere while its
    // neighbours stay German.
    auto const german = json::parse(R"({"settings": {
        "title": "Einstellungen",
        "keybind": {"toggle": "Fenster ein/aus", "lock": "Overlay sperren"}
    }})");
    auto const english = json::parse(R"({"settings": {"title": "Settings", "quit": "Quit the meter",
        "keybind": {"toggle": "Show/Hide", "lock": "Lock"}}})");
    struct Case {
        char const* name;
        std::optional<json> texts;
        std::optional<json> english;
        std::vector<TrayMenuItem> expected;
    };
    // The quit label shows the three steps: "Quit the meter" while the English texts are given,
    // the built-in "Quit" without them, and German never supplies it. The last case shows every
    // built-in label.
    Case const cases[] = {
        { "German with quit from English", german, english,
            { { "toggle", "Fenster ein/aus" }, { "lock", "Overlay sperren" }, { "settings", "Einstellungen" }, TrayMenuItem::separator(), { "quit", "Quit the meter" } } },
        { "German without English texts", german, std::nullopt,
            { { "toggle", "Fenster ein/aus" }, { "lock", "Overlay sperren" }, { "settings", "Einstellungen" }, TrayMenuItem::separator(), { "quit", "Quit" } } },
        { "no texts at all", std::nullopt, std::nullopt,
            { { "toggle", "Show/Hide window" }, { "lock", "Lock/unlock overlay" }, { "settings", "Settings" }, TrayMenuItem::separator(), { "quit", "Quit" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menu_items(c.texts, c.english), c.expected);
    }
}

TEST(TrayMenu, only_the_release_of_a_middle_click_on_the_icon_toggles_the_meter)
{
    using shell::TrayButton;
    using shell::TrayButtonState;
    struct Case {
        char const* name;
        shell::TrayIconEvent event;
        bool toggles;
    };
    // One click sends a press and a release. If both counted, a middle click would toggle twice
    // and leave the meter as it was.
    Case const cases[] = {
        { "middle released", { TrayButton::Middle, TrayButtonState::Released }, true },
        { "middle pressed", { TrayButton::Middle, TrayButtonState::Pressed }, false },
        { "left released opens the menu", { TrayButton::Left, TrayButtonState::Released }, false },
        { "right released opens the menu", { TrayButton::Right, TrayButtonState::Released }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toggles_meter(c.event), c.toggles);
    }
}

}
}
