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
        events.emplace_back(event, payload);
        if (emit_fails)
            return Error("no pages");
        return {};
    }
};

TEST(NpcapSetup, notice_closes_the_channel_and_tells_the_pages_two_seconds_later)
{
    RecordingHost host;
    auto [sender, receiver] = capture::PacketChannel::create();
    auto capturer = std::make_unique<capture::PcapCapturer>(std::move(sender), std::make_shared<capture::CombatPortDetector>());
    spawn_missing_notice(host, std::move(capturer));

    EXPECT_TRUE(receiver.closed());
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
    notify_missing(host);
    EXPECT_EQ(host.events.size(), 1u);
}

}
}
