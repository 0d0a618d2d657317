/*
 * Keeps the places of windows under settings keys such as "window.details.x" and puts windows back
 * there. store_window_place writes physical pixels; initial_window_place reads them to choose the
 * logical rectangle for a window yet to be built, while restore_saved_place moves one that exists.
 * Both restoring paths want a monitor that holds the kept place, so a place on an unplugged screen
 * is passed over. move_physical and resize_physical do the step from physical to logical pixels
 * for existing windows.
 */
#include "windows/window_placement.h"

#include "base/parse_integer.h"
#include "base/text.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "windows/window_geometry.h"

#include <algorithm>
#include <fmt/format.h>

namespace ky::windows {

namespace {

// The pair counts whole or not at all: x without y gives none, so a kept coordinate is not mixed
// with a default one.
std::optional<shell::Point> saved_place(config::Settings const* settings, std::string const& key)
{
    auto x = window_setting_i32(settings, key, 'x');
    auto y = window_setting_i32(settings, key, 'y');
    if (!x || !y)
        return std::nullopt;
    return shell::Point { *x, *y };
}

// Reads without judging; callers still have to ask is_usable_saved_size.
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
std::optional<shell::Monitor> reference_monitor(Context context, std::vector<shell::Monitor> const& monitors)
{
    if (context.shell.window_exists("main")) {
        // Two levels to unwrap: whether the shell could answer, and whether it found a monitor. If
        // either fails, the primary monitor is used.
        if (auto current = context.shell.current_monitor("main"); current && *current)
            return **current;
    }
    for (auto const& monitor : monitors) {
        if (monitor.primary)
            return monitor;
    }
    return std::nullopt;
}

// With no scale to be had, 1 leaves physical numbers unchanged as logical ones.
int window_scale(Context context, std::string const& label) { return context.shell.scale_factor(label).value_or(1); }

}

std::optional<std::int32_t> window_setting_i32(config::Settings const* settings, std::optional<std::string> const& label, char field)
{
    if (!settings || !label)
        return std::nullopt;
    auto value = settings->get(fmt::format("window.{}.{}", *label, field));
    if (!value)
        return std::nullopt;
    // Unreadable text gives none, just like a missing key, so callers fall back the same way.
    return parse_geometry_value(*value);
}

shell::Rect initial_window_place(Context context, std::optional<std::string> const& key, shell::Size default_size, SavedSize use_saved_size)
{
    auto settings = context.settings();
    auto const monitors = context.shell.monitors();
    auto const place = key ? saved_place(settings.get(), *key) : std::nullopt;
    if (place && !monitors.empty()) {
        if (auto index = monitor_holding(monitors, *place)) {
            // No window exists yet to ask for a scale, so that of the monitor holding the place is
            // used. At scale 2 a kept 2000,300 with 1400 x 900 becomes 1000,150 with 700 x 450.
            int const s = monitors[*index].scale_factor;
            shell::Rect result { logical_position(place->x, s), logical_position(place->y, s), default_size.width, default_size.height };
            auto size = use_saved_size == SavedSize::Used ? saved_size(settings.get(), *key) : std::nullopt;
            // The size is judged in physical pixels, before scaling; one that fails leaves the
            // default size at the kept place.
            if (size && is_usable_saved_size(*size)) {
                result.width = logical_length(size->width, s);
                result.height = logical_length(size->height, s);
            }
            return result;
        }
    }
    if (auto monitor = reference_monitor(context, monitors))
        return centred_on_monitor(*monitor, default_size);
    // Reached when neither the meter's monitor nor a primary one is known.
    return { 100, 100, default_size.width, default_size.height };
}

std::optional<shell::Point> kept_window_place(config::Settings const& settings, std::string const& label, std::optional<shell::Point> saved)
{
    // The point 0,0 stands for "no place": a saved 0,0 with "640,200" kept gives 640,200, and with
    // nothing kept gives none. A place such as 0,5 counts as real.
    if (saved && *saved != shell::Point {})
        return saved;
    // This key is built from the window's label, whereas the saved place was read under the
    // geometry key, which may differ.
    auto kept = settings.get(fmt::format("window.{}.placed", label));
    auto place = kept ? parse_kept_place(*kept) : std::nullopt;
    if (place && *place != shell::Point {}) {
        KY_LOG_TO(logging::Level::Debug, "windows", "{}: KWin's kept place {},{} instead of {}", label, place->x, place->y, debug_form(saved));
        return place;
    }
    KY_LOG_TO(logging::Level::Debug, "windows", "{}: no place kept ({}): left to KWin", label, debug_form(saved));
    return std::nullopt;
}

// True means that a move was asked for; move_physical ignores a failure of the shell.
bool restore_saved_place(Context context, std::string const& label, std::string const& key)
{
    auto settings = context.settings();
    if (!settings)
        return false;
    auto const place = kept_window_place(*settings, label, saved_place(settings.get(), key));
    if (!place || is_parked_place(*place))
        return false;
    if (!monitor_holding(context.shell.monitors(), *place)) {
        KY_INFO("{} window: saved position {},{} is off-desktop; ignoring", key, place->x, place->y);
        return false;
    }
    move_physical(context, label, *place);
    // Goes with SavedSize::Ignored in the settings row of the catalogue: change both together, or
    // building and restoring will treat the size differently.
    if (key != "settings") {
        if (auto size = saved_size(settings.get(), key); size && is_usable_saved_size(*size)) {
            // Label and size are captured by value because the task may run after this call has
            // returned. resize_physical reads the window's scale when the task runs, not here.
            context.shell.post([context, label, size = *size] { resize_physical(context, label, size); });
        }
    }
    return true;
}

void center_on_meter_monitor(Context context, std::string const& label, shell::Size built)
{
    if (!context.shell.window_exists("main")) {
        (void)context.shell.center(label); // a window the shell cannot centre stays where it was built
        return;
    }
    auto monitor = context.shell.current_monitor("main");
    auto outer = context.shell.outer_size(label);
    if (!monitor || !*monitor || !outer)
        return;
    // A window just built may still report the frame of a window the server
    // has not sized (a pixel or two), which would put its corner at the centre.
    int const scale = context.shell.scale_factor(label).value_or(1);
    // The built size is logical and the outer one physical, hence the factor. At scale 2, 1180 x
    // 760 with a reported 1 x 1 counts as 2360 x 1520, which lands at 740,320 on a 3840 x 2160
    // monitor at 0,0.
    shell::Size const size { std::max(outer->width, built.width * scale), std::max(outer->height, built.height * scale) };
    move_physical(context, label, centred_physical((*monitor)->geometry, size));
}

void store_window_place(Context context, std::string const& label, std::string const& key)
{
    auto settings = context.settings();
    if (!settings)
        return;
    // With a monitor set for the details window, the place stored earlier stays untouched. The
    // test is for a value being there, so monitor 0 counts as set.
    if (label == "details" && details_monitor_setting(context))
        return;
    // Unknown answers lean different ways: an unknown visibility counts as hidden and stops the
    // storing, an unknown minimised state counts as not minimised.
    if (!context.shell.window_exists(label) || !context.shell.is_visible(label).value_or(false) || context.shell.is_minimized(label).value_or(false))
        return;
    auto const position = context.shell.outer_position(label);
    if (position && !is_parked_place(*position)) {
        settings->set(fmt::format("window.{}.x", key), fmt::format("{}", position->x));
        settings->set(fmt::format("window.{}.y", key), fmt::format("{}", position->y));
    }
    // Position and size are stored independently, so a parked position does not hold back the
    // size. The bar is lower than the one for reading back: 150 x 120 is written, but
    // is_usable_saved_size turns it down.
    if (auto size = context.shell.inner_size(label); size && size->width > 100 && size->height > 100) {
        settings->set(fmt::format("window.{}.w", key), fmt::format("{}", size->width));
        settings->set(fmt::format("window.{}.h", key), fmt::format("{}", size->height));
    }
    if (label == "details") {
        auto outer = context.shell.outer_size(label);
        // Uses the outer size, since the position is that of the frame. A window covering a whole
        // monitor leaves the flag as it was; this function sets it but does not clear it.
        if (position && outer && !covers_whole_monitor(context, { position->x, position->y, outer->width, outer->height }))
            settings->set("window.details.userPlaced", "true");
    }
}

bool covers_whole_monitor(Context context, shell::Rect rectangle) { return covers_a_monitor(context.shell.monitors(), rectangle); }

bool details_user_placed(WindowState const& state) { return state.settings && state.settings->get("window.details.userPlaced") == "true"; }

std::optional<std::uint64_t> details_monitor(config::Settings const& settings)
{
    auto value = settings.get(settings_keys::DETAILS_MONITOR);
    if (!value)
        return std::nullopt;
    std::string_view const text = trim_whitespace(*value);
    // Blank text and "off" mean no monitor, and so does text that is not a number; "0" is a real
    // value.
    if (text.empty() || text == "off")
        return std::nullopt;
    return parse_integer<std::uint64_t>(text, 10, LeadingPlus::Allowed);
}

std::optional<std::uint64_t> details_monitor_setting(Context context)
{
    auto settings = context.settings();
    return settings ? details_monitor(*settings) : std::nullopt;
}

// Takes physical pixels because kept places are physical, while the shell wants logical ones: at
// scale 2, 2000,300 is sent as 1000,150.
void move_physical(Context context, std::string const& label, shell::Point physical)
{
    int const scale = window_scale(context, label);
    (void)context.shell.set_position(label, { logical_position(physical.x, scale), logical_position(physical.y, scale) }); // failures are ignored
}

void resize_physical(Context context, std::string const& label, shell::Size physical)
{
    int const scale = window_scale(context, label);
    (void)context.shell.set_size(label, { logical_length(physical.width, scale), logical_length(physical.height, scale) }); // failures are ignored
}

}
