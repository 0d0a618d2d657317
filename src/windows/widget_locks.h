#pragma once

#include "shell/shell.h"
#include "windows/context.h"

#include <string>
#include <string_view>
#include <vector>

// A plugin's widgets are unlocked (the player drags and clicks them) or locked
// (they stay put and every click goes through to the game), all of a plugin's
// widgets together; the choice is kept in dpsMeter.pluginWidgetsLocked.<id>.
// An unlocked widget with click areas takes the mouse only over them. While the
// layout is edited every widget takes the mouse, and widgets with a kept place
// that are not open stand in so that they can be placed too. Any thread.
namespace ky::windows {

// dpsMeter.pluginWidgetsLocked.<id> is exactly "true"; false without the state.
bool widgets_locked(Context const& context, std::string_view plugin);
bool widgets_locked(config::Settings const& settings, std::string_view plugin);

// Keeps the lock (when the state is there), gives every widget window of the
// plugin its pointer rule, and tells each of them and (through the plugin
// seam) the plugin's page with "plugin-event" {"plugin", "event": "locked",
// "data": locked}.
void set_widgets_locked(Context const& context, std::string const& plugin, bool locked);

// The window's pointer rule: every click while the layout is edited; none
// when locked; only over its click areas (as the desk keeps them) when
// unlocked with some; every click otherwise.
void set_click_through(shell::Shell& shell, Desk const& desk, std::string const& label, bool locked);
// The same with the desk of the window state; without the state a window has
// no click areas.
void set_click_through(Context const& context, std::string const& label, bool locked);

// set_click_through with its plugin's lock for a widget window; any other
// window is left alone.
void apply_lock(Context const& context, std::string const& label);
void apply_lock_all(Context const& context);

// Whether some visible widget window's plugin leaves its widgets unlocked (a
// failed visibility query counts as not visible).
bool unlocked_widget_visible(Context const& context);

// A loaded, turned-on plugin holding "widgets": its id and the name it gives
// itself.
struct WidgetPlugin {
    std::string id;
    std::string name;
};

// The plugins with widgets, as the plugin seam tells them.
std::vector<WidgetPlugin> widget_plugins();

// Layout editing begins: every widget of one of `plugins` that has a kept
// place, was opened by its plugin within the last 7 days and is not open now
// gets a stand-in window.
void open_layout_stand_ins(Context const& context, std::vector<WidgetPlugin> const& plugins);

// Layout editing ended: a stand-in opened new closes (and forgets its click
// areas); one that showed a widget its plugin had closed is hidden and closed
// again; a widget its plugin opened meanwhile stays.
void end_layout_edit(Context const& context);

}
