/*
 * Tallies packets per capture device and turns the tallies into one line of text. count_stream
 * adds to the map; report ranks the devices by packet count and appends them after the window's
 * state. There is no locking, so both belong on one thread.
 */
#include "capture/capture_diagnostics.h"

#include "platform/window_detector.h"

#include <fmt/format.h>

#include <algorithm>

namespace ky::capture {

CaptureDiagnostics::CaptureDiagnostics(DescribeCandidates describe_candidates)
    : m_describe_candidates(std::move(describe_candidates))
{
    // An empty function would throw when report calls it, so the default fills the gap here.
    if (!m_describe_candidates)
        m_describe_candidates = [] { return window_detector::describe_game_candidates(); };
}

void CaptureDiagnostics::count_stream(CapturedPacket const& packet)
{
    // The first packet of a device creates its entry with both counts at zero.
    DeviceCounts& counts = m_devices[packet.device ? *packet.device : std::string("?")];
    ++counts.packets;
    if (has_game_marker(packet.payload))
        ++counts.marker_packets;
}

std::optional<std::string> CaptureDiagnostics::report(bool window_found, std::uint64_t ignored)
{
    // Points at the map's keys instead of copying them; the map does not change while report runs.
    std::vector<std::pair<std::string const*, DeviceCounts>> busiest;
    busiest.reserve(m_devices.size());
    for (auto const& [device, counts] : m_devices)
        busiest.emplace_back(&device, counts);
    // Busiest first; devices with equal counts keep the map's name order, so the line stays steady
    // between reports.
    std::stable_sort(busiest.begin(), busiest.end(), [](auto const& a, auto const& b) { return a.second.packets > b.second.packets; });

    std::string text = fmt::format("Not locked yet (last {} s): AION2 window {}", REPORT_PERIOD_SECONDS, window_found ? "found" : "NOT found");
    if (ignored != 0)
        text += fmt::format(", {} packets ignored for that", ignored);
    if (!window_found) {
        std::vector<std::string> const candidates = m_describe_candidates();
        if (candidates.empty())
            text += " (no window or program mentions \"aion\")";
        else
            text += fmt::format(" (look-alikes: {})", fmt::join(candidates, " | "));
    }
    // With ten devices the eight busiest are listed; with none the loop adds nothing.
    std::size_t const shown = std::min(busiest.size(), MAX_DEVICES_SHOWN);
    for (std::size_t i = 0; i < shown; ++i)
        text += fmt::format("; {}: {} packets, {} with game markers", *busiest[i].first, busiest[i].second.packets, busiest[i].second.marker_packets);
    return text;
}

}
