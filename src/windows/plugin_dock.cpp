/*
 * Keeps the dock window in step with tabs whose shown or hidden state is kept outside the window.
 * Callers change a tab's state first and then run sync_dock, which reads it afresh and builds,
 * shows, hides or closes the window. An opening carries a numbered request from the shared
 * DockState; hiding, closing or undocking moves the counter on, so an opening under way finds
 * itself outdated and stops. The tab to focus reaches an existing page as an event, and a page
 * still being built through pending_focus, which dock_hello hands over once.
 */
#include "windows/plugin_dock.h"

#include "config/settings_keys.h"
#include "logging/log.h"
#include "plugins/delivery/plugin_feed.h"
#include "plugins/delivery/plugin_theme.h"
#include "plugins/host/plugin_list.h"
#include "plugins/host/plugin_path.h"
#include "plugins/host/window_states.h"
#include "plugins/places/dock_geometry.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/plugin_window_place.h"
#include "plugins/places/plugin_window_size.h"
#include "windows/meter_visibility.h"
#include "windows/plugin_seam.h"
#include "windows/plugin_windows.h"
#include "windows/return_focus.h"
#include "windows/rule_hidden_windows.h"
#include "windows/watch_thread.h"
#include "windows/window_ops.h"
#include "json/json.h"

#include <algorithm>
#include <chrono>

namespace ky::windows {

namespace {

// Stands where a plugin id would in the keys for window place and size, so the dock's own geometry
// is kept by the same functions as a plugin window's.
constexpr char const* DOCK_PLACE_KEY = "_dock";

// Null while no application state is registered, so callers test it or pass the raw pointer on to
// functions that take null.
std::shared_ptr<config::Settings> settings_of(Context context)
{
    auto state = context.state();
    return state ? state->settings : nullptr;
}

bool listed(std::vector<std::string> const& ids, std::string const& id) { return std::ranges::find(ids, id) != ids.end(); }

// Native visibility: a window that is gone or cannot be asked is not on screen.
bool dock_visible(Context context)
{
    auto visible = context.shell.is_visible(DOCK_WINDOW);
    return visible && *visible;
}

// Request start and later checks both read the runtime's clock, so their difference is a true
// elapsed time.
std::uint64_t runtime_ms(Context context)
{
    auto since = context.runtime.now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::unique_ptr<front_window::Probe> open_front_probe(Context context)
{
    return context.watchers ? context.watchers->open_probe() : front_window::open_probe();
}

// Picks its source by the same test as open_front_probe: the context's watchers when set, else the
// system. A request compares two answers of this function, so both have to come from one source.
std::optional<std::uint64_t> front_now(Context context)
{
    return context.watchers ? front_window_now(*context.watchers) : front_window_now();
}

void show_meter_unless_other_surface(Context context)
{
    if (!other_surface_visible(context, DOCK_WINDOW))
        apply_meter_shown(context, true);
}

// Moves the dock to its kept place when that lies on some work area (a window
// off every work area stays where the desktop put it).
void move_to_kept_place(Context context)
{
    auto settings = settings_of(context);
    auto text = settings ? settings->get(settings_keys::plugin_window_place(DOCK_PLACE_KEY)) : std::nullopt;
    auto kept = plugins::read_window_place(text);
    if (!kept)
        return;
    // Stays empty when the size cannot be read; the place is then judged without a width.
    std::optional<int> width;
    if (auto outer = context.shell.outer_size(DOCK_WINDOW))
        width = outer->width;
    // No monitor listed: the work areas could not be read, and the place stands.
    std::optional<std::vector<shell::Rect>> areas;
    if (auto monitors = context.shell.monitors(); !monitors.empty()) {
        areas.emplace();
        for (auto const& monitor : monitors)
            areas->push_back(monitor.work_area);
    }
    if (auto place = plugins::usable_window_place(kept, width, areas))
        (void)context.shell.set_physical_position(DOCK_WINDOW, *place);
}

// Shows the dock at its kept place without taking the focus.
void show_at_kept_place(Context context) { windows::show_at_kept_place(context, DOCK_WINDOW, DOCK_PLACE_KEY); }

// Keeps the wish to show or hide plugin `id`'s tab; the plugin's page hears
// "visible" through the seam first.
void set_tab_state(Context context, std::string const& id, std::string const& state)
{
    // The event's data is true for exactly "shown" and false for any other state.
    plugin_seam().send_to_plugin(id, nlohmann::json { { "plugin", id }, { "event", "visible" }, { "data", state == "shown" } });
    set_window_state(context, nullptr, id, state);
}

// Empty without settings, so a list with entries also proves that the settings exist; sync_dock
// relies on this.
std::vector<std::string> closed_with(config::Settings const* settings)
{
    return settings ? plugins::setting_list(*settings, settings_keys::PLUGIN_DOCK_CLOSED_WITH) : std::vector<std::string> {};
}

// The opening task for a docked plugin, as the dock button asks for it.
Result<void> open_docked_plugin(Context context, std::string const& id)
{
    auto settings = settings_of(context);
    if (settings && listed(plugins::setting_list(*settings, settings_keys::PLUGINS_DISABLED), id))
        return Error("that plugin is turned off");
    // Takes back the mark close_dock set with true, as this plugin is being opened now.
    if (auto state = context.state())
        state->desk.remember_for_reopen(id, false);
    // Comes before the opening, because open_dock_for looks at whether the tab is shown when it
    // decides if its request still stands.
    set_tab_state(context, id, "shown");
    return open_dock_for(context, id);
}

}

std::shared_ptr<DockState> dock_state(shell::Shell& shell)
{
    if (auto state = shell.state().get<DockState>())
        return state;
    (void)shell.state().manage(std::make_shared<DockState>()); // a racing first caller's state wins
    // Reads back what is registered instead of returning the object just made, so that racing
    // first callers share one counter and one set of mutexes.
    return shell.state().get<DockState>();
}

// An opening compares its own number with the counter: a request numbered 7 that finds 8 gives up.
void cancel_dock_openings(Context context) { dock_state(context.shell)->requests.bump(); }

std::vector<std::string> docked_plugin_ids(Context) { return plugin_seam().docked_plugins(); }

std::vector<std::string> shown_tab_ids(Context context)
{
    auto ids = docked_plugin_ids(context);
    auto settings = settings_of(context);
    // Starts from the docked list and only removes, so the order of the tabs is kept.
    std::erase_if(ids, [&](std::string const& id) { return !plugins::window_shown(settings.get(), id); });
    return ids;
}

nlohmann::json dock_layout_json(Context context)
{
    auto settings = settings_of(context);
    auto states = settings ? settings->get(settings_keys::PLUGIN_WINDOWS) : std::nullopt;
    return plugin_seam().dock_layout(states);
}

nlohmann::json dock_hello(Context context)
{
    auto hello = dock_layout_json(context);
    auto settings = settings_of(context);
    hello["language"] = (settings ? settings->get(settings_keys::LANGUAGE) : std::nullopt).value_or("tr");
    hello["theme"] = plugins::to_json(plugins::theme(settings.get()));
    auto state = dock_state(context.shell);
    std::optional<std::string> focus;
    {
        std::lock_guard lock(state->focus_mutex);
        // Taking and clearing are one step under the mutex, so a page that says hello twice, after
        // a reload for instance, gets the focus only the first time.
        focus = std::exchange(state->pending_focus, std::nullopt);
    }
    if (focus)
        hello["focus"] = *focus;
    return hello;
}

// Safe to call repeatedly: each call reads the docked and shown lists anew and acts on the
// difference from the window's real state.
void sync_dock(Context context, std::optional<std::string> bring_forward)
{
    auto docked = docked_plugin_ids(context);
    bool const exists = context.shell.window_exists(DOCK_WINDOW);
    auto state = dock_state(context.shell);
    if (docked.empty()) {
        // Bumped even when no window exists, since an opening may be about to build one.
        state->requests.bump();
        if (exists)
            (void)context.shell.request_close(DOCK_WINDOW);
        return;
    }

    auto settings = settings_of(context);
    auto const shown = shown_tab_ids(context);
    auto const remembered = closed_with(settings.get());
    // Waits for one shown tab before bringing back the rest. Closed with a and b, then opened on
    // a: shown is [a], remembered is [a, b], the list is emptied and b is marked shown. With no
    // tab shown the list stays, which lets close_dock write it and sync right after.
    if (!shown.empty() && !remembered.empty()) {
        // The settings can be dereferenced here because remembered has entries. The list is
        // emptied before the tabs are marked, so a sync that runs meanwhile does not bring them
        // back a second time.
        plugins::change_setting(*settings, settings_keys::PLUGIN_DOCK_CLOSED_WITH, [](std::optional<std::string> const&) -> std::optional<std::string> { return "[]"; });
        for (auto const& id : remembered) {
            if (listed(docked, id) && !listed(shown, id))
                set_tab_state(context, id, "shown");
        }
    }

    if (!exists) {
        {
            std::lock_guard lock(state->focus_mutex);
            // Replaces what an earlier call left, also with none, so the new page focuses only
            // what the latest caller wanted.
            state->pending_focus = bring_forward;
        }
        // The window is built later on the runtime, so it may not exist yet when this function
        // returns. It starts hidden if no tab was shown.
        open_dock_later(context, !shown.empty());
        return;
    }

    // The layout goes first, so the page has heard of the tab before it is told to focus it.
    context.shell.emit_to(DOCK_WINDOW, "dock-layout", dock_layout_json(context));
    if (bring_forward)
        context.shell.emit_to(DOCK_WINDOW, "dock-focus", *bring_forward);
    // Asked of the desktop rather than remembered, so the branches below act only on a change: a
    // dock already in the right state is neither shown nor hidden again.
    bool const visible = dock_visible(context);
    if (visible && shown.empty()) {
        (void)context.shell.hide(DOCK_WINDOW);
        show_meter_unless_other_surface(context);
    } else if (!visible && !shown.empty()) {
        // A dock whose plugins all hide while the game is closed waits, hidden,
        // for the game's window; the rule's pass shows it then.
        if (settings && plugin_seam().hide_while_game_closed(DOCK_WINDOW, plugins::game_running()))
            hide_by_rule(context, DOCK_WINDOW);
        else
            show_at_kept_place(context);
    }
}

Result<void> open_dock_window(Context context, bool show)
{
    // An existing window is a success and is left as it is; `show` counts only for a window built
    // here.
    if (context.shell.window_exists(DOCK_WINDOW))
        return {};
    auto settings = settings_of(context);
    auto const size = plugins::saved_window_size(settings.get(), DOCK_PLACE_KEY).value_or(plugins::DOCK_DEFAULT_SIZE);
    KY_TRY_VOID(context.shell.create_window(shell::WindowSpec {
        .label = DOCK_WINDOW,
        .url = shell::asset_url("plugin-dock.html"),
        .title = "Kyrdane Plugins (plugin)",
        .size = size,
        .min_size = plugins::DOCK_MINIMUM_SIZE,
        .decorations = shell::Decorations::Frameless,
        .transparent = true,
        .stacking = shell::Stacking::OnTop,
        .taskbar = shell::Taskbar::Shown,
        .focus_on_show = shell::FocusOnShow::Leave,
        .visibility = show ? shell::Visibility::Shown : shell::Visibility::Hidden,
        .resizing = shell::Resizing::Resizable,
    }));
    // Needs the finished window, because the kept place is checked against its outer width.
    move_to_kept_place(context);
    return {};
}

void open_dock_later(Context context, bool show)
{
    // The context is captured by value, as the task outlives this call. Nobody waits for the
    // result, so a failure can only be logged.
    context.runtime.post([context, show] {
        if (auto opened = open_dock_window(context, show); !opened)
            KY_INFO("Plugins: the dock could not open: {}", opened.error().message());
    });
}

Result<void> open_dock_for(Context context, std::string const& id)
{
    if (!listed(docked_plugin_ids(context), id))
        return Error("that plugin is not in the dock");
    auto state = dock_state(context.shell);
    // Notes the number, the time and the front window before any slow step, so that whatever
    // changes during the building shows up in the comparison.
    auto const request = state->requests.start(id, runtime_ms(context), front_now(context));

    if (!context.shell.window_exists(DOCK_WINDOW)) {
        {
            std::lock_guard lock(state->focus_mutex);
            // Set before the window is built, since its page may say hello as soon as it exists.
            state->pending_focus = id;
        }
        // Built hidden; sync_dock shows it once the request has been checked. A failure counts
        // only if there is still no window: another thread may have built it since the test above.
        if (auto opened = open_dock_window(context, false); !opened && !context.shell.window_exists(DOCK_WINDOW))
            return opened;
    }

    // The front window is asked first: the desktop is the slowest to answer,
    // and what changed meanwhile is then seen by the rest.
    auto now = [&] {
        auto foreground = front_now(context);
        return plugins::DockNow {
            .tab_shown = listed(shown_tab_ids(context), id),
            .counter = state->requests.value(),
            .now_ms = runtime_ms(context),
            .foreground = foreground,
        };
    };
    // Giving up is a success for the caller. A dock built just above then stays hidden, as the
    // sync that would show it is skipped.
    if (!plugins::request_still_current(request, now())) {
        // Read again for the log alone; these values can differ from the ones that decided.
        auto const seen = now();
        KY_DEBUG("Dock: opening {} given up (a newer request {}, {} ms, tab shown {}, focus unchanged {})", id,
            seen.counter != request.number, seen.now_ms - request.started_ms, seen.tab_shown,
            request.foreground.has_value() && seen.foreground == request.foreground);
        return {};
    }

    sync_dock(context, id);
    if (context.shell.window_exists(DOCK_WINDOW))
        KY_DEBUG("Dock: opened for {}: {}", id, dock_visible(context) ? "on screen" : "still not on screen");
    // Checked a second time because syncing takes window operations, during which the user may
    // have moved to another window; the focus must not be pulled away from it.
    if (plugins::request_still_current(request, now()) && dock_visible(context)) {
        // A minimised state that cannot be read counts as not minimised, so only a known minimised
        // dock is denied the front.
        auto minimized = context.shell.is_minimized(DOCK_WINDOW);
        auto native = context.shell.native_window(DOCK_WINDOW);
        if (native && !(minimized && *minimized))
            (void)open_front_probe(context)->give_front_to(*native); // a refused front leaves the dock where it is
    }
    return {};
}

// Hides only the window: the tabs keep their state and no list is written, unlike close_dock. A
// later sync with a shown tab can therefore show the dock again.
void hide_dock(Context context)
{
    dock_state(context.shell)->requests.bump();
    if (!context.shell.window_exists(DOCK_WINDOW))
        return;
    (void)context.shell.hide(DOCK_WINDOW);
    show_meter_unless_other_surface(context);
}

void record_tab_state(Context context, std::string const& id)
{
    // Gathered before the mutex is taken, because asking for visibility is a window operation and
    // may wait for the UI thread.
    DockTabRecord const record { .dock_visible = dock_visible(context), .tab_shown = listed(shown_tab_ids(context), id) };
    auto state = dock_state(context.shell);
    std::lock_guard lock(state->records_mutex);
    // Leaves an existing record alone: if a plugin shows its tab twice, the second call would
    // otherwise record the state its own first call produced.
    state->tab_records.try_emplace(id, record);
}

std::optional<DockTabRecord> take_tab_record(Context context, std::string const& id)
{
    auto state = dock_state(context.shell);
    std::lock_guard lock(state->records_mutex);
    // Removes the record as it reads it, so the next record_tab_state for this plugin starts anew.
    auto node = state->tab_records.extract(id);
    if (node.empty())
        return std::nullopt;
    return node.mapped();
}

void close_dock(Context context)
{
    dock_state(context.shell)->requests.bump();
    // Must be read before the tabs are marked hidden below. With a, b and c docked and a and c
    // shown, the list kept is a and c; afterwards it would be empty.
    auto const shown = shown_tab_ids(context);
    if (auto settings = settings_of(context))
        plugins::change_setting(*settings, settings_keys::PLUGIN_DOCK_CLOSED_WITH, [&](std::optional<std::string> const&) -> std::optional<std::string> { return json::to_text(shown); });
    if (auto state = context.state()) {
        for (auto const& id : shown)
            state->desk.remember_for_reopen(id, true);
    }
    // Goes over the docked plugins, not just the shown ones, so no tab is left that would keep the
    // dock on screen.
    for (auto const& id : docked_plugin_ids(context))
        set_tab_state(context, id, "hidden");
    // Finds no shown tab, so it hides the window and leaves the list written above for the next
    // opening.
    sync_dock(context, std::nullopt);
}

Result<void> fold_dock(Context context, std::string const& label, std::optional<double> height)
{
    if (label != DOCK_WINDOW)
        return Error("not the dock");
    auto state = dock_state(context.shell);
    // Held to the end, so a fold and an unfold from two threads cannot mix their sizes or their
    // use of before_fold.
    std::lock_guard lock(state->fold_mutex);
    if (height) {
        // Scale and size are read before anything changes: if either fails, before_fold and the
        // window are as they were.
        auto scale = KY_TRY(context.shell.scale_factor(label));
        auto inner = KY_TRY(context.shell.inner_size(label));
        // The strip is lower than the normal dock, so the minimum is set before the size; the old
        // minimum would otherwise stand in the way.
        auto const resize = plugins::fold_dock(state->before_fold, inner, scale, *height);
        (void)context.shell.set_min_size(label, resize.minimum_logical); // a refused minimum leaves the old one
        return context.shell.set_physical_size(label, resize.inner_physical);
    }
    // None means there is no fold to undo, so unfolding twice is harmless and succeeds.
    auto const resize = plugins::unfold_dock(state->before_fold);
    if (!resize)
        return {};
    (void)context.shell.set_min_size(label, resize->minimum_logical);
    return context.shell.set_physical_size(label, resize->inner_physical);
}

std::optional<shell::Point> dock_place_beside_meter(Context context)
{
    if (!context.shell.window_exists(METER_LABEL))
        return std::nullopt;
    auto meter_monitor = context.shell.current_monitor(METER_LABEL);
    auto dock_monitor = context.shell.current_monitor(DOCK_WINDOW);
    // Two levels are tested: the question may fail, or it may succeed and name no monitor.
    if (!meter_monitor || !*meter_monitor || !dock_monitor || !*dock_monitor)
        return std::nullopt;
    auto meter_place = context.shell.outer_position(METER_LABEL);
    auto meter_size = context.shell.outer_size(METER_LABEL);
    auto dock_size = context.shell.outer_size(DOCK_WINDOW);
    if (!meter_place || !meter_size || !dock_size)
        return std::nullopt;
    shell::Rect const meter { meter_place->x, meter_place->y, meter_size->width, meter_size->height };
    return plugins::place_beside_meter(meter, **meter_monitor, **dock_monitor, *dock_size);
}

Result<bool> toggle_dock(Context context)
{
    if (context.shell.window_exists(DOCK_WINDOW)) {
        auto visible = context.shell.is_visible(DOCK_WINDOW);
        auto minimized = context.shell.is_minimized(DOCK_WINDOW);
        bool const on_screen = visible && *visible;
        KY_DEBUG("Dock: {} (visible {}, minimised {})", on_screen ? "on screen" : "not on screen", visible && *visible,
            minimized && *minimized);
        // The cases go in order: on another monitor, covered, in plain view. Only the last closes,
        // so a press that brought the dock into view needs a second one to close it.
        if (on_screen && context.shell.native_window(DOCK_WINDOW)) {
            if (auto place = dock_place_beside_meter(context)) {
                (void)context.shell.set_physical_position(DOCK_WINDOW, *place);
                KY_DEBUG("Dock: on another screen than the meter: brought beside it at {},{}", place->x, place->y);
                show_topmost_no_activate(context.shell, DOCK_WINDOW);
                return true;
            }
            if (auto above = covering_window_title(context.shell, DOCK_WINDOW)) {
                KY_DEBUG("Dock: under {}: brought forward", *above);
                show_topmost_no_activate(context.shell, DOCK_WINDOW);
                return true;
            }
            KY_DEBUG("Dock: closed by its button");
            close_dock(context);
            return false;
        }
    }
    auto settings = settings_of(context);
    // The kept list is only read here. It has to survive until the sync inside the opening, which
    // uses it to bring back the other tabs.
    std::optional<std::string> const tab = plugin_seam().dock_tab_to_reopen(closed_with(settings.get()));
    if (!tab)
        return Error("no plugin is in the dock");
    // Opening one tab is enough. Closed with a and b, opening a lets sync_dock mark b shown too.
    KY_TRY_VOID(open_docked_plugin(context, *tab));
    // Also the answer when the opening gave up quietly, since that is no error.
    return true;
}

Result<void> set_docked(Context context, std::string const& id, bool docked,
    std::function<Result<void>(std::string const&)> const& open_own_window)
{
    if (!plugins::is_plugin_id(id))
        return Error("not a plugin id");
    auto settings = settings_of(context);
    if (!settings)
        return Error("no app state");
    plugins::change_setting_list(*settings, settings_keys::PLUGINS_OWN_WINDOW, [&](std::vector<std::string>& own) {
        // Removed first in both cases, so the id is in the list at most once: undocking b with [a,
        // b] gives [a, b], not [a, b, b].
        std::erase(own, id);
        if (!docked)
            own.push_back(id);
    });
    set_tab_state(context, id, "shown");

    // An opening error is held back until the end, so that docking still closes the plugin's own
    // window.
    Result<void> result;
    if (docked) {
        // The id can be missing though it was just docked, for example when the plugin is turned
        // off. The choice is kept and only the dock is synced.
        if (listed(docked_plugin_ids(context), id))
            result = open_dock_for(context, id);
        else
            sync_dock(context, std::nullopt);
        std::string const own_window = std::string(plugins::PLUGIN_WINDOW_PREFIX) + id;
        if (context.shell.window_exists(own_window))
            (void)context.shell.request_close(own_window); // a window already going needs nothing
    } else {
        // An opening still under way may be for this very plugin, whose tab is about to leave the
        // dock.
        cancel_dock_openings(context);
        sync_dock(context, std::nullopt);
        // A plugin that is turned off gets no window now, but its choice of an own window is
        // already stored.
        if (!listed(plugins::setting_list(*settings, settings_keys::PLUGINS_DISABLED), id))
            result = open_own_window(id);
    }
    // On an error the stored choice and the shown mark stay; nothing is rolled back.
    KY_TRY_VOID(result);
    KY_INFO("Plugins: {} {}", id, docked ? "docked" : "in its own window");
    return {};
}

}
