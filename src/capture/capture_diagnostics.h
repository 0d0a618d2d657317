#pragma once

#include "capture/capture_dispatcher.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// What each capture device delivers while no game port is locked, for the
// dispatcher's summary every 30 s: whether the game window was found, what looks
// like it, and which devices carried packets with game markers. Owned and called
// by the dispatcher's thread.
namespace ky::capture {

class CaptureDiagnostics final : public DiagnosticsHook {
public:
    struct DeviceCounts {
        std::uint64_t packets { 0 };
        std::uint64_t marker_packets { 0 };
    };
    // The lines that describe windows that look like the game, at most eight.
    using DescribeCandidates = std::function<std::vector<std::string>()>;

    static constexpr std::uint64_t REPORT_PERIOD_SECONDS = 30;
    static constexpr std::size_t MAX_DEVICES_SHOWN = 8;

    // Asks the desktop for look-alikes by default.
    explicit CaptureDiagnostics(DescribeCandidates describe_candidates = {});

    // Counts one packet under its device, "?" without one.
    void count_stream(CapturedPacket const& packet) override;
    // The summary; the counts are not changed. The desktop is asked for look-alikes
    // only when the window was not found.
    std::optional<std::string> report(bool window_found, std::uint64_t ignored) override;
    void clear() override { m_devices.clear(); }

    std::map<std::string, DeviceCounts> const& devices() const { return m_devices; }

private:
    DescribeCandidates m_describe_candidates;
    std::map<std::string, DeviceCounts> m_devices;
};

}
