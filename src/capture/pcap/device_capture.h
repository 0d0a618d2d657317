#pragma once

#include "base/result.h"
#include "capture/pcap/capture_devices.h"
#include "capture/pcap/capture_policy.h"
#include "capture/pcap/capture_shared.h"
#include "capture/pcap/packet_channel.h"
#include "capture/pcap/pcap_library.h"
#include "capture/pcap/port_facts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ky::capture {

// The capture of one device, one pass at a time. A pass looks for the game
// window (at most every 5 s, and only while no port is published), keeps the capture filter fitting the port facts
// (read once per pass), drains a second handle that is taking over, and
// reads the current handle: with a descriptor to wait on it waits until frames
// arrive, a stop comes or a wake-up bound passes, then reads what is there (a
// batch at most); without one it reads once, waiting at most the 100 ms read
// time-out. Every frame that parses goes to the packet channel without waiting.
// About once a second the pass reads the library's drop counters into the
// device's counters.
//
// A filter change on a handle that filters already goes through a second handle
// opened with the new filter: it takes over only once it delivers frames that the
// old handle has caught up with, or after 3 s without any, so that no frame of
// the game's stream falls between the two filters.
//
// Owned and called by one capture thread; the shared state it reads and writes
// is atomics, and the port facts never make it wait.
class DeviceCapture {
public:
    struct Context {
        CaptureDeviceInfo device;
        std::shared_ptr<PcapLibrary const> library;
        PacketSender sender;
        std::shared_ptr<CaptureShared> shared;
        // Whether the game window is open (always true in mirrored capture).
        std::function<bool()> window_present;
        // A descriptor that turns readable when capture stops; -1 for none.
        int stop_fd { -1 };
    };

    enum class PassResult {
        KeepReading,
        // The capture ended (end of capture or a read error): the thread closes it.
        Ended,
    };

    // Opens the device and logs that capture is active. Fails with open_device's
    // text; the caller logs it.
    static Result<std::unique_ptr<DeviceCapture>> open(Context context);

    ~DeviceCapture();
    DeviceCapture(DeviceCapture const&) = delete;
    DeviceCapture& operator=(DeviceCapture const&) = delete;

    // One pass at `now`, a reading of the port facts' clock.
    PassResult pass(std::uint64_t now);

    // How long an idle pass waits for frames before it looks at the window, the
    // filter and its timers again. A stop ends the wait at once.
    static constexpr int WAKE_BOUND_MS = 1000;
    // Frames read in one pass at most, so that a burst still lets the pass
    // follow the filter.
    static constexpr int READ_BATCH = 256;
    // How often the library's drop counters are read.
    static constexpr std::uint64_t STATS_PERIOD_MS = 1000;

    // Closes both handles and logs the stop; further passes read nothing.
    void close();

    std::string const& label() const { return m_label; }

private:
    // A second handle opened with the new filter, waiting to show that it delivers.
    struct PendingHandle {
        CaptureHandle handle;
        bool delivering { false };
        // Capture time of its first frame; below every time when it took too long.
        std::int64_t first_time_ms { 0 };
        std::uint64_t began_ms { 0 };
    };

    DeviceCapture(Context context, CaptureHandle handle);

    void watch_for_stream(PortFacts const& facts, std::uint64_t now);
    void clear_filter_once();
    void follow_wanted_filter(PortFacts const& facts, std::uint64_t now);
    Result<void> hand_over(FilterTexts const& texts, std::uint64_t now);
    Result<void> set_either(pcap_t* handle, FilterTexts const& texts);
    enum class Read {
        Frame,
        // A frame, or a time-out, after which the second handle took over.
        TookOver,
        Nothing,
        Ended,
    };

    void read_pending(std::uint64_t now);
    PassResult read_current();
    Read read_one();
    bool wait_for_frames();
    void count_library_drops();
    std::int64_t handle_frame(pcap_pkthdr const* header, u_char const* data);
    void take_over();
    void wait_on_current();

    Context m_context;
    std::string m_label;
    CaptureHandle m_current;
    int m_link_type { 0 };
    // The descriptor a pass waits on before reading; -1 reads blocking.
    int m_wait_fd { -1 };
    bool m_closed { false };

    std::optional<FilterKind> m_installed;
    // No filter was accepted: this device reads unfiltered from now on.
    bool m_filter_failed { false };
    // The filter was dropped once for the unfiltered mode.
    bool m_cleared { false };
    std::optional<PendingHandle> m_pending;

    std::shared_ptr<DeviceDrops> m_drops;
    // The library's counters at the last reading, of the current handle.
    std::uint32_t m_seen_drop { 0 };
    std::uint32_t m_seen_ifdrop { 0 };
    std::optional<std::uint64_t> m_last_stats;

    bool m_window_answer { false };
    std::optional<std::uint64_t> m_last_window_check;
    NoStreamTimer m_no_stream;
};

}
