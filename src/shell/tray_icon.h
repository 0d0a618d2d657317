#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the shell needs to show the one tray icon: its id, image, tooltip and
// menu, and the handlers of its choices and clicks (TraySpec). The icon's
// contents and behaviour are the tray area's and app's; the shell only shows it.
namespace ky::shell {

enum class TrayItemKind : std::uint8_t {
    Item,
    Separator,
};

// One line of the tray icon's menu: an item the user can choose, or a
// separator. Every item is enabled and has no keyboard accelerator.
struct TrayMenuItem {
    std::string id; // what the menu handler receives; empty for a separator
    std::string text;
    TrayItemKind kind { TrayItemKind::Item };

    static TrayMenuItem separator() { return { {}, {}, TrayItemKind::Separator }; }
    bool operator==(TrayMenuItem const&) const = default;
};

enum class TrayButton : std::uint8_t {
    Left,
    Middle,
    Right,
};

enum class TrayButtonState : std::uint8_t {
    Pressed,
    Released,
};

// A pointer event on the icon itself, as far as the tray host passes it on.
struct TrayIconEvent {
    TrayButton button;
    TrayButtonState state;
    bool operator==(TrayIconEvent const&) const = default;
};

// The one tray icon of the process. Its menu opens when the icon is clicked;
// the handlers run on the UI thread.
struct TraySpec {
    std::string id; // the icon's id on the tray host
    std::string icon_path; // a PNG file the tray host can read
    std::string tooltip; // shown by the host as the icon's title
    std::vector<TrayMenuItem> menu;
    std::function<void(std::string const& id)> on_item; // an item was chosen
    std::function<void(TrayIconEvent event)> on_icon; // a click on the icon that did not open the menu
};

}
