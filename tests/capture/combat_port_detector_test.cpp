/*
 * Checks how a port detector gets from candidate ports to one locked port, and what moves or
 * clears that lock afterwards. A port is first named with record_candidate; observe then gets both
 * ports of a packet and locks on a candidate that is old enough or was seen on loopback. Later
 * calls change the lock's port or device, or reset it. The clock is a number the tests advance by
 * hand, so limits can be hit to the millisecond, and a sink collects the detector's log lines. The
 * announced port is shared outside the detector, so the test that uses it sets it back to zero.
 */
#include "capture/combat_port_detector.h"

#include "capture/announced_port.h"
#include "logging/logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::capture {
namespace {

// A detector on a hand-moved clock, with the log lines it wrote.
class DetectorTest : public ::testing::Test {
protected:
    // Starts above zero so that a stamp taken now can be told from 0, which stands for no stamp.
    std::uint64_t now { 1'000'000 };
    CombatPortDetector detector { [this] { return now; } };
    std::vector<std::string> lines;
    // Declared after lines, so it is destroyed first and cannot write into a vector that is gone.
    // The target check keeps lines of other components out of the exact comparisons.
    logging::ScopedSink sink { [this](logging::Level level, std::string_view target, std::string_view message) {
        if (target == "combat_port_detector")
            lines.emplace_back(message);
    } };
};

std::optional<std::string> const ETHERNET = std::string("Ethernet");
// The word loopback in the name is what exempts a device from the delay; a later test shows that
// its case and position do not matter.
std::optional<std::string> const LOOPBACK = std::string("lo (loopback)");

TEST_F(DetectorTest, port_a_is_tried_first)
{
    detector.record_candidate(7777, ETHERNET);
    detector.record_candidate(7778, ETHERNET);
    now += 3000;
    // Both ports are candidates of the same age and 7777 was named first, yet the first argument
    // wins.
    detector.observe(7778, 7777, ETHERNET);
    EXPECT_EQ(detector.locked_port(), 7778);
    EXPECT_EQ(detector.published_port.load(), 7778u);
    EXPECT_EQ(detector.server_seen_ms.load(), now);
    // Locking empties the candidate list.
    EXPECT_EQ(detector.candidate_count(), 0u);
    EXPECT_EQ(lines, (std::vector<std::string> { "Combat port locked: 7778 on Ethernet" }));
}

TEST_F(DetectorTest, non_loopback_device_locks_only_after_the_delay)
{
    struct Case {
        char const* name;
        std::uint64_t after_ms;
        std::optional<std::string> device;
        bool locks;
    } const cases[] = {
        { "1 s on ethernet", 1000, ETHERNET, false },
        { "2,499 ms on ethernet", 2499, ETHERNET, false },
        { "2,500 ms on ethernet", 2500, ETHERNET, true },
        { "3 s on ethernet", 3000, ETHERNET, true },
        { "10 ms on loopback", 10, LOOPBACK, true },
        { "no device, candidate recorded on loopback", 10, std::nullopt, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases, so the lock and candidates of the last one have to
        // go. The clock simply runs on, since only the time since the candidate was recorded
        // counts.
        detector.reset();
        // In the case without a device the candidate is recorded on loopback. The later observe
        // names none, so the candidate's own device has to spare it the delay.
        detector.record_candidate(7777, c.device ? c.device : LOOPBACK);
        now += c.after_ms;
        detector.observe(7777, 50000, c.device);
        EXPECT_EQ(detector.locked_port().has_value(), c.locks);
    }
}

TEST_F(DetectorTest, unnamed_device_is_written_as_such)
{
    detector.record_candidate(7777, std::string("   "));
    now += 2500;
    // The candidate is the second port here, which shows that it is tried as well. A name of
    // blanks counts as no device.
    detector.observe(50000, 7777, std::nullopt);
    EXPECT_EQ(detector.locked_device(), std::nullopt);
    EXPECT_EQ(lines.back(), "Combat port locked: 7777 on an unnamed device");
}

TEST_F(DetectorTest, seventeenth_candidate_evicts_the_least_recently_named)
{
    // Fills the list with 16 ports, 1000 to 1015, each named 1 ms after the one before, so that
    // their order of age is clear.
    for (std::uint16_t port = 1000; port < 1016; ++port) {
        detector.record_candidate(port, std::string("dev") + std::to_string(port));
        now += 1;
    }
    detector.record_candidate(1000, std::string("other")); // refreshed, device kept
    now += 1;
    // Port 1000 was just named again, which leaves 1001 as the one named longest ago, and it makes
    // room for 2000.
    detector.record_candidate(2000, ETHERNET);
    EXPECT_EQ(detector.candidate_count(), 16u);

    // Takes every candidate past the 2,500 ms delay, so a missing lock can only mean that the port
    // was evicted.
    now += 5000;
    detector.observe(1001, 9, std::nullopt); // evicted: no lock
    EXPECT_FALSE(detector.locked_port());
    detector.observe(1000, 9, std::nullopt);
    EXPECT_EQ(detector.locked_port(), 1000);
    EXPECT_EQ(detector.locked_device(), "dev1000");
}

TEST_F(DetectorTest, loopback_candidate_on_the_locked_port_takes_over_once)
{
    detector.record_candidate(7777, ETHERNET);
    now += 2500;
    detector.observe(7777, 50000, ETHERNET);
    lines.clear();
    // The surrounding blanks are trimmed before comparing, so the second call names the device
    // already in use and logs nothing. The third names a port that is not locked and changes
    // nothing.
    detector.record_candidate(7777, std::string(" Adapter for Loopback traffic "));
    detector.record_candidate(7777, std::string("Adapter for Loopback traffic"));
    detector.record_candidate(7778, std::string("lo (loopback)"));
    EXPECT_EQ(detector.locked_device(), "Adapter for Loopback traffic");
    EXPECT_EQ(lines, (std::vector<std::string> { "Switching combat device to loopback: Some(\"Ethernet\") -> Adapter for Loopback traffic" }));
}

TEST_F(DetectorTest, set_port_follows_only_a_real_move)
{
    // Without a lock there is nothing to move, so the call does not create one.
    detector.set_port(7800);
    EXPECT_FALSE(detector.locked_port());
    detector.record_candidate(7777, LOOPBACK);
    detector.observe(7777, 1, LOOPBACK);
    lines.clear();
    detector.set_port(7777);
    EXPECT_TRUE(lines.empty());
    // Moves the clock past the stamp taken at the lock, so the check below proves that the move
    // stamps the time itself.
    now += 40;
    detector.set_port(7800);
    EXPECT_EQ(detector.locked_port(), 7800);
    EXPECT_EQ(detector.published_port.load(), 7800u);
    EXPECT_EQ(detector.server_seen_ms.load(), now);
    EXPECT_EQ(lines, (std::vector<std::string> { "Combat port moved: Some(7777) -> 7800" }));
}

TEST_F(DetectorTest, move_device_trims_and_keeps_blank_as_empty)
{
    detector.move_device("eth1");
    EXPECT_TRUE(lines.empty());
    detector.record_candidate(7777, LOOPBACK);
    detector.observe(7777, 1, LOOPBACK);
    detector.move_device("  eth1 ");
    EXPECT_EQ(detector.locked_device(), "eth1");
    EXPECT_EQ(lines.back(), "Combat device moved: Some(\"lo (loopback)\") -> eth1");
    detector.move_device("   ");
    // A blank name is stored as an empty string here, unlike in set_manual_device, where it clears
    // the choice.
    EXPECT_EQ(detector.locked_device(), "");
}

TEST_F(DetectorTest, reset_clears_everything_but_the_hand_chosen_device)
{
    detector.set_manual_device(std::string("  Wi-Fi  "));
    detector.record_candidate(7777, ETHERNET);
    detector.reset();
    EXPECT_TRUE(lines.empty()); // nothing was locked
    EXPECT_EQ(detector.candidate_count(), 0u);

    detector.record_candidate(7777, LOOPBACK);
    detector.observe(7777, 1, LOOPBACK);
    // Set by hand so that the reset has a value other than zero to clear.
    detector.stream_seen_ms.store(5);
    detector.reset();
    EXPECT_EQ(lines.back(), "Combat port lock cleared");
    EXPECT_FALSE(detector.locked_port());
    EXPECT_FALSE(detector.locked_device());
    EXPECT_EQ(detector.published_port.load(), 0u);
    EXPECT_EQ(detector.server_seen_ms.load(), 0u);
    EXPECT_EQ(detector.stream_seen_ms.load(), 0u);
    EXPECT_EQ(detector.manual_device(), "Wi-Fi");

    // The delay counts again from the first candidate after the reset.
    detector.record_candidate(7777, ETHERNET);
    now += 1000;
    detector.observe(7777, 1, ETHERNET);
    EXPECT_FALSE(detector.locked_port());
}

TEST_F(DetectorTest, port_facts_carry_the_lock_its_stamps_and_the_last_announcement)
{
    PortFactsSource const& source = detector;
    announced_port::announce_at(0, 0);
    // The fields are, in order, the locked port, the stream and server stamps, then the announced
    // port and its stamp. With no lock and no announcement all are zero.
    EXPECT_EQ(source.port_facts(), PortFacts {});
    EXPECT_EQ(source.now_ms(), now);

    detector.record_candidate(7777, LOOPBACK);
    detector.observe(7777, 50000, LOOPBACK);
    // The server stamp is set by the lock itself, while the stream stamp stays 0 until something
    // stores it.
    EXPECT_EQ(source.port_facts(), (PortFacts { 7777, 0, now, 0, 0 }));

    detector.stream_seen_ms.store(now + 5);
    announced_port::announce_from(7800, { 10, 0, 0, 9 }, now - 10);
    EXPECT_EQ(source.port_facts(), (PortFacts { 7777, now + 5, now, 7800, now - 10 }));

    // The dispatcher clears a followed announcement's port; its stamp stays.
    announced_port::clear();
    detector.reset();
    EXPECT_EQ(source.port_facts(), (PortFacts { 0, 0, 0, 0, now - 10 }));
    // The announcement outlives this fixture, so its stamp is cleared for the tests that follow.
    announced_port::announce_at(0, 0);
}

TEST_F(DetectorTest, manual_device_blank_means_automatic)
{
    // Blanks and tabs alone mean the same as passing no device at all.
    detector.set_manual_device(std::string(" \t "));
    EXPECT_EQ(detector.manual_device(), std::nullopt);
    detector.set_manual_device(std::nullopt);
    EXPECT_EQ(detector.manual_device(), std::nullopt);
}

}
}
