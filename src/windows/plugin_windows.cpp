/*
 * Opens, shows, places, resizes and closes the windows plugins have of their own, and brings them
 * in line with the plugin list after a reload. Opening looks the plugin up in the host, builds the
 * window with the saved or default size and then applies the saved place. Moves and resizes are
 * gathered in tables shared through the shell's registry, which answer with a due time; a task
 * posted for that time stores them in the settings. Closing stores what is still waiting at once.
 * The same tables remember the size from before a fit, under a mutex, until it is restored.
 */
#include "windows/plugin_windows.h"

#include "config/settings_keys.h"
#include "logging/log.h"
#include "plugins/delivery/plugin_delivery.h"
#include "plugins/host/plugin_host.h"
#include "plugins/host/plugin_list.h"
#include "plugins/host/window_states.h"
#include "plugins/places/dock_members.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/plugin_window_place.h"
#include "plugins/places/plugin_window_size.h"
#include "windows/plugin_dock.h"
#include "windows/plugin_widgets.h"
#include "windows/window_ops.h"
#include "windows/window_placement.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <set>
#include <string_view>

namespace ky::windows {

namespace {

using std::chrono::milliseconds;

// The waits between the three re-applications of a shown window's place.
constexpr std::array<milliseconds, 3> PLACE_RETRIES { milliseconds(40), milliseconds(120), milliseconds(250) };

// Bounds, in logical pixels, for the height a page may ask for.
constexpr double FIT_MIN_HEIGHT = 40;
constexpr double FIT_MAX_HEIGHT = 1200;
constexpr int MIN_WIDTH = 240;
// Caps the minimum height after a fit or restore, so a tall window can still be made smaller: a
// height of 500 gives a minimum of 230, a height of 100 gives 100.
constexpr int MIN_HEIGHT_CAP = 230;

// A time before the clock's epoch becomes 0, because a negative count turned unsigned would be a
// huge time far in the future.
std::uint64_t runtime_now_ms(Context context)
{
    auto const since = std::chrono::duration_cast<milliseconds>(context.runtime.now().time_since_epoch()).count();
    return since < 0 ? 0 : static_cast<std::uint64_t>(since);
}

// The reverse of runtime_now_ms on the same clock, so a due time counted from one can be posted
// with the other.
blocking::AsyncRuntime::TimePoint runtime_at_ms(std::uint64_t ms) { return blocking::AsyncRuntime::TimePoint(milliseconds(ms)); }

config::Settings* plugin_window_settings(Context context)
{
    auto state = context.state();
    return state ? state->settings.get() : nullptr;
}

// Stores what has waited long enough; a write that finds nothing pending (a
// later one took it) stores nothing.
void write_due(Context context)
{
    auto writes = plugin_window_tables(context.shell).writes.take_due(runtime_now_ms(context));
    auto state = context.state();
    if (!state)
        return;
    for (auto const& write : writes)
        state->settings->set(write.key, write.value);
}

// No due time means no task is posted.
void write_when_due(Context context, std::optional<std::uint64_t> due)
{
    if (due)
        context.runtime.post_at(runtime_at_ms(*due), [context] { write_due(context); });
}

// Moves the window to `place` again after each wait of the schedule; a window
// that is gone meanwhile is left alone.
void reapply_place(Context context, std::string const& label, shell::Point place, std::size_t step, blocking::AsyncRuntime::TimePoint from)
{
    if (step >= PLACE_RETRIES.size())
        return;
    // Counted from the planned time of the step before, not from when it ran, so a late task does
    // not stretch the schedule. The waits add up: the moves fall 40, 160 and 410 ms after the
    // start.
    auto const when = from + PLACE_RETRIES[step];
    context.runtime.post_at(when, [context, label, place, step, when] {
        if (context.shell.window_exists(label))
            (void)context.shell.set_physical_position(label, place); // a refused move leaves the window where it is
        reapply_place(context, label, place, step + 1, when);
    });
}

// Holds copies, so the facts stay good once the host's loaded list is let go.
struct PluginFacts {
    std::string name;
    shell::Size default_size;
};

// A host with nothing loaded and an id that is not in the list end in the same error.
Result<PluginFacts> plugin_facts(plugins::PluginHost const& host, std::string const& id)
{
    auto loaded = host.loaded();
    if (loaded) {
        for (auto const& plugin : *loaded) {
            if (plugin.manifest.id == id)
                return PluginFacts { plugin.manifest.name, plugins::default_window_size(plugin.manifest.ui.value) };
        }
    }
    return Error("no such plugin");
}

// The minimum size comes from the plugin's default size, not from the size asked for, so a window
// saved large can still be shrunk. The show flag decides both whether the window is visible and
// whether it takes the focus.
shell::WindowSpec plugin_window_spec(std::string const& id, PluginFacts const& facts, shell::Size size, bool show)
{
    return shell::WindowSpec {
        .label = plugin_window_label(id),
        .url = shell::asset_url("plugin-host.html"),
        .startup_script = fmt::format("window.__KY_PLUGIN_ID__ = {};", nlohmann::json(id).dump()),
        .title = fmt::format("{} (plugin)", facts.name),
        .size = size,
        .min_size = plugins::minimum_window_size(facts.default_size),
        .decorations = shell::Decorations::Frameless,
        .transparent = true,
        .background = shell::Rgba { .alpha = 0 },
        .stacking = shell::Stacking::OnTop,
        .taskbar = shell::Taskbar::Shown,
        .focus_on_show = show ? shell::FocusOnShow::Take : shell::FocusOnShow::Leave,
        // A window the player left hidden is never mapped, so it does not flash
        // up; its page loads and runs all the same.
        .visibility = show ? shell::Visibility::Shown : shell::Visibility::Hidden,
        .resizing = shell::Resizing::Resizable,
    };
}

}

PluginWindowTables& plugin_window_tables(shell::Shell& shell)
{
    auto& registry = shell.state();
    if (auto tables = registry.get<PluginWindowTables>())
        return *tables;
    (void)registry.manage(std::make_shared<PluginWindowTables>()); // of two first uses, the first one's is kept
    // Looked up again rather than using the table just made: of two threads arriving together, one
    // has its table refused, and both must share the other's pending writes and mutex.
    return *registry.get<PluginWindowTables>();
}

std::string plugin_window_label(std::string const& id) { return std::string(plugins::PLUGIN_WINDOW_PREFIX) + id; }

// The place is found by place_key, while the label is used to ask about the window itself. Works
// best once the window exists, since its outer width goes into the check.
std::optional<shell::Point> saved_window_position(Context context, std::string const& label, std::string const& place_key)
{
    auto const* settings = plugin_window_settings(context);
    if (!settings)
        return std::nullopt;
    auto const requested = plugins::read_window_place(settings->get(settings_keys::plugin_window_place(place_key)));
    auto const place = kept_window_place(*settings, label, requested);
    if (!place)
        return std::nullopt;
    // An unreadable width stays empty rather than becoming 0, so the check can tell unknown from
    // narrow.
    std::optional<int> width;
    if (auto outer = context.shell.outer_size(label))
        width = outer->width;
    // An empty monitor list likewise means the work areas are unknown, not that there is no room
    // on any screen.
    std::optional<std::vector<shell::Rect>> work_areas;
    if (auto monitors = context.shell.monitors(); !monitors.empty()) {
        work_areas.emplace();
        for (auto const& monitor : monitors)
            work_areas->push_back(monitor.work_area);
    }
    return plugins::usable_window_place(place, width, work_areas);
}

void show_at_kept_place(Context context, std::string const& label, std::string const& place_key)
{
    // Told to the tables before the window is moved, because the moves below can come back as move
    // events.
    plugin_window_tables(context.shell).writes.shown(place_key, runtime_now_ms(context));
    auto const place = saved_window_position(context, label, place_key);
    // Without a kept place the window is shown where it stands, and no later moves are planned.
    if (!place) {
        show_topmost_no_activate(context.shell, label);
        return;
    }
    (void)context.shell.set_physical_position(label, *place); // a refused move shows the window where it is
    // Moved first and shown second, so the window appears at its kept place. The move is then
    // repeated in case the first one did not hold.
    show_topmost_no_activate(context.shell, label);
    reapply_place(context, label, *place, 0, context.runtime.now());
}

Result<void> open_plugin_window(Context context, plugins::PluginHost const* host, std::string const& id, bool show)
{
    if (!host)
        return Error("plugins are not available");
    // Looked up before the window is, so a plugin that is no longer loaded gets an error even if
    // its window still exists.
    auto const facts = KY_TRY(plugin_facts(*host, id));
    auto const label = plugin_window_label(id);
    if (context.shell.window_exists(label)) {
        // With show false an existing window is left as it is; this call does not hide it.
        if (!show)
            return {};
        show_at_kept_place(context, label, id);
        (void)context.shell.focus(label); // the window is shown either way
        return {};
    }
    // A saved size wins over the plugin's default; the default also serves when there are no
    // settings.
    auto const size = plugins::saved_window_size(plugin_window_settings(context), id).value_or(facts.default_size);
    KY_TRY_VOID(context.shell.create_window(plugin_window_spec(id, facts, size, show)));
    // The place is set after the window is built, since saved_window_position asks for its outer
    // width.
    if (auto place = saved_window_position(context, label, id))
        (void)context.shell.set_physical_position(label, *place); // the desktop's place is as good
    return {};
}

void open_plugin_windows(Context context, plugins::PluginHost const* host)
{
    auto const* settings = plugin_window_settings(context);
    if (!settings || !host)
        return;
    auto const turned_off = plugins::setting_list(*settings, settings_keys::PLUGINS_DISABLED);
    for (auto const& row : host->rows()) {
        // A docked plugin lives in the dock and gets no window here.
        if (plugins::is_docked(*settings, row.id))
            continue;
        // Existing windows are skipped, so calling this again after a reload neither moves them
        // nor takes the focus.
        if (context.shell.window_exists(plugin_window_label(row.id)) || std::ranges::find(turned_off, row.id) != turned_off.end())
            continue;
        // One plugin that fails to open is logged and the others still get their turn.
        if (auto opened = open_plugin_window(context, host, row.id, plugins::window_shown(settings, row.id)); !opened)
            KY_INFO("Plugins: not starting {}: {}", row.id, opened.error().message());
    }
    // The dock is brought up to date after the loop, once the plugins with windows of their own
    // have theirs.
    sync_dock(context, std::nullopt);
}

void close_plugin_window(Context context, std::string const& id)
{
    auto const label = plugin_window_label(id);
    if (!context.shell.window_exists(label))
        return;
    // Takes the waiting writes without regard to their due time and stores them before the window
    // goes, so a move made just before closing is not lost. A task still posted for them then
    // finds nothing.
    auto const kept = plugin_window_tables(context.shell).writes.take_now(id);
    if (auto* settings = plugin_window_settings(context)) {
        for (auto const& write : kept)
            settings->set(write.key, write.value);
    }
    (void)context.shell.request_close(label); // a window already going needs nothing
}

void follow_plugin_reload(Context context, plugins::PluginHost const* host)
{
    if (!host)
        return;
    auto const rows = host->rows();
    // A row that carries an error counts as not loaded, even though the plugin is still listed.
    auto const loaded = [&](std::string_view id) {
        return std::ranges::any_of(rows, [&](plugins::PluginRow const& row) { return !row.error && row.id == id; });
    };
    // A set, so a plugin with three widgets is closed once by close_all_of and not three times.
    std::set<std::string> widgets_gone;
    for (auto const& label : context.shell.window_labels()) {
        if (auto id = plugins::plugin_window_id(label); id && !loaded(*id)) {
            KY_INFO("Plugins: {} no longer loads; its window closes", *id);
            close_plugin_window(context, *id);
        } else if (auto widget = plugins::parse_widget_label(label); widget && !loaded(widget->plugin)) {
            widgets_gone.insert(widget->plugin);
        }
    }
    // Closed here, not only with their plugin's window: a docked plugin has none.
    for (auto const& id : widgets_gone)
        close_all_of(context, id);
    // Opened last, after the leftovers are closed. Plugins that stayed loaded keep their windows,
    // because existing ones are skipped.
    open_plugin_windows(context, host);
}

void set_window_state(Context context, plugins::PluginHost const* host, std::string const& id, std::optional<std::string> const& state)
{
    // Only these two values are told to the page, as true for shown and false for hidden. Any
    // other value, or none, is just recorded.
    if (host && state && (*state == "shown" || *state == "hidden")) {
        nlohmann::json const payload { { "plugin", id }, { "event", "visible" }, { "data", *state == "shown" } };
        plugins::emit_to_plugin(context.shell, *host, id, payload);
    }
    if (auto* settings = plugin_window_settings(context))
        plugins::record_window_state(*settings, id, state);
}

void on_plugin_window_moved(Context context, std::string const& label, shell::Point place)
{
    auto const key = plugins::window_place_key(label);
    if (!key)
        return;
    write_when_due(context, plugin_window_tables(context.shell).writes.moved(*key, place, runtime_now_ms(context)));
}

void on_plugin_window_resized(Context context, std::string const& label, shell::Size physical)
{
    auto const key = plugins::window_place_key(label);
    if (!key)
        return;
    // Where the shell cannot answer, the struct's own defaults stand. The facts are read now
    // because the window may have changed by the time the write is due.
    plugins::ResizedWindow window;
    if (auto minimized = context.shell.is_minimized(label))
        window.minimized = *minimized;
    if (auto visible = context.shell.is_visible(label))
        window.visible = *visible;
    if (auto scale = context.shell.scale_factor(label))
        window.scale = *scale;
    write_when_due(context, plugin_window_tables(context.shell).writes.resized(*key, physical, window, runtime_now_ms(context)));
}

Result<void> fit_plugin_window(Context context, std::string const& label, std::string const& id, double height)
{
    // At least 1, since the width is divided by it below.
    int const scale = std::max(1, KY_TRY(context.shell.scale_factor(label)));
    auto const inner = KY_TRY(context.shell.inner_size(label));
    auto& tables = plugin_window_tables(context.shell);
    {
        std::lock_guard lock(tables.fit_mutex);
        // Physical pixels, as read before this fit changes anything.
        tables.fit_sizes.try_emplace(id, inner); // repeated fits keep the size from before the first
    }
    // Clamped first, then rounded: 12 becomes 40, 512.6 becomes 513 and 2000 becomes 1200. The
    // minimum is set before the size, so an older, higher minimum does not stand in the way of a
    // low fit.
    int const fitted = static_cast<int>(std::lround(std::clamp(height, FIT_MIN_HEIGHT, FIT_MAX_HEIGHT)));
    (void)context.shell.set_min_size(label, { MIN_WIDTH, std::min(fitted, MIN_HEIGHT_CAP) }); // the fit stands without it
    // The width stays as it was, turned from physical to logical: 600 pixels at scale 2 are asked
    // for as 300.
    return context.shell.set_size(label, { inner.width / scale, fitted });
}

Result<void> restore_plugin_window(Context context, std::string const& label, std::string const& id)
{
    auto& tables = plugin_window_tables(context.shell);
    std::optional<shell::Size> kept;
    {
        // The lock covers just the table. Shell requests may wait for the UI thread, so none is
        // made while it is held.
        std::lock_guard lock(tables.fit_mutex);
        if (auto found = tables.fit_sizes.find(id); found != tables.fit_sizes.end()) {
            kept = found->second;
            // Erased when taken, so a second restore does nothing and the next fit records a new
            // size.
            tables.fit_sizes.erase(found);
        }
    }
    // Nothing was fitted, so there is nothing to undo, and that counts as success.
    if (!kept)
        return {};
    // Put back in physical pixels, exactly as recorded. For the minimum the height is divided by
    // the scale: 900 at scale 2 is 450 and is capped at 230, while 300 gives 150.
    KY_TRY_VOID(context.shell.set_physical_size(label, *kept));
    // The kept size is physical; the minimum is asked in logical pixels.
    int const scale = std::max(1, context.shell.scale_factor(label).value_or(1));
    (void)context.shell.set_min_size(label, { MIN_WIDTH, std::min(kept->height / scale, MIN_HEIGHT_CAP) }); // the size stands without it
    return {};
}

}
