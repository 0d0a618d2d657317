/*
 * Brings up the Settings window, alone or at a named section. open_settings_at checks the name,
 * leaves it where the page will find it, and then relies on show_settings to build the window or
 * raise the one already there.
 */
#include "app/settings_window.h"

#include "app/commands/handover.h"
#include "windows/focus_watch.h"
#include "windows/tool_windows.h"
#include "windows/window_hand_overs.h"
#include "windows/window_labels.h"
#include "windows/window_ops.h"

#include <algorithm>

namespace ky::app {

namespace {

constexpr std::size_t LONGEST_SECTION = 24;

}

bool is_settings_section(std::string_view name)
{
    // "fight-log" passes, while "Log", "tab2" and a name of 25 letters are refused.
    return !name.empty() && name.size() <= LONGEST_SECTION && std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

Result<void> show_settings(AppHandle app) { return show_settings(app, windows::focus_watch_labels(), windows::watch_env(app)); }

Result<void> show_settings(AppHandle app, windows::FocusWatchLabels& labels, windows::WatchEnv const& env)
{
    if (!app.shell.window_exists(windows::SETTINGS_LABEL))
        return windows::open_settings_window(app); // the new page reads a kept section itself
    windows::show_topmost_no_activate(app.shell, windows::SETTINGS_LABEL);
    spawn_focus_watch_once(app.shell, windows::SETTINGS_LABEL, labels, env);
    (void)app.shell.focus(windows::SETTINGS_LABEL); // a window that went meanwhile takes no focus
    app.shell.emit_to(windows::SETTINGS_LABEL, "settings-shown", nullptr);
    return {};
}

Result<void> open_settings_at(AppHandle app, std::string const& section) { return open_settings_at(app, section, windows::focus_watch_labels(), windows::watch_env(app)); }

Result<void> open_settings_at(AppHandle app, std::string const& section, windows::FocusWatchLabels& labels, windows::WatchEnv const& env)
{
    if (!is_settings_section(section))
        return Error("not a section");
    // The name goes out or is stored before show_settings runs: a new page must find it already
    // kept when it loads, and an open one is sent "settings-section" ahead of "settings-shown".
    if (app.shell.window_exists(windows::SETTINGS_LABEL))
        app.shell.emit_to(windows::SETTINGS_LABEL, "settings-section", section);
    else
        commands::store_settings_section(section);
    return show_settings(app, labels, env);
}

}
