#pragma once

#include "shell/tray_icon.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The tray icon and its menu as data: what the icon is called, which items the
// menu holds in which order, and where each item's text comes from. The texts
// are the ones the Settings page shows for the same actions, so the menu reads
// like the page.
namespace ky::tray {

inline constexpr char const TRAY_ID[] = "kyrdane-tray";
inline constexpr char const TOOLTIP[] = "Kyrdane DPS Meter";

// What choosing an item does; the application carries it out.
enum class MenuAction : std::uint8_t {
    ToggleMeter,
    ToggleLock,
    OpenSettings,
    Quit,
};

struct MenuEntry {
    std::string_view id;
    std::array<std::string_view, 3> key_path; // the ui texts' keys, unused ones empty
    std::string_view english;
    MenuAction action;
};

// The items in menu order; the separator stands before the last one.
inline constexpr std::array<MenuEntry, 4> MENU_ENTRIES { {
    { "toggle", { "settings", "keybind", "toggle" }, "Show/Hide window", MenuAction::ToggleMeter },
    { "lock", { "settings", "keybind", "lock" }, "Lock/unlock overlay", MenuAction::ToggleLock },
    { "settings", { "settings", "title", {} }, "Settings", MenuAction::OpenSettings },
    { "quit", { "settings", "quit", {} }, "Quit", MenuAction::Quit },
} };

// The menu: toggle, lock, settings, a separator and quit, each text from the
// language's texts, else the English texts, else the English default. Pure.
std::vector<shell::TrayMenuItem> menu_items(std::optional<nlohmann::json> const& texts, std::optional<nlohmann::json> const& english);

// The action of a chosen item's id; none for an id the menu does not hold. Pure.
std::optional<MenuAction> menu_action(std::string_view id);

// Whether a pointer event on the icon shows or hides the meter: the release of
// a middle click, the one click a tray host passes on (a plain click opens the
// menu). Pure.
bool toggles_meter(shell::TrayIconEvent event);

}
