/*
 * Decides what a press of the hotkey does from a snapshot of the open windows and leaves the
 * showing, hiding and moving to the caller. decide_hotkey_press looks for windows to bring back
 * before it looks for windows to hide, so one press never does both. The only state is ReopenSet,
 * a locked process-wide set of plugin ids that the free functions at the end change.
 */
#include "plugins/places/windows_hotkey.h"

#include "plugins/places/plugin_labels.h"

#include <algorithm>
#include <cstdint>

namespace ky::plugins {

namespace {

constexpr std::int64_t TOP_ROOM = 32;
constexpr std::int64_t ACROSS = 48;
constexpr int COMING_BACK_INSET = 40;

bool on_screen(shell::Point position, shell::Size size, shell::Rect const& area)
{
    std::int64_t const x = position.x;
    std::int64_t const y = position.y;
    std::int64_t const width = size.width;
    std::int64_t const right = std::min(x + width, std::int64_t { area.x } + area.width);
    std::int64_t const left = std::max(x, std::int64_t { area.x });
    // The top strip must fit whole: in an area from 0 to 1080, y 1048 passes and 1049 does not. A
    // window 30 wide must show all 30 pixels across.
    return y >= area.y && y + TOP_ROOM <= std::int64_t { area.y } + area.height && right - left >= std::min(width, ACROSS);
}

bool own_window_label(std::string_view label) { return label.starts_with("plugin-"); }

}

bool hidden_by_hotkey(std::string_view label, bool include_widgets)
{
    if (own_window_label(label) || label == DOCK_LABEL)
        return true;
    return include_widgets && parse_widget_label(label).has_value();
}

HotkeyPress decide_hotkey_press(std::set<std::string> const& taken, std::vector<HotkeyWindow> const& open,
    std::function<bool(std::string const&)> const& closed_widget, bool include_widgets)
{
    HotkeyPress press;
    for (auto const& window : open) {
        // Walking the open windows drops taken labels that are gone. An unreadable visibility
        // counts as hidden here, so such a window is shown again.
        if (taken.contains(window.label) && !window.visible.value_or(false) && !closed_widget(window.label))
            press.show.push_back(window.label);
    }
    // If one taken window is already visible and another still hidden, this press only brings back
    // the hidden one.
    if (!press.show.empty())
        return press;
    for (auto const& window : open) {
        if (hidden_by_hotkey(window.label, include_widgets) && window.visible.value_or(false))
            press.hide.push_back(window.label);
    }
    return press;
}

std::optional<shell::Point> back_on_screen_place(std::optional<shell::Point> position, std::optional<shell::Size> size, std::vector<shell::Rect> const& work_areas)
{
    if (!position || !size || work_areas.empty())
        return std::nullopt;
    // One area must pass the whole test alone; parts visible on different screens are not added
    // up.
    if (std::ranges::any_of(work_areas, [&](shell::Rect const& area) { return on_screen(*position, *size, area); }))
        return std::nullopt;
    return shell::Point { work_areas.front().x + COMING_BACK_INSET, work_areas.front().y + COMING_BACK_INSET };
}

ReopenSet& ReopenSet::the()
{
    static ReopenSet set;
    return set;
}

void ReopenSet::remember(std::string const& id, bool add)
{
    // Adding an id twice or removing an absent one changes nothing.
    std::lock_guard lock(m_mutex);
    if (add)
        m_ids.insert(id);
    else
        m_ids.erase(id);
}

std::vector<std::string> ReopenSet::ids() const
{
    std::lock_guard lock(m_mutex);
    // The copy is finished before the lock is released, so callers can walk it while other threads
    // change the set.
    return { m_ids.begin(), m_ids.end() };
}

void remember_for_reopen(std::string const& id, bool add) { ReopenSet::the().remember(id, add); }

void forget_reopen(std::string const& id) { ReopenSet::the().remember(id, false); }

}
