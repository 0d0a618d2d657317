/*
 * Picks the plugin tab a reopening dock shows, and later tells whether a request to open the dock
 * still counts. The settings overload only gathers its lists and hands them to the pure overload.
 * A request carries the counter value made by its own start, so a single later start or bump is
 * enough to make it stale.
 */
#include "plugins/places/dock_reopen.h"

#include "config/settings_keys.h"
#include "plugins/host/plugin_list.h"
#include "plugins/host/plugin_path.h"
#include "plugins/places/dock_members.h"

#include <algorithm>

namespace ky::plugins {

namespace {

constexpr std::uint64_t REQUEST_LIFETIME_MS = 2000;

bool named_in(std::vector<std::string> const& ids, std::string const& id) { return std::ranges::find(ids, id) != ids.end(); }

}

std::optional<std::string> tab_to_reopen(std::vector<std::string> const& turned_off, std::vector<std::string> const& own_window,
    std::vector<std::string> const& closed_with, std::vector<std::string> const& docked)
{
    for (auto const& id : closed_with) {
        if (is_plugin_id(id) && !named_in(turned_off, id) && !named_in(own_window, id))
            return id;
    }
    if (!docked.empty())
        return docked.front();
    return std::nullopt;
}

std::optional<std::string> tab_to_reopen(std::vector<PluginRow> const& rows, config::Settings const& settings)
{
    auto turned_off = setting_list(settings, settings_keys::PLUGINS_DISABLED);
    auto own_window = setting_list(settings, settings_keys::PLUGINS_OWN_WINDOW);
    auto closed_with = setting_list(settings, settings_keys::PLUGIN_DOCK_CLOSED_WITH);
    return tab_to_reopen(turned_off, own_window, closed_with, docked_ids(rows, settings));
}

DockRequest DockRequestCounter::start(std::string id, std::uint64_t now_ms, std::optional<std::uint64_t> foreground)
{
    // fetch_add returns the value before the addition, so the + 1 gives what the counter now
    // holds: the first request gets 1.
    return { .number = m_value.fetch_add(1) + 1, .started_ms = now_ms, .id = std::move(id), .foreground = foreground };
}

void DockRequestCounter::bump() { m_value.fetch_add(1); }

std::uint64_t DockRequestCounter::value() const { return m_value.load(); }

bool request_still_current(DockRequest const& request, DockNow const& now)
{
    if (!now.tab_shown || now.counter != request.number)
        return false;
    // The first comparison keeps the unsigned subtraction from wrapping when the clock reads
    // earlier than the start. Started at 5000, a request passes at 6999 and fails at 7000.
    if (now.now_ms >= request.started_ms && now.now_ms - request.started_ms >= REQUEST_LIFETIME_MS)
        return false;
    // Two empty optionals compare equal, so the request's own window is tested first.
    return request.foreground && now.foreground == request.foreground;
}

}
