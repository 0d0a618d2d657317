/*
 * Turns a page rectangle into whole device pixels, names the picture, and keeps the state that
 * limits screenshots and capture-right questions. A caller checks the area before converting it,
 * since the conversion relies on finite numbers. The limiters work in pairs: a begin that grants a
 * turn must be followed by end or answered with the same id, or that plugin's screenshots stay
 * refused and the question stays busy for the whole program.
 */
#include "plugins/delivery/plugin_outreach.h"

#include "base/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

namespace ky::plugins {

namespace {

std::int64_t round_edge(double value)
{
    // Checked areas are finite; edges this far out are clamped to the picture anyway.
    constexpr double LIMIT = 1e15;
    // Two finite factors can still multiply to infinity. The clamp brings that to 1e15, which fits
    // in 64 bits; llround has no defined result for a value that does not fit.
    return static_cast<std::int64_t>(std::llround(std::clamp(value, -LIMIT, LIMIT)));
}

}

Result<void> check_shot_area(ShotArea const& area)
{
    // The sums are tested too, because two finite doubles can add up to infinity.
    bool const finite = std::isfinite(area.x) && std::isfinite(area.y) && std::isfinite(area.width) && std::isfinite(area.height) && std::isfinite(area.scale)
        && std::isfinite(area.x + area.width) && std::isfinite(area.y + area.height);
    if (!finite || area.width < 1 || area.height < 1 || !(area.scale > 0))
        return Error("not an area");
    return {};
}

ShotPixels shot_pixels(ShotArea const& area)
{
    ShotPixels pixels {
        .left = round_edge(area.x * area.scale),
        .top = round_edge(area.y * area.scale),
        .right = round_edge((area.x + area.width) * area.scale),
        .bottom = round_edge((area.y + area.height) * area.scale),
    };
    // A width of 1 at x 0 and scale 0.4 rounds to left 0 and right 0; right then becomes 1.
    pixels.right = std::max(pixels.right, pixels.left + 1);
    pixels.bottom = std::max(pixels.bottom, pixels.top + 1);
    return pixels;
}

std::string shot_file_name(std::string_view plugin_id, std::string_view stamp) { return fmt::format("{}_{}.png", plugin_id, stamp); }

Result<void> ScreenshotAllowance::begin(std::string const& id, std::uint64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    auto& entry = m_entries[id];
    // A start at 0 still counts at 59,999 and is dropped at 60,000. The oldest is in front, so the
    // loop can stop at the first one that stays.
    while (!entry.started.empty() && now_ms - entry.started.front() >= SCREENSHOT_WINDOW_MS)
        entry.started.pop_front();
    if (entry.running || entry.started.size() >= SCREENSHOTS_PER_WINDOW)
        return Error("too many screenshots");
    entry.running = true;
    // The start is counted here and end() leaves it in place, so a screenshot that fails still
    // uses up one of the ten.
    entry.started.push_back(now_ms);
    return {};
}

void ScreenshotAllowance::end(std::string const& id)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_entries.find(id); found != m_entries.end())
        found->second.running = false;
}

ElevationQuestions::Turn ElevationQuestions::begin(std::string const& id)
{
    std::lock_guard lock(m_mutex);
    // Tested before m_open, so a refused plugin gets its final answer even while another question
    // is open.
    if (m_refused.contains(id))
        return Turn::AlreadyRefused;
    if (m_open)
        return Turn::Busy;
    m_open = true;
    return Turn::Ask;
}

void ElevationQuestions::answered(std::string const& id, bool refused)
{
    std::lock_guard lock(m_mutex);
    m_open = false;
    if (refused)
        m_refused.insert(id);
}

std::string question_language(std::optional<std::string_view> setting)
{
    if (!setting)
        return "en";
    std::string lower;
    for (char c : *setting)
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    constexpr std::array<std::string_view, 9> SAME { "de", "en", "es", "fr", "ja", "ko", "pt", "ru", "tr" };
    for (auto code : SAME) {
        if (lower == code)
            return lower;
    }
    if (lower == "zh-hans")
        return "zh-Hans";
    if (lower == "zh-hant")
        return "zh-Hant";
    return "en";
}

}
