/*
 * Turns facts about monitors and windows into lines of text and logs them one by one. The dump
 * asks first whether the lines would be written, so no text is built while debug logging is off.
 * Building the lines touches neither the log nor the window system.
 */
#include "window_diagnostics/window_diagnostics.h"

#include "base/text.h"
#include "logging/log.h"
#include "logging/logger.h"

#include <algorithm>
#include <fmt/format.h>

namespace ky::window_diagnostics {

namespace {

constexpr std::string_view TARGET = "windows";
constexpr std::string_view UNKNOWN = "?";

std::string position_text(std::optional<Position> const& position)
{
    // An unknown place must not read as 0,0, which is a real one.
    return position ? fmt::format("{},{}", position->x, position->y) : std::string(UNKNOWN);
}

std::string size_text(std::optional<Extent> const& size)
{
    return size ? fmt::format("{}x{}", size->width, size->height) : std::string(UNKNOWN);
}

// The shortest decimal that reads back as the same number: 1, 1.25, 1.5.
std::string scale_text(double scale) { return fmt::format("{}", scale); }

}

bool debug_log_env_set(char const* value)
{
    // Must come first: a string_view cannot be built from a null pointer.
    if (value == nullptr)
        return false;
    std::string_view text(value);
    if (!is_valid_utf8(text))
        return false;
    return trim_whitespace(text) == "1";
}

std::vector<std::string> snapshot_lines(std::string_view reason, Snapshot const& snapshot)
{
    std::vector<std::string> lines;
    // The 2 is for the heading and the environment line.
    lines.reserve(2 + snapshot.monitors.size() + snapshot.windows.size());
    lines.push_back(fmt::format("== window snapshot ({})", reason));
    lines.push_back("environment: Linux");
    for (std::size_t number = 0; number < snapshot.monitors.size(); ++number) {
        auto const& monitor = snapshot.monitors[number];
        lines.push_back(fmt::format("monitor {}: {} at {},{} {}x{} scale {}", number, monitor.name.empty() ? UNKNOWN : std::string_view(monitor.name),
            monitor.position.x, monitor.position.y, monitor.size.width, monitor.size.height, scale_text(monitor.scale)));
    }
    // Sorting pointers leaves the caller's snapshot in its order and copies no strings; they point
    // into that snapshot, which outlives this call.
    std::vector<WindowFacts const*> windows;
    windows.reserve(snapshot.windows.size());
    for (auto const& window : snapshot.windows)
        windows.push_back(&window);
    // Stable, so windows with equal labels keep the order they were gathered in. Labels compare
    // byte by byte, which puts "Z" before "a".
    std::stable_sort(windows.begin(), windows.end(), [](WindowFacts const* left, WindowFacts const* right) { return left->label < right->label; });
    for (auto const* window : windows) {
        lines.push_back(fmt::format("window {} \"{}\": visible {}, minimized {}, focused {}, at {}, {}, scale {}; {}", window->label, window->title,
            window->visible, window->minimized, window->focused, position_text(window->position), size_text(window->size), scale_text(window->scale),
            window->state));
    }
    return lines;
}

bool snapshot_wanted() { return logging::debug_logging_enabled() && logging::enabled(logging::Level::Debug, TARGET); }

void dump(std::string_view reason, Snapshot const& snapshot)
{
    // Asked here as well, so a caller that did not ask beforehand still writes nothing when
    // logging is off.
    if (!snapshot_wanted())
        return;
    for (auto const& line : snapshot_lines(reason, snapshot))
        logging::log(logging::Level::Debug, TARGET, line);
}

}
