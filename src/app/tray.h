#pragma once

#include "app/app_handle.h"
#include "shell/tray_icon.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The tray icon: a way to the meter that does not depend on any of its windows.
// A click opens its menu (Show/Hide window, Lock/unlock overlay, Settings,
// Quit, in the interface language); a middle click shows or hides the meter.
namespace ky::app::tray {

// The icon's image and where its file goes.
struct IconSource {
    std::span<std::uint8_t const> png; // empty: the program has no icon, and no tray icon is made
    std::optional<std::string> runtime_dir; // $XDG_RUNTIME_DIR
};

// Creates the icon once during setup, after the application state is
// registered: the program's own icon, written into a private folder. A failure
// logs WARN "Tray: could not add the icon: {}" and the program goes on without
// it; nothing is retried. UI thread.
void create(AppHandle app);
void create(AppHandle app, IconSource const& icon);

// Whether a tray host shows the icon, so that the user can reach the meter
// through it; false while no host shows it, even when the icon exists. Any
// thread (it may wait for the UI thread).
bool present(AppHandle app);

// Rebuilds the menu in the current language; a failure keeps the old menu and
// is not reported. Any thread (it may wait for the UI thread).
void refresh_menu(AppHandle app);

// The menu in the language of dpsMeter.language ("en" when it is not set or
// the application state is not registered), its texts from the ui language
// files (see tray/ui_texts.h). Any thread; reads files.
std::vector<shell::TrayMenuItem> build_menu(AppHandle app);

// A chosen menu item, by id: toggle shows or hides the meter, lock turns the
// overlay lock over, settings opens Settings from a runtime task (a failure
// logs WARN "Tray: could not open Settings: {}"), quit ends the program in
// order with exit code 0. Any other id does nothing. UI thread.
void on_menu_event(AppHandle app, std::string const& id);

// A pointer event on the icon: a middle click's release shows or hides the
// meter; every other event does nothing. UI thread.
void on_icon_event(AppHandle app, shell::TrayIconEvent event);

}
