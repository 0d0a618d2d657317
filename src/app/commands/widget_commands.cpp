/*
 * Answers the calls that pass between plugin pages and widget windows. A widget's page is known by
 * parsing its window label, while a plugin's page goes through widgets_caller, which settles the
 * plugin id and checks the permission before a widget label is built from id and name. Messages
 * run both ways, and hello gives a page that has just loaded the state it could have missed. The
 * commands share the desk's hide reasons and click areas, the kept last messages, the widget locks
 * and the settings.
 */
#include "app/commands/widget_commands.h"

#include "app/commands/arguments.h"
#include "config/settings_keys.h"
#include "game_menus/game_menus.h"
#include "logging/log.h"
#include "plugins/delivery/plugin_delivery.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/dock_members.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/widget_messages.h"
#include "plugins/places/widget_tables.h"
#include "server_clock/server_clock.h"
#include "windows/hidden_with_meter.h"
#include "windows/layout_edit_flag.h"
#include "windows/plugin_seam.h"
#include "windows/plugin_widgets.h"
#include "windows/return_focus.h"
#include "windows/widget_locks.h"
#include "windows/window_ops.h"

#include <fmt/format.h>

namespace ky::app::commands {

namespace {

namespace widgets = plugins::widgets;

// The plugin a plugin page's call acts for, once it holds "widgets".
struct WidgetCaller {
    std::string id;
};

// Finds the plugin from the calling label and the optional `plugin` argument, then asks the host
// for the permission. calling_plugin runs before the null check and is given the null host, so an
// error it reports wins over "plugins are not available".
Result<WidgetCaller> widgets_caller(Call const& call, std::optional<std::string> const& named)
{
    auto host = call.app.shell.state().get<plugins::PluginHost>();
    auto id = KY_TRY(plugins::calling_plugin(host.get(), call.label, named));
    if (!host)
        return Error("plugins are not available");
    KY_TRY_VOID(host->require_permission(id, "widgets"));
    return WidgetCaller { std::move(id) };
}

// The widget whose own page calls.
Result<plugins::WidgetLabel> calling_widget(Call const& call)
{
    auto widget = plugins::parse_widget_label(call.label);
    if (!widget)
        return Error("not a widget window");
    return std::move(*widget);
}

bool layout_editing(Call const& call) { return windows::layout_edit_on(call.app); }

// Null stands for a published menu state from which menu_open draws no answer, so the page can
// tell that apart from false.
nlohmann::json game_menu_json()
{
    auto const open = game_menus::menu_open(game_menus::published_menu_state());
    return open ? nlohmann::json(*open) : nlohmann::json(nullptr);
}

// Falls back to the id when there is no host or no loaded plugin has that id, so the page has
// something to show either way.
std::string plugin_name(plugins::PluginHost const* host, std::string const& id)
{
    if (host) {
        for (auto const& plugin : *host->loaded()) {
            if (plugin.manifest.id == id)
                return plugin.manifest.name;
        }
    }
    return id;
}

// English stands in at three points: no application state, no settings in it, or no language
// stored.
std::string language(Call const& call)
{
    auto state = call.app.state();
    if (!state || !state->settings)
        return "en";
    return state->settings->get(settings_keys::LANGUAGE).value_or("en");
}

// Both shapes carry the same two keys, so a page can read them without testing for their presence;
// a null `seq` says that no message is kept.
nlohmann::json last_json(std::string const& label)
{
    if (auto last = widgets::last_message(label))
        return { { "seq", last->seq }, { "data", last->data } };
    return { { "seq", nullptr }, { "data", nullptr } };
}

nlohmann::json rect_json(shell::Rect const& rect)
{
    return { { "x", rect.x }, { "y", rect.y }, { "width", rect.width }, { "height", rect.height } };
}

// The rectangles of an area call: `rects` when given, else the one
// rectangle of x, y, width and height when all four are; none when neither.
Result<std::optional<std::vector<widgets::ClickRect>>> area_rects(Call const& call)
{
    // A null `rects` counts as absent and falls through to the four numbers, whereas a malformed
    // one is refused here, even if the four numbers are there too.
    auto const* rects = detail::find_argument(call, "rects");
    if (rects != nullptr && !rects->is_null()) {
        auto read = widgets::read_click_rects(*rects);
        if (!read)
            return detail::invalid_argument(call, "rects", read.error().message());
        return std::move(*read);
    }
    auto const x = KY_TRY(optional_argument<double>(call, "x"));
    auto const y = KY_TRY(optional_argument<double>(call, "y"));
    auto const width = KY_TRY(optional_argument<double>(call, "width"));
    auto const height = KY_TRY(optional_argument<double>(call, "height"));
    // One missing number voids the whole rectangle: x, y and width without height give none. A
    // number of the wrong type has already failed in the reads above.
    if (!x || !y || !width || !height)
        return std::nullopt;
    return std::vector { widgets::ClickRect { .x = *x, .y = *y, .width = *width, .height = *height } };
}

}

// Called by a widget's page to learn its starting state. The steps run in order: focus goes back
// to the window that had it, the widget is hidden if its plugin hides when unfocused,
// click-through is set from the lock, and then the reply is built.
void plugin_widget_hello(Call& call)
{
    // The lambda is called on the spot, so an early return inside it, including those hidden in
    // KY_TRY, becomes the one answer to the call. The other commands here follow the same pattern.
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const widget = KY_TRY(calling_widget(call));
        auto const& label = call.label;
        auto& shell = call.app.shell;
        // The recorded window is passed on only if one existed when the record was made; otherwise
        // give_focus_back is told so and gets no window.
        if (auto const front = windows::take_open_foreground(call.app, label))
            windows::give_focus_back(shell, label, front->existed, front->existed ? std::optional(front->window) : std::nullopt);
        // A widget of a plugin that hides while another program is in front
        // starts hidden then, and comes back with the plugin's other windows.
        auto const editing = layout_editing(call);
        // A widget its plugin has closed skips the unfocused hide, so it is not also remembered as
        // one that should come back with the other windows.
        auto const state = call.app.state();
        bool const closed = state && state->desk.holds(label, windows::HideReason::ClosedByPlugin);
        if (!closed
            && windows::hide_as_unfocused(label, editing, [](std::string const& l) { return windows::plugin_seam().hide_when_unfocused(l); }))
            windows::hide_and_remember(call.app, label);
        // Read once and used for both the click-through and the reply, so the page and its window
        // start from the same lock.
        bool const locked = windows::widgets_locked(call.app, widget.plugin);
        windows::set_click_through(call.app, label, locked);
        auto host = shell.state().get<plugins::PluginHost>();
        return nlohmann::json {
            { "plugin", widget.plugin },
            { "name", widget.name },
            { "pluginName", plugin_name(host.get(), widget.plugin) },
            { "language", language(call) },
            { "locked", locked },
            { "layout", editing },
            { "clock", server_clock::clock_payload() },
            { "gameMenu", game_menu_json() },
            { "last", last_json(label) },
        };
    }());
}

// A drag starts when the plugin's widgets are unlocked, or during layout editing even if they are
// locked. A locked widget outside editing does not move, and its page still gets null rather than
// an error.
void plugin_widget_drag(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const widget = KY_TRY(calling_widget(call));
        if (!windows::widgets_locked(call.app, widget.plugin) || layout_editing(call))
            windows::start_drag(call.app.shell, call.label);
        return nullptr;
    }());
}

// Stores the parts of a widget that take clicks. The arguments are read before the caller is
// checked, so a malformed call is refused for its arguments even from a window that is no widget.
void plugin_widget_area(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto rects = KY_TRY(area_rects(call));
        auto const scale = KY_TRY(argument<double>(call, "scale"));
        auto const widget = KY_TRY(calling_widget(call));
        if (!rects)
            return Error("not an area");
        // Passes or refuses the rectangles and the scale together, before the desk is touched, so
        // a refused call leaves the earlier areas in place.
        auto areas = KY_TRY(widgets::checked_areas(std::move(*rects), scale));
        if (auto const state = call.app.state())
            state->desk.set_click_areas(call.label, std::move(areas));
        // Applied again after the new areas are stored, with the lock as it stands now; this call
        // changes the areas and not the lock.
        windows::set_click_through(call.app, call.label, windows::widgets_locked(call.app, widget.plugin));
        return nullptr;
    }());
}

// Passes a message from a widget to its own plugin. The plugin id comes from the window label and
// not from an argument, so a widget cannot post in another plugin's name.
void plugin_widget_post(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto data = KY_TRY(argument<nlohmann::json>(call, "data"));
        auto const widget = KY_TRY(calling_widget(call));
        (void)KY_TRY(widgets::message_text(data));
        // Without a plugin host the message is dropped and the widget still gets null.
        if (auto host = call.app.shell.state().get<plugins::PluginHost>()) {
            // The widget's data sits one level down, beside its name: a widget "timer" posting 5
            // produces data {"name": "timer", "data": 5}. The data is moved here, so message_text
            // has to check it earlier.
            nlohmann::json const payload {
                { "plugin", widget.plugin },
                { "event", "widget-message" },
                { "data", { { "name", widget.name }, { "data", std::move(data) } } },
            };
            plugins::emit_to_plugin(call.app.shell, *host, widget.plugin, payload);
        }
        return nullptr;
    }());
}

// Passes a message from a plugin's page to one of its widgets, whether or not that widget's window
// exists. The permission and the data are checked before a number is drawn or anything is kept.
void plugin_widget_send(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const named = KY_TRY(optional_argument<std::string>(call, "plugin"));
        auto const name = KY_TRY(argument<std::string>(call, "name"));
        auto data = KY_TRY(argument<nlohmann::json>(call, "data"));
        auto const caller = KY_TRY(widgets_caller(call, named));
        (void)KY_TRY(widgets::message_text(data));
        // A name no widget can have reaches no window and keeps nothing.
        if (!plugins::is_widget_name(name))
            return nullptr;
        // The kept copy and the event carry the same number, so a page can recognise a message it
        // meets twice: if hello returned `last` with seq 7, an event with seq 7 is that same
        // message.
        auto const seq = widgets::next_message_number();
        auto const label = plugins::widget_label(caller.id, name);
        // Kept before the window is looked for, so a widget that opens later finds the message in
        // hello's `last`. This has to copy the data, because the payload below moves it away.
        if (widgets::keeps_last_message(caller.id, name))
            widgets::keep_last_message(label, { .seq = seq, .data = data });
        nlohmann::json const payload { { "plugin", caller.id }, { "event", "widget" }, { "data", std::move(data) }, { "seq", seq } };
        if (call.app.shell.window_exists(label))
            call.app.shell.emit_to(label, "plugin-event", payload);
        return nullptr;
    }());
}

// Hides the widget's window instead of destroying it. Closing a widget that has no window is no
// error and answers null.
void plugin_widget_close(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const named = KY_TRY(optional_argument<std::string>(call, "plugin"));
        auto const name = KY_TRY(argument<std::string>(call, "name"));
        auto const caller = KY_TRY(widgets_caller(call, named));
        auto const label = plugins::widget_label(caller.id, name);
        if (!call.app.shell.window_exists(label))
            return nullptr;
        // Dumping the name as JSON puts it in quotes and escapes line breaks and control
        // characters, so whatever the page sent stays on one log line.
        KY_DEBUG("Widgets: {} closes {} (from {})", caller.id, nlohmann::json(name).dump(), call.label);
        // This reason is what plugin_widget_hello looks for when it decides whether to hide a
        // widget as unfocused.
        if (auto const state = call.app.state())
            state->desk.add_reason(label, windows::HideReason::ClosedByPlugin);
        windows::hide(call.app.shell, label);
        return nullptr;
    }());
}

// Remembers a place for a widget and moves its window if there is one. A widget that is not open
// can be placed too; the settings then hold the place.
void plugin_widget_place(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const named = KY_TRY(optional_argument<std::string>(call, "plugin"));
        auto const name = KY_TRY(argument<std::string>(call, "name"));
        auto const x = KY_TRY(argument<std::int32_t>(call, "x"));
        auto const y = KY_TRY(argument<std::int32_t>(call, "y"));
        auto const caller = KY_TRY(widgets_caller(call, named));
        if (!plugins::is_widget_name(name))
            return Error("a widget name is 1 to 32 lowercase letters, digits and '-'");
        KY_TRY_VOID(widgets::check_place(x, y));
        auto& shell = call.app.shell;
        auto const label = plugins::widget_label(caller.id, name);
        bool const open = shell.window_exists(label);
        // This size serves when the widget has no window yet or its size cannot be read, because
        // the screen check needs a whole rectangle and not just a corner.
        shell::Size size { 64, 64 };
        if (open) {
            if (auto outer = shell.outer_size(label))
                size = *outer;
        }
        // From here on the adjusted place counts and not the x and y asked for: it is both what is
        // stored and where the window goes.
        auto const place = widgets::on_some_screen({ .x = x, .y = y, .width = size.width, .height = size.height }, windows::monitor_rects(call.app));
        if (auto state = call.app.state(); state && state->settings) {
            // The same place is written under two keys in two forms: for 100 and 200 the first
            // holds "100,200" and the second "100,200,0,0". A change to one has to be made to the
            // other, or the two disagree.
            state->settings->set(widgets::place_key(caller.id, name), fmt::format("{},{}", place.x, place.y));
            state->settings->set(fmt::format("window.{}.placed", label), fmt::format("{},{},0,0", place.x, place.y));
        }
        if (open)
            KY_TRY_VOID(shell.set_physical_position(label, place));
        return nullptr;
    }());
}

// Reports the outer rectangle of a widget's window, or null when it has none. A position or size
// that cannot be read rejects the call.
void plugin_widget_where(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const named = KY_TRY(optional_argument<std::string>(call, "plugin"));
        auto const name = KY_TRY(argument<std::string>(call, "name"));
        auto const caller = KY_TRY(widgets_caller(call, named));
        auto& shell = call.app.shell;
        auto const label = plugins::widget_label(caller.id, name);
        if (!shell.window_exists(label))
            return nullptr;
        auto const position = KY_TRY(shell.outer_position(label));
        auto const size = KY_TRY(shell.outer_size(label));
        // The screen stays null when the lookup fails or finds no monitor, hence the two tests;
        // the position and size are still reported.
        nlohmann::json screen = nullptr;
        if (auto monitor = shell.current_monitor(label); monitor && *monitor)
            screen = rect_json((*monitor)->work_area);
        return nlohmann::json {
            { "x", position.x },
            { "y", position.y },
            { "width", size.width },
            { "height", size.height },
            { "screen", std::move(screen) },
        };
    }());
}

// The lock is kept per plugin and not per widget, so one call covers all widgets of the calling
// plugin.
void plugin_widgets_lock(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const named = KY_TRY(optional_argument<std::string>(call, "plugin"));
        bool const locked = KY_TRY(argument<bool>(call, "locked"));
        auto const caller = KY_TRY(widgets_caller(call, named));
        windows::set_widgets_locked(call.app, caller.id, locked);
        return nullptr;
    }());
}

void plugin_widgets_locked(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const named = KY_TRY(optional_argument<std::string>(call, "plugin"));
        auto const caller = KY_TRY(widgets_caller(call, named));
        return windows::widgets_locked(call.app, caller.id);
    }());
}

// Editing is checked first, so outside layout editing any window gets that refusal, widget or not.
// The new lock is the opposite of the current one, and the answer is the value just set: a locked
// plugin yields false.
Result<nlohmann::json> toggle_calling_widget_lock(Call const& call)
{
    if (!layout_editing(call))
        return Error("the layout isn't being edited");
    auto const widget = KY_TRY(calling_widget(call));
    bool const locked = !windows::widgets_locked(call.app, widget.plugin);
    windows::set_widgets_locked(call.app, widget.plugin, locked);
    return locked;
}

}
