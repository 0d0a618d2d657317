// The not-locked summary: per-device counts, the window and its look-alikes.

#include "capture/capture_diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The ports are the same for all packets, as the summary groups by device alone. A packet without
// a device is reported under "?".
CapturedPacket packet_on(std::optional<std::string> device, Bytes payload)
{
    CapturedPacket packet;
    packet.payload = std::move(payload);
    packet.device = std::move(device);
    packet.src_port = 7777;
    packet.dst_port = 50000;
    return packet;
}

// The first `with_markers` packets carry the marker 06 00 36 behind another byte, so it is found
// only by a search past the start. The others carry 0E 00 37, which misses a marker by its last
// byte. For example, 500 and 40 give 40 packets with a marker and 460 without.
void count(CaptureDiagnostics& diagnostics, std::optional<std::string> device, int packets, int with_markers)
{
    for (int i = 0; i < packets; ++i)
        diagnostics.count_stream(packet_on(device, i < with_markers ? Bytes { 0x01, 0x06, 0x00, 0x36 } : Bytes { 0x0E, 0x00, 0x37 }));
}

TEST(CaptureDiagnostics, the_summary_names_the_window_its_look_alikes_and_the_busiest_devices)
{
    std::string const devices = "; eth0: 500 packets, 40 with game markers; ?: 3 packets, 0 with game markers";
    struct Case {
        char const* name;
        bool window_found;
        // Appears in the text only when above 0; the cases with 0 have no "packets ignored" part.
        std::uint64_t ignored;
        // Look-alikes are named only when the window was not found; an empty list then gives the
        // sentence that nothing mentions "aion".
        std::vector<std::string> candidates;
        std::string expected;
    } const cases[] = {
        { "window found", true, 0, {}, "Not locked yet (last 30 s): AION2 window found" + devices },
        { "window found: no look-alikes even with packets ignored", true, 7, { "title=\"aion wiki\" exe=\"chrome.exe\" visible=true" },
            "Not locked yet (last 30 s): AION2 window found, 7 packets ignored for that" + devices },
        { "no window and nothing like it", false, 503, {},
            "Not locked yet (last 30 s): AION2 window NOT found, 503 packets ignored for that (no window or program mentions \"aion\")"
                + devices },
        { "no window, two look-alikes", false, 0,
            { "title=\"aion wiki\" exe=\"chrome.exe\" visible=true", "title=\"Aion launcher\" exe=\"\" visible=false" },
            "Not locked yet (last 30 s): AION2 window NOT found (look-alikes: title=\"aion wiki\" exe=\"chrome.exe\" visible=true | "
            "title=\"Aion launcher\" exe=\"\" visible=false)"
                + devices },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        CaptureDiagnostics diagnostics([&] {
            ++asked;
            return c.candidates;
        });
        // The quiet device is counted first, so eth0 can lead the summary only because devices are
        // sorted by their packets.
        count(diagnostics, std::nullopt, 3, 0);
        count(diagnostics, "eth0", 500, 40);
        EXPECT_EQ(diagnostics.report(c.window_found, c.ignored), c.expected);
        // The look-alikes are asked for only when the window is missing. This has to be checked
        // before the second report, which asks again.
        EXPECT_EQ(asked, c.window_found ? 0 : 1);
        // Reporting leaves the counts as they were.
        EXPECT_EQ(diagnostics.report(c.window_found, c.ignored), c.expected);
    }
}

TEST(CaptureDiagnostics, only_the_eight_busiest_of_nine_devices_are_shown_ties_in_name_order)
{
    CaptureDiagnostics diagnostics([] { return std::vector<std::string> {}; });
    // dev1 carries 1 packet, dev2 2 and so on; dev5 and tie-b/tie-a share a count.
    for (int d = 1; d <= 7; ++d)
        count(diagnostics, "dev" + std::to_string(d), d, 0);
    // tie-b is counted before tie-a but is expected after it, so equal counts are ordered by name
    // and not by arrival.
    count(diagnostics, "tie-b", 5, 1);
    count(diagnostics, "tie-a", 5, 0);
    // By count the order is 7, 6, three devices with 5, then 4, 3 and 2. That makes eight, so dev1
    // with its single packet is left out, and the text does not mention it.
    std::string const expected = "Not locked yet (last 30 s): AION2 window found; dev7: 7 packets, 0 with game markers"
                                 "; dev6: 6 packets, 0 with game markers; dev5: 5 packets, 0 with game markers"
                                 "; tie-a: 5 packets, 0 with game markers; tie-b: 5 packets, 1 with game markers"
                                 "; dev4: 4 packets, 0 with game markers; dev3: 3 packets, 0 with game markers"
                                 "; dev2: 2 packets, 0 with game markers";
    EXPECT_EQ(diagnostics.report(true, 0), expected);
    // The devices themselves must go, not just their counts, or the next summary would still list
    // them with 0 packets.
    diagnostics.clear();
    EXPECT_EQ(diagnostics.report(true, 0), "Not locked yet (last 30 s): AION2 window found");
}

TEST(CaptureDiagnostics, a_marker_anywhere_in_the_payload_counts_once_per_packet)
{
    struct Case {
        char const* name;
        Bytes payload;
        // Counts packets that hold a marker, not the markers found, so a payload with both still
        // gives 1.
        std::uint64_t markers;
    } const cases[] = {
        { "0E 00 36 at the start", { 0x0E, 0x00, 0x36 }, 1 },
        { "06 00 36 at the end", { 0xFF, 0xFF, 0x06, 0x00, 0x36 }, 1 },
        { "both markers in one packet", { 0x0E, 0x00, 0x36, 0x06, 0x00, 0x36 }, 1 },
        { "cut short", { 0x0E, 0x00 }, 0 },
        { "another byte before 00 36", { 0x0F, 0x00, 0x36 }, 0 },
        { "empty", {}, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureDiagnostics diagnostics([] { return std::vector<std::string> {}; });
        diagnostics.count_stream(packet_on("eth0", c.payload));
        // at() throws for an unknown device, so this also checks that a packet is counted when its
        // payload is empty or has no marker.
        auto const& counts = diagnostics.devices().at("eth0");
        EXPECT_EQ(counts.packets, 1u);
        EXPECT_EQ(counts.marker_packets, c.markers);
    }
}

}
}
