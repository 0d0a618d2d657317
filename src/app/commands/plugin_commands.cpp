/*
 * Serves the calls of plugin pages and of the plugin list: logging, storage, start-up data,
 * widgets, docking, switching on and off, and reloading. A page's call is first tied to a plugin
 * through its window label or the name the dock supplies, and where a permission is needed it is
 * checked for that plugin. Settings, the desk and the plugin host are shared state, and either
 * AppState or the host may be absent, which the commands treat differently. Work that reloads
 * plugins or waits for the user goes to the pool, with the reply moved along.
 */
#include "app/commands/plugin_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/plugin_list_commands.h"
#include "base/clock.h"
#include "combat/store/kda/matchup.h"
#include "config/settings_keys.h"
#include "game_menus/game_menus.h"
#include "logging/log.h"
#include "logging/watchdog.h"
#include "platform/window_detector.h"
#include "plugins/delivery/plugin_hello.h"
#include "plugins/host/manifest.h"
#include "plugins/host/plugin_host.h"
#include "plugins/host/plugin_list.h"
#include "plugins/host/plugin_log.h"
#include "plugins/host/plugin_storage.h"
#include "plugins/places/dock_members.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/widget_tables.h"
#include "server_clock/server_clock.h"
#include "windows/layout_edit_flag.h"
#include "windows/plugin_dock.h"
#include "windows/plugin_widgets.h"
#include "windows/plugin_windows.h"
#include "json/json.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

namespace ky::app::commands {

namespace {

constexpr std::string_view NO_DOWNLOADS = "The offline build does not download plugins.";

// The optional `plugin` argument the dock adds to name the plugin it speaks for.
Result<std::optional<std::string>> plugin_argument(Call const& call) { return optional_argument<std::string>(call, "plugin"); }

// A page that starts afresh takes over from the one before, whose widgets
// would otherwise stay open without a page to answer them.
void close_all_widgets_of(Call const& call, std::string const& plugin) { windows::close_all_of(call.app, plugin); }

// Collects what build_hello tells a starting page about the program, read afresh for each hello.
// Without AppState the settings, store and ping keep their defaults, and the remaining sources are
// still filled.
plugins::HelloSources hello_sources(Call const& call)
{
    plugins::HelloSources sources;
    if (auto state = call.app.state()) {
        sources.settings = state->settings;
        sources.store = state->storage;
        sources.ping = state->ping;
    }
    // The game counts as running when a window title of it is found; the title itself is not
    // passed on.
    sources.game_running = window_detector::find_game_window_title().has_value();
    sources.game_menu = game_menus::menu_open(game_menus::published_menu_state());
    sources.layout_editing = windows::layout_edit_on(call.app);
    sources.clock = server_clock::clock_payload();
    sources.matchup = combat::matchup::current();
    return sources;
}

// The plugin a call acts for: its window's plugin, or the docked plugin the
// dock names.
Result<std::string> acting_plugin(Call const& call, plugins::PluginHost const* host, std::optional<std::string> const& named)
{
    return plugins::calling_plugin(host, call.label, named);
}

// The calling plugin, once it holds the permission "storage".
Result<std::string> storage_plugin(Call const& call, std::optional<std::string> const& named)
{
    auto host = call.app.shell.state().get<plugins::PluginHost>();
    // The host may still be null here. Testing it afterwards means that a failure to identify the
    // plugin is reported ahead of "plugins are not available".
    auto plugin = KY_TRY(acting_plugin(call, host.get(), named));
    if (!host)
        return Error("plugins are not available");
    // Asked of the identified plugin and not of the name in the argument, so the permission and
    // the storage used belong to the same plugin.
    KY_TRY_VOID(host->require_permission(plugin, "storage"));
    return plugin;
}

// Empty without AppState; the storage functions receive that empty optional and deal with it
// themselves.
std::optional<std::filesystem::path> app_data_dir(Call const& call)
{
    if (auto state = call.app.state())
        return state->app_data_dir;
    return std::nullopt;
}
bool id_listed(std::vector<std::string> const& ids, std::string const& id) { return std::ranges::find(ids, id) != ids.end(); }

}

// The application handle and the calling window are read from the call and
// always read.

void plugin_log(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto named = KY_TRY(plugin_argument(call));
        auto message = KY_TRY(argument<std::string>(call, "message"));
        // A widget speaks for its plugin: both share one allowance of lines.
        std::string plugin;
        if (auto widget = plugins::parse_widget_label(call.label))
            plugin = widget->plugin;
        else
            plugin = KY_TRY(acting_plugin(call, call.app.shell.state().get<plugins::PluginHost>().get(), named));
        // Uses the monotonic clock, so a change of the system time does not disturb the counting
        // of lines over time.
        plugins::plugin_log_line(plugins::LogRate::the(), plugin, message, monotonic_ms());
        return nullptr;
    }());
}

void plugin_storage_get(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto named = KY_TRY(plugin_argument(call));
        auto key = KY_TRY(argument<std::string>(call, "key"));
        auto plugin = KY_TRY(storage_plugin(call, named));
        // A key without stored text is answered with null, not with an error.
        if (auto text = plugins::storage_get(app_data_dir(call), plugin, key))
            return std::move(*text);
        return nullptr;
    }());
}

void plugin_storage_set(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto named = KY_TRY(plugin_argument(call));
        auto key = KY_TRY(argument<std::string>(call, "key"));
        auto value = KY_TRY(argument<std::string>(call, "value"));
        // Comes after the three arguments, so a malformed call is reported as such even by a
        // plugin that lacks the permission.
        auto plugin = KY_TRY(storage_plugin(call, named));
        KY_TRY_VOID(plugins::storage_set(app_data_dir(call), plugin, key, value));
        return nullptr;
    }());
}

void plugin_alive(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto named = KY_TRY(plugin_argument(call));
        // The temporary shared pointer keeps the host alive until acting_plugin has returned, and
        // the plugin id comes back as a string of its own.
        auto plugin = KY_TRY(acting_plugin(call, call.app.shell.state().get<plugins::PluginHost>().get(), named));
        logging::watchdog::page_beat(plugin);
        return nullptr;
    }());
}

void plugin_hello(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto named = KY_TRY(plugin_argument(call));
        // A page that does not send fresh is taken as not starting afresh, and the widgets stay
        // open.
        bool const fresh = KY_TRY(optional_argument<bool>(call, "fresh")).value_or(false);
        auto host = call.app.shell.state().get<plugins::PluginHost>();
        auto plugin = KY_TRY(acting_plugin(call, host.get(), named));
        KY_DEBUG("Plugins: {} starts (in {})", plugin, call.label);
        // Before the host is asked, so that a plugin removed meanwhile still
        // loses the widgets its earlier page left open.
        if (fresh)
            close_all_widgets_of(call, plugin);
        if (!host)
            return Error("plugins are not available");
        return plugins::build_hello(*host, plugin, hello_sources(call));
    }());
}

namespace {

// 150 waits of 20 ms make the 3 seconds named in the log line of open_when_free; change that text
// together with these two values.
constexpr auto OPENING_WAIT = std::chrono::milliseconds(20);
constexpr int OPENING_TRIES = 150;

// What an opening needs once the call is gone. It is held by value because it may travel through
// many timer rounds before the window opens.
struct WidgetOpening {
    AppHandle app;
    // Null until the checks in plugin_widget_open have passed; open_now dereferences it without a
    // test, so it must be set before the first try.
    std::shared_ptr<shell::Reply> reply;
    std::string plugin;
    std::string name;
    // Made from plugin and name by widget_label, and the key under which the desk tracks openings
    // in progress.
    std::string label;
    double width { 0 };
    double height { 0 };
};

// The name the plugin gives itself, the title of its widget windows.
Result<std::string> widget_plugin_name(plugins::PluginHost const* host, std::string const& plugin)
{
    if (!host)
        return Error("plugins are not available");
    // With no loaded list the search is skipped and the answer is "no such plugin", the same as
    // for an id that is not in the list.
    if (auto loaded = host->loaded()) {
        for (auto const& one : *loaded) {
            if (one.manifest.id == plugin)
                return one.manifest.name;
        }
    }
    return Error("no such plugin");
}

void open_now(WidgetOpening const& opening)
{
    auto const state = opening.app.state();
    // Declared outside the if so that it lasts until the function ends, past the opening and the
    // reply. Coming after state, it is destroyed first, while state still keeps the desk alive.
    std::optional<windows::OpeningGuard> guard;
    if (state)
        guard.emplace(state->desk, opening.label);
    auto host = opening.app.shell.state().get<plugins::PluginHost>();
    // The name goes in as a Result, not unpacked here, so a missing plugin is handled by
    // open_widget_window and comes back through opened.
    auto opened = windows::open_widget_window(opening.app, widget_plugin_name(host.get(), opening.plugin), opening.plugin, opening.name, opening.width, opening.height);
    if (opened)
        opening.reply->resolve(nullptr);
    else
        opening.reply->reject(opened.error().message());
}

// Opens once no other opening of the same widget is under way, asking again
// every 20 ms on the runtime's timer; after 150 asks it opens all the same.
void open_when_free(WidgetOpening opening, int tries)
{
    auto const state = opening.app.state();
    // begin_opening returning false means another opening of this label is under way. Without
    // AppState there is no desk to ask, and the window opens at once.
    if (state && !state->desk.begin_opening(opening.label)) {
        // Counts from 0: tries 0 to 149 each set another timer, and try 150 falls through to the
        // opening below.
        if (tries < OPENING_TRIES) {
            // Bound before the call below, because the capture there moves opening and the order
            // in which arguments are evaluated is not fixed. The lambda is mutable so that it can
            // move opening on again in the next round.
            auto& runtime = opening.app.runtime;
            runtime.post_at(runtime.now() + OPENING_WAIT, [opening = std::move(opening), tries]() mutable { open_when_free(std::move(opening), tries + 1); });
            return;
        }
        KY_DEBUG("Widgets: {} still opening after 3 s: opened anyway", opening.label);
    }
    open_now(opening);
}

}

void plugin_widget_open(Call& call)
{
    // Runs each check while the call still owns its reply. The desk and the settings are touched
    // only after the last check, so a refused call leaves no trace in them.
    auto checked = [&]() -> Result<WidgetOpening> {
        auto named = KY_TRY(plugin_argument(call));
        auto name = KY_TRY(argument<std::string>(call, "name"));
        double const width = KY_TRY(argument<double>(call, "width"));
        double const height = KY_TRY(argument<double>(call, "height"));
        auto host = call.app.shell.state().get<plugins::PluginHost>();
        auto plugin = KY_TRY(acting_plugin(call, host.get(), named));
        if (!host)
            return Error("plugins are not available");
        KY_TRY_VOID(host->require_permission(plugin, "widgets"));
        auto const state = call.app.state();
        // Without AppState the list of disabled plugins cannot be read, and the test is skipped.
        if (state && id_listed(plugins::setting_list(*state->settings, settings_keys::PLUGINS_DISABLED), plugin))
            return Error("that plugin is turned off");
        KY_DEBUG("Widgets: {} opens {} (from {})", plugin, nlohmann::json(name).dump(), call.label);
        // The name becomes part of the window label and of the settings key, so its form is
        // checked before either is built. The log line above writes it as JSON, which escapes
        // control characters in a name not yet checked.
        if (!plugins::is_widget_name(name))
            return Error("a widget name is 1 to 32 lowercase letters, digits and '-'");
        // Both sides pass through widget_side here, so the size written to the settings and the
        // size the window opens with come from the same numbers.
        WidgetOpening opening { .app = call.app, .reply = nullptr, .plugin = plugin, .name = name, .label = plugins::widget_label(plugin, name), .width = plugins::widgets::widget_side(width), .height = plugins::widgets::widget_side(height) };
        // A stand-in of layout editing that its plugin opens stays open afterwards.
        if (state) {
            (void)state->desk.drop_stand_in(opening.label);
            // unix_time_ms counts milliseconds; the integer division drops the fraction of a
            // second.
            auto const seconds = unix_time_ms() / 1000;
            // Stored as width,height,seconds with the sides rounded to whole numbers: 319.6 by
            // 180.2 at second 1000 becomes "320,180,1000". It is written before the window opens,
            // and stays even if the opening then fails.
            state->settings->set(plugins::widgets::size_key(plugin, name),
                fmt::format("{},{},{}", std::lround(opening.width), std::lround(opening.height), seconds));
        }
        return opening;
    }();
    if (!checked) {
        call.reply.reject(checked.error().message());
        return;
    }
    // Moved only now, because the rejection above still needs the reply in the call.
    checked->reply = std::make_shared<shell::Reply>(std::move(call.reply));
    open_when_free(std::move(*checked), 0);
}

void plugin_open(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const id = KY_TRY(argument<std::string>(call, "id"));
        // The id becomes a settings entry and a window label.
        if (!plugins::is_plugin_id(id))
            return Error("not a plugin id");
        auto const state = call.app.state();
        // Null when AppState is absent; the tests below rely on that and do not ask for the state
        // again.
        auto const* settings = state ? state->settings.get() : nullptr;
        if (settings && id_listed(plugins::setting_list(*settings, settings_keys::PLUGINS_DISABLED), id))
            return Error("that plugin is turned off");
        if (state)
            state->desk.remember_for_reopen(id, false);
        auto const host = call.app.shell.state().get<plugins::PluginHost>();
        // Recorded as shown before either kind of window is opened, so the docked and the separate
        // path both find the new state.
        windows::set_window_state(call.app, host.get(), id, "shown");
        // Without settings there is no record of where the plugin belongs, and the dock is used.
        if (!settings || plugins::is_docked(*settings, id)) {
            KY_TRY_VOID(windows::open_dock_for(call.app, id));
            return nullptr;
        }
        KY_TRY_VOID(windows::open_plugin_window(call.app, host.get(), id, true));
        return nullptr;
    }());
}

void plugin_set_docked(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto id = KY_TRY(argument<std::string>(call, "id"));
        auto docked = KY_TRY(argument<bool>(call, "docked"));
        // Handed to set_docked, which decides whether the plugin needs a window of its own. The
        // host is looked up when the callback runs; the references it captures are valid because
        // it is used within this call.
        auto open_own_window = [&](std::string const& own) -> Result<void> {
            return windows::open_plugin_window(call.app, call.app.shell.state().get<plugins::PluginHost>().get(), own, true);
        };
        KY_TRY_VOID(windows::set_docked(call.app, id, docked, open_own_window));
        return nullptr;
    }());
}

void plugin_set_enabled(Call& call)
{
    auto done = [&]() -> Result<std::shared_ptr<plugins::PluginHost>> {
        auto const id = KY_TRY(argument<std::string>(call, "id"));
        bool const enabled = KY_TRY(argument<bool>(call, "enabled"));
        if (!plugins::is_plugin_id(id))
            return Error("not a plugin id");
        // Switching off also cancels dock openings, and does so before the plugin is marked as
        // disabled.
        if (!enabled)
            cancel_dock_openings(call.app);
        auto host = call.app.shell.state().get<plugins::PluginHost>();
        auto const state = call.app.state();
        // With a host the change goes through it; without one it is written straight to the
        // settings, so the choice is kept either way when AppState exists.
        if (host)
            host->set_disabled(id, !enabled);
        else if (state)
            plugins::record_disabled(*state->settings, id, !enabled);
        if (state)
            state->desk.remember_for_reopen(id, false);
        auto const label = windows::plugin_window_label(id);
        if (enabled) {
            windows::set_window_state(call.app, host.get(), id, "shown");
            // A docked plugin is brought up by syncing the dock with its id; one with a window of
            // its own is opened directly, and a failure there ends the lambda and rejects the
            // call.
            if (!state || plugins::is_docked(*state->settings, id))
                windows::sync_dock(call.app, id);
            else
                KY_TRY_VOID(windows::open_plugin_window(call.app, host.get(), id, true));
        } else {
            if (call.app.shell.window_exists(label))
                (void)call.app.shell.request_close(label); // a window already going needs nothing
            // Called without an id, as there is no plugin to bring forward when one is switched
            // off.
            windows::sync_dock(call.app, std::nullopt);
            close_all_widgets_of(call, id);
        }
        KY_INFO("Plugins: {} {}", id, enabled ? "enabled" : "disabled");
        // Tested last on purpose of order: the switch and the windows are already dealt with, and
        // only the plugin list for the reply needs the host.
        if (!host)
            return Error("plugins are not available");
        return host;
    }();
    if (!done) {
        call.reply.reject(done.error().message());
        return;
    }
    // Built after the switch has been made, so the list the page receives reflects it.
    call.reply.resolve_text(json::to_text(plugins::list_view(**done)));
}

void plugin_set_dev_mode(Call& call)
{
    auto enabled = argument<bool>(call, "enabled");
    if (!enabled) {
        answer(call, enabled.error());
        return;
    }
    auto state = call.app.state();
    if (!state) {
        call.reply.reject("no app state");
        return;
    }
    // Stored before the host is asked for, so the setting is kept even when the call then rejects
    // for want of a host. The store holds text, hence "true" and "false".
    state->settings->set(settings_keys::PLUGIN_DEV_MODE, *enabled ? "true" : "false");
    auto host = plugin_host(call);
    if (!host) {
        call.reply.reject(host.error().message());
        return;
    }
    // Turning it off keeps the folders id_listed; the reload only stops reading them.
    reload_on_pool(call, [host = *host]() -> Result<std::shared_ptr<plugins::PluginHost>> { return host; });
}

namespace {

// Finds the host from the application handle alone, for pool tasks that no longer have a call.
Result<std::shared_ptr<plugins::PluginHost>> plugin_host_of(AppHandle const& app)
{
    if (auto host = app.shell.state().get<plugins::PluginHost>())
        return host;
    return Error("plugins are not available");
}

// Asks the user for a plugin folder and, when it holds a plugin that loads, lists
// it among the developer folders and reloads. Waits for the picker: pool only.
Result<std::string> add_chosen_folder(AppHandle app, shell::FolderPickerSpec picker)
{
    // Two outcomes are kept apart: a picker that fails is an error, while an empty choice means no
    // folder was picked and is answered with the current list.
    auto chosen = KY_TRY(app.shell.pick_folder(std::move(picker)));
    if (!chosen) {
        auto host = KY_TRY(plugin_host_of(app));
        return json::to_text(plugins::list_view(*host));
    }
    // Read only as a check, exactly as a reload would; the copy is dropped.
    KY_TRY_VOID(plugins::read_plugin_folder(*chosen));
    auto state = app.state();
    if (!state)
        return Error("no app state");
    // Reached only after read_plugin_folder has accepted the folder, so one that does not load is
    // not added to the settings.
    plugins::remember_developer_folder(*state->settings, *chosen);
    auto host = KY_TRY(plugin_host_of(app));
    // Runs to its end on this pool thread, so the list built on the next line already includes the
    // new folder.
    reload_plugins(app, *host);
    return json::to_text(plugins::list_view(*host));
}

// The open windows that show plugin pages and load them again themselves: the
// dock and the plugins' own windows. Widgets and the meter's windows are left alone.
std::vector<std::string> plugin_page_windows(shell::Shell& shell)
{
    auto labels = shell.window_labels();
    // Keeps a label if it is the dock's or if plugin_window_id can read a plugin id from it, and
    // drops the rest.
    std::erase_if(labels, [](std::string const& label) { return label != plugins::DOCK_LABEL && !plugins::plugin_window_id(label); });
    return labels;
}

// Loads again the pages that were open before a reload, so they run the plugins'
// new files: the dock, and each plugin window whose plugin is still loaded; the
// window of a plugin that no longer loads closes. A window the reload opens
// loads its page then.
void reload_plugin_pages(AppHandle app, std::vector<std::string> const& labels, std::vector<plugins::PluginRow> const& rows)
{
    // A row with an error belongs to a plugin that was found but did not load, so it does not
    // count as loaded and its window is closed.
    auto const loaded = [&](std::string const& id) {
        return std::ranges::any_of(rows, [&](plugins::PluginRow const& row) { return !row.error && row.id == id; });
    };
    for (auto const& label : labels) {
        auto id = plugins::plugin_window_id(label);
        if (id && !loaded(*id)) {
            windows::close_plugin_window(app, *id);
            continue;
        }
        // The labels were taken before the reload, and a window may have closed since.
        if (!app.shell.window_exists(label))
            continue;
        // A page that fails to reload is logged and passed over, so the remaining windows still
        // get theirs.
        if (auto reloaded = app.shell.reload_page(label); !reloaded)
            KY_DEBUG("Plugins: reloading {} failed: {}", label, reloaded.error().message());
    }
}

// Reloads and names the plugins whose version the reload changed or that are new.
plugins::CheckUpdatesResult reload_reporting_updates(AppHandle app, plugins::PluginHost& host)
{
    // Versions and open pages must be noted before the reload, which replaces the first and may
    // open further windows. A plugin noted at 1.0 and found at 1.1 afterwards is reported as
    // updated; one that stays at 1.0 is not.
    auto const before = plugins::loaded_versions(host.rows());
    auto const pages = plugin_page_windows(app.shell);
    reload_plugins(app, host);
    plugins::CheckUpdatesResult result { .view = plugins::list_view(host) };
    result.updated = plugins::updated_plugins(result.view.plugins, before);
    // Comes after the view is built, because its rows decide which windows reload and which close.
    reload_plugin_pages(app, pages, result.view.plugins);
    return result;
}

}

void plugin_add_folder(Call& call)
{
    // The label of the calling window is copied here, while the call is at hand, to make that
    // window the picker's owner.
    shell::FolderPickerSpec picker { .owner = call.label, .title = "Load plugin folder" };
    auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
    // Waiting for the user happens on the pool, so the calling thread stays free. The lambda is
    // mutable because it moves the picker on.
    call.app.pool.spawn([app = call.app, reply, picker = std::move(picker)]() mutable {
        auto text = add_chosen_folder(app, std::move(picker));
        if (text)
            reply->resolve_text(std::move(*text));
        else
            reply->reject(text.error().message());
    });
}

void plugin_check_updates(Call& call)
{
    // Checked before the reply is moved, so a missing host can still be rejected through the call.
    auto host = plugin_host(call);
    if (!host) {
        call.reply.reject(host.error().message());
        return;
    }
    auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
    call.app.pool.spawn([reply, app = call.app, host = *host] { reply->resolve_text(json::to_text(reload_reporting_updates(app, *host))); });
}

void dock_toggle(Call& call)
{
    // The value toggle_dock returns is passed to the page as the reply.
    answer(call, [&]() -> Result<nlohmann::json> { return KY_TRY(windows::toggle_dock(call.app)); }());
}

void dock_close(Call& call)
{
    windows::close_dock(call.app);
    call.reply.resolve(nullptr);
}

void plugin_install(Call& call)
{
    // The id is read though not used, so a call without it fails as an argument error and not with
    // the download refusal.
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "id"));
        return Error(std::string(NO_DOWNLOADS));
    }());
}

void plugin_catalog(Call& call) { call.reply.reject(std::string(NO_DOWNLOADS)); }

// Answers false where plugin_catalog rejects, so a page asking whether to offer updates gets a
// plain no.
void plugin_offer_updates(Call& call) { call.reply.resolve(false); }

}
