#pragma once

#include "app/commands/command.h"
#include "base/result.h"

#include <nlohmann/json.hpp>

// The commands between a plugin, its widgets and the core. A widget's own
// page calls hello, drag, area and post about itself (its plugin and name read
// from the window's label); the plugin's page (its window or its dock tab)
// calls send, close, place, where and the lock commands, naming the widget.
// Every refusal comes before anything is kept or sent. UI thread.
namespace ky::app::commands {

void plugin_widget_hello(Call& call);
void plugin_widget_drag(Call& call);
void plugin_widget_area(Call& call);
void plugin_widget_post(Call& call);
void plugin_widget_send(Call& call);
void plugin_widget_close(Call& call);
void plugin_widget_place(Call& call);
void plugin_widget_where(Call& call);
void plugin_widgets_lock(Call& call);
void plugin_widgets_locked(Call& call);

// The body of the inline layout_toggle_widget_lock: during layout editing, a
// widget window flips its plugin's lock and answers the new one.
Result<nlohmann::json> toggle_calling_widget_lock(Call const& call);

}
