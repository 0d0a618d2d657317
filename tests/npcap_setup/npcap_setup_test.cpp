/*
 * Checks when the missing-library notice reaches the pages and how the probe decides what is
 * lacking. The notice needs two things, the delay having run out and the notice page having
 * loaded, and goes out when the second of them happens. RecordingHost keeps a delayed task instead
 * of running it, so a test makes time pass by calling the task itself, or calls notify_missing
 * directly. The probe test passes the library result and the capture right in as plain values.
 */
#include "npcap_setup/npcap_setup.h"

#include "capture/combat_port_detector.h"

#include <gtest/gtest.h>

namespace ky::npcap_setup {
namespace {

// Records the delayed tasks and the events sent to the pages.
class RecordingHost final : public NoticeHost {
public:
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> tasks;
    std::vector<std::pair<std::string, std::string>> events;
    bool emit_fails { false };

    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override { tasks.emplace_back(delay, std::move(task)); }
    Result<void> emit_to_pages(std::string_view event, std::string_view payload) override
    {
        // Recorded before the failure is decided, so events counts attempts, failed ones included.
        events.emplace_back(event, payload);
        if (emit_fails)
            return Error("no pages");
        return {};
    }
};

TEST(NpcapSetup, notice_closes_the_channel_and_tells_the_pages_two_seconds_later)
{
    RecordingHost host;
    // The test keeps the receiving end: closed() then shows whether the sender moved into the
    // capturer is gone.
    auto [sender, receiver] = capture::PacketChannel::create();
    auto capturer = std::make_unique<capture::PcapCapturer>(std::move(sender), std::make_shared<capture::CombatPortDetector>());
    spawn_missing_notice(host, std::move(capturer));

    EXPECT_TRUE(receiver.closed());
    page_loaded(host, NOTICE_PAGE);
    ASSERT_EQ(host.tasks.size(), 1u);
    EXPECT_EQ(host.tasks[0].first, std::chrono::milliseconds(2000));
    EXPECT_TRUE(host.events.empty()); // not at once
    host.tasks[0].second();
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0], (std::pair<std::string, std::string> { "npcap-missing", "null" }));
}

TEST(NpcapSetup, a_failed_emit_is_dropped)
{
    RecordingHost host;
    host.emit_fails = true;
    page_loaded(host, NOTICE_PAGE);
    // The page is already there, so this tries once and fails; the second load finds the notice
    // spent and leaves the count at 1.
    notify_missing(host);
    EXPECT_EQ(host.events.size(), 1u);
    page_loaded(host, NOTICE_PAGE);
    EXPECT_EQ(host.events.size(), 1u);
}

// An event sent before a page listens is lost: the notice waits for the meter's
// page and goes out once, whichever comes first.
TEST(NpcapSetup, the_notice_waits_for_the_meter_page_and_goes_out_once)
{
    struct Step {
        char const* what; // "due", or the label of a loaded page
        // Total since the start of the case, not the events of this step: in "page late" the last
        // load leaves it at 1.
        std::size_t events_after;
    };
    struct Case {
        char const* name;
        std::vector<Step> steps;
    } const cases[] = {
        { "page first", { { "main", 0 }, { "due", 1 }, { "main", 1 } } },
        { "page late", { { "due", 0 }, { "settings", 0 }, { "main", 1 }, { "main", 1 } } },
        { "due twice", { { "due", 0 }, { "main", 1 }, { "due", 1 } } },
        { "never loaded", { { "due", 0 }, { "details", 0 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        for (auto const& step : c.steps) {
            // Compared as text; two char const* would compare addresses.
            if (std::string_view(step.what) == "due")
                notify_missing(host);
            else
                page_loaded(host, step.what);
            EXPECT_EQ(host.events.size(), step.events_after) << "after " << step.what;
        }
    }
}

TEST(NpcapSetup, the_probe_names_the_library_first_then_the_capture_right)
{
    struct Case {
        char const* name;
        Result<void> library;
        bool may_capture;
        // Empty when nothing is missing; text is then not looked at.
        std::optional<Lack> lack;
        char const* text;
    } const cases[] = {
        { "both there", {}, true, std::nullopt, "" },
        { "no library", Error("Failed to load libpcap.so.1 or libpcap.so.0.8"), true, Lack::Library, "Failed to load libpcap.so.1 or libpcap.so.0.8" },
        { "neither: the library is named", Error("Failed to load libpcap.so.1"), false, Lack::Library, "Failed to load libpcap.so.1" },
        { "no right", {}, false, Lack::CaptureRight, "Packet capture needs root or the capture capability (cap_net_raw) for this program" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto missing = missing_from(c.library, c.may_capture);
        // Both must agree before *c.lack is read below. With library and right both lacking, the
        // library is reported, with its error text unchanged.
        ASSERT_EQ(missing.has_value(), c.lack.has_value());
        if (!missing)
            continue;
        EXPECT_EQ(missing->lack, *c.lack);
        EXPECT_EQ(missing->text, c.text);
    }
    EXPECT_EQ(lack_name(Lack::Library), "library");
    EXPECT_EQ(lack_name(Lack::CaptureRight), "captureRight");
}

}
}
