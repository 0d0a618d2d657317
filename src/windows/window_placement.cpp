#include "app/window_placement.h"

#include "app/setup_settings.h"
#include "app/window_geometry.h"
#include "logging/log.h"

#include <fmt/format.h>

namespace ky::app {

namespace {

std::shared_ptr<config::Settings> settings_of(AppHandle app)
{
    auto state = app.state();
    return state ? state->settings : nullptr;
}

std::optional<shell::Point> saved_place(config::Settings const* settings, std::string const& key)
{
    auto x = window_setting_i32(settings, key, 'x');
    auto y = window_setting_i32(settings, key, 'y');
    if (!x || !y)
        return std::nullopt;
    return shell::Point { *x, *y };
}

std::optional<shell::Size> saved_size(config::Settings const* settings, std::string const& key)
{
    auto w = window_setting_i32(settings, key, 'w');
    auto h = window_setting_i32(settings, key, 'h');
    if (!w || !h)
        return std::nullopt;
    return shell::Size { *w, *h };
}

std::string debug_form(std::optional<shell::Point> place) { return place ? fmt::format("({}, {})", place->x, place->y) : std::string("none"); }

// The meter's monitor, else the primary one.
std::optional<shell::Monitor> reference_monitor(AppHandle app, std::vector<shell::Monitor> const& monitors)
{
    if (app.shell.window_exists("main")) {
        if (auto current = app.shell.current_monitor("main"); current && *current)
            return **current;
    }
    for (auto const& monitor : monitors) {
        if (monitor.primary)
            return monitor;
    }
    return std::nullopt;
}

int window_scale(AppHandle app, std::string const& label) { return app.shell.scale_factor(label).value_or(1); }

}

std::optional<std::int32_t> window_setting_i32(config::Settings const* settings, std::optional<std::string> const& label, char field)
{
    if (!settings || !label)
        return std::nullopt;
    auto value = settings->get(fmt::format("window.{}.{}", *label, field));
    if (!value)
        return std::nullopt;
    return parse_geometry_value(*value);
}

shell::Rect initial_window_place(AppHandle app, std::optional<std::string> const& key, shell::Size default_size, SavedSize use_saved_size)
{
    auto settings = settings_of(app);
    auto const monitors = app.shell.monitors();
    auto const place = key ? saved_place(settings.get(), *key) : std::nullopt;
    if (place && !monitors.empty()) {
        if (auto index = monitor_holding(monitors, *place)) {
            int const s = monitors[*index].scale_factor;
            shell::Rect result { logical_position(place->x, s), logical_position(place->y, s), default_size.width, default_size.height };
            auto size = use_saved_size == SavedSize::Used ? saved_size(settings.get(), *key) : std::nullopt;
            if (size && is_usable_saved_size(*size)) {
                result.width = logical_length(size->width, s);
                result.height = logical_length(size->height, s);
            }
            return result;
        }
    }
    if (auto monitor = reference_monitor(app, monitors))
        return centred_on_monitor(*monitor, default_size);
    return { 100, 100, default_size.width, default_size.height };
}

std::optional<shell::Point> kept_window_place(config::Settings const& settings, std::string const& label, std::optional<shell::Point> saved)
{
    if (saved && *saved != shell::Point {})
        return saved;
    auto kept = settings.get(fmt::format("window.{}.placed", label));
    auto place = kept ? parse_kept_place(*kept) : std::nullopt;
    if (place && *place != shell::Point {}) {
        KY_LOG_TO(logging::Level::Debug, "windows", "{}: KWin's kept place {},{} instead of {}", label, place->x, place->y, debug_form(saved));
        return place;
    }
    KY_LOG_TO(logging::Level::Debug, "windows", "{}: no place kept ({}): left to KWin", label, debug_form(saved));
    return std::nullopt;
}

bool restore_saved_place(AppHandle app, std::string const& label, std::string const& key)
{
    auto settings = settings_of(app);
    if (!settings)
        return false;
    auto const place = kept_window_place(*settings, label, saved_place(settings.get(), key));
    if (!place || is_parked_place(*place))
        return false;
    if (!monitor_holding(app.shell.monitors(), *place)) {
        KY_INFO("{} window: saved position {},{} is off-desktop; ignoring", key, place->x, place->y);
        return false;
    }
    move_physical(app, label, *place);
    if (key != "settings") {
        if (auto size = saved_size(settings.get(), key); size && is_usable_saved_size(*size)) {
            app.shell.post([app, label, size = *size] { resize_physical(app, label, size); });
        }
    }
    return true;
}

void center_on_meter_monitor(AppHandle app, std::string const& label)
{
    if (!app.shell.window_exists("main")) {
        (void)app.shell.center(label); // a window the shell cannot centre stays where it was built
        return;
    }
    auto monitor = app.shell.current_monitor("main");
    auto outer = app.shell.outer_size(label);
    if (!monitor || !*monitor || !outer)
        return;
    move_physical(app, label, centred_physical((*monitor)->geometry, *outer));
}

void store_window_place(AppHandle app, std::string const& label, std::string const& key)
{
    auto settings = settings_of(app);
    if (!settings)
        return;
    if (label == "details" && details_monitor_setting(app))
        return;
    if (!app.shell.window_exists(label) || !app.shell.is_visible(label).value_or(false) || app.shell.is_minimized(label).value_or(false))
        return;
    auto const position = app.shell.outer_position(label);
    if (position && !is_parked_place(*position)) {
        settings->set(fmt::format("window.{}.x", key), fmt::format("{}", position->x));
        settings->set(fmt::format("window.{}.y", key), fmt::format("{}", position->y));
    }
    if (auto size = app.shell.inner_size(label); size && size->width > 100 && size->height > 100) {
        settings->set(fmt::format("window.{}.w", key), fmt::format("{}", size->width));
        settings->set(fmt::format("window.{}.h", key), fmt::format("{}", size->height));
    }
    if (label == "details") {
        auto outer = app.shell.outer_size(label);
        if (position && outer && !covers_whole_monitor(app, { position->x, position->y, outer->width, outer->height }))
            settings->set("window.details.userPlaced", "true");
    }
}

bool covers_whole_monitor(AppHandle app, shell::Rect rectangle) { return covers_a_monitor(app.shell.monitors(), rectangle); }

bool details_user_placed(AppState const& state) { return state.settings && state.settings->get("window.details.userPlaced") == "true"; }

std::optional<std::uint64_t> details_monitor_setting(AppHandle app)
{
    auto settings = settings_of(app);
    return settings ? details_monitor(*settings) : std::nullopt;
}

void move_physical(AppHandle app, std::string const& label, shell::Point physical)
{
    int const scale = window_scale(app, label);
    (void)app.shell.set_position(label, { logical_position(physical.x, scale), logical_position(physical.y, scale) }); // failures are ignored
}

void resize_physical(AppHandle app, std::string const& label, shell::Size physical)
{
    int const scale = window_scale(app, label);
    (void)app.shell.set_size(label, { logical_length(physical.width, scale), logical_length(physical.height, scale) }); // failures are ignored
}

}
