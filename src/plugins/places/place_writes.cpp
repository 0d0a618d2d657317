/*
 * Gathers the moves and resizes of windows in two tables of pending values and hands them out as
 * settings writes. The first event for a key fixes the due time, later ones only replace the
 * value, and take_due or take_now removes the entry while turning it into text. A show is
 * remembered per key and makes new events for that key ignored for a while, but entries already
 * pending stay and still fall due. One mutex covers all three tables.
 */
#include "plugins/places/place_writes.h"

#include "base/saturate.h"
#include "config/settings_keys.h"
#include "plugins/places/plugin_window_place.h"
#include "plugins/places/plugin_window_size.h"

#include <algorithm>
#include <cmath>

namespace ky::plugins {

namespace {

constexpr double SMALLEST_SAVED_SIDE = 120;
constexpr double SMALLEST_SCALE = 0.1;

double scale_or_one(std::optional<double> scale)
{
    // NaN has to be caught here because std::max would hand it through. Zero and negative scales
    // end up at 0.1, so the divisions in resized never divide by zero.
    if (!scale || std::isnan(*scale))
        return 1;
    return std::max(*scale, SMALLEST_SCALE);
}

}

void PlaceWrites::shown(std::string const& place_key, std::uint64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    m_shown_at.insert_or_assign(place_key, now_ms);
}

// Takes no lock itself: the caller must already hold m_mutex, which cannot be locked twice by one
// thread.
bool PlaceWrites::quiet_after_show(std::string const& place_key, std::uint64_t now_ms) const
{
    auto shown = m_shown_at.find(place_key);
    // A clock reading before the show (a caller's clock that went back) counts as
    // no time passed.
    return shown != m_shown_at.end() && (now_ms < shown->second || now_ms - shown->second < SHOW_QUIET_MS);
}

std::optional<std::uint64_t> PlaceWrites::moved(std::string const& place_key, shell::Point place, std::uint64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    if (quiet_after_show(place_key, now_ms))
        return std::nullopt;
    // try_emplace leaves an existing entry alone, so a long drag cannot keep pushing its write
    // back. Moves at 1000 and 1300 give one write due at 1600, with the place from 1300.
    auto [pending, started] = m_places.try_emplace(place_key, PendingPlace { place, saturating_add(now_ms, WRITE_WAIT_MS) });
    if (!started) {
        pending->second.place = place;
        return std::nullopt;
    }
    return pending->second.due_ms;
}

std::optional<std::uint64_t> PlaceWrites::resized(std::string const& place_key, shell::Size physical, ResizedWindow const& window, std::uint64_t now_ms)
{
    // An empty optional equals neither true nor false, so only a definite answer stops the resize
    // here.
    if (window.minimized == true || window.visible == false)
        return std::nullopt;
    double const scale = scale_or_one(window.scale);
    double const width = physical.width / scale;
    double const height = physical.height / scale;
    std::lock_guard lock(m_mutex);
    if (quiet_after_show(place_key, now_ms))
        return std::nullopt;
    // The limit applies to logical pixels: 150 physical pixels at scale 1.5 are 100 and are
    // ignored. A size pending from before stays as it was.
    if (width < SMALLEST_SAVED_SIDE || height < SMALLEST_SAVED_SIDE)
        return std::nullopt;
    auto [pending, started] = m_sizes.try_emplace(place_key, PendingSize { width, height, saturating_add(now_ms, WRITE_WAIT_MS) });
    if (!started) {
        pending->second.width = width;
        pending->second.height = height;
        return std::nullopt;
    }
    return pending->second.due_ms;
}

std::vector<SettingWrite> PlaceWrites::take_due(std::uint64_t now_ms)
{
    std::vector<SettingWrite> places;
    std::vector<SettingWrite> sizes;
    {
        std::lock_guard lock(m_mutex);
        // The predicate copies a due entry out as text just before it is erased, under one lock,
        // so no other call can take the same entry.
        std::erase_if(m_places, [&](auto const& entry) {
            if (entry.second.due_ms > now_ms)
                return false;
            places.push_back({ settings_keys::plugin_window_place(entry.first), window_place_text(entry.second.place) });
            return true;
        });
        std::erase_if(m_sizes, [&](auto const& entry) {
            if (entry.second.due_ms > now_ms)
                return false;
            sizes.push_back({ settings_keys::plugin_window_size(entry.first), window_size_text(entry.second.width, entry.second.height) });
            return true;
        });
    }
    // The tables iterate in no fixed order, so sorting makes the result repeatable. Each list is
    // sorted on its own to keep places ahead of sizes.
    auto by_key = [](SettingWrite const& a, SettingWrite const& b) { return a.key < b.key; };
    std::ranges::sort(places, by_key);
    std::ranges::sort(sizes, by_key);
    places.insert(places.end(), std::make_move_iterator(sizes.begin()), std::make_move_iterator(sizes.end()));
    return places;
}

std::vector<SettingWrite> PlaceWrites::take_now(std::string const& place_key)
{
    std::vector<SettingWrite> writes;
    std::lock_guard lock(m_mutex);
    // extract gives an empty node, which tests false, when nothing is pending. What it does take
    // out is gone from the table, so a later take_due cannot write it again.
    if (auto place = m_places.extract(place_key))
        writes.push_back({ settings_keys::plugin_window_place(place_key), window_place_text(place.mapped().place) });
    if (auto size = m_sizes.extract(place_key))
        writes.push_back({ settings_keys::plugin_window_size(place_key), window_size_text(size.mapped().width, size.mapped().height) });
    return writes;
}

}
