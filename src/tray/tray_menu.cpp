/*
 * Builds the tray menu from MENU_ENTRIES and maps a chosen item's id back to its action. Both read
 * the same table, so an id placed in the menu is one that menu_action knows.
 */
#include "tray/tray_menu.h"

#include "tray/ui_texts.h"

#include <algorithm>
#include <span>
#include <string>

namespace ky::tray {

std::vector<shell::TrayMenuItem> menu_items(std::optional<nlohmann::json> const& texts, std::optional<nlohmann::json> const& english)
{
    std::vector<shell::TrayMenuItem> items;
    for (auto const& entry : MENU_ENTRIES) {
        if (entry.action == MenuAction::Quit)
            items.push_back(shell::TrayMenuItem::separator());
        // Counts the keys before the first empty one: { "settings", "title", {} } gives 2. With no
        // empty key, find returns the end and the count is 3.
        auto const used = std::ranges::find(entry.key_path, std::string_view {}) - entry.key_path.begin();
        std::span<std::string_view const> const key_path(entry.key_path.data(), static_cast<std::size_t>(used));
        items.push_back({ std::string(entry.id), ui_text(texts, english, key_path, entry.english) });
    }
    return items;
}

std::optional<MenuAction> menu_action(std::string_view id)
{
    for (auto const& entry : MENU_ENTRIES) {
        if (entry.id == id)
            return entry.action;
    }
    return std::nullopt;
}

bool toggles_meter(shell::TrayIconEvent event) { return event.button == shell::TrayButton::Middle && event.state == shell::TrayButtonState::Released; }

}
