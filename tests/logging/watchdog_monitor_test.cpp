/*
 * Feeds fixed times into the watchdog's decision steps, without a thread, a real clock or a file.
 * wake_step judges the gap since the last tick, collect_stalls turns stamps into texts, and
 * report_step decides which of them are worth a report now. A MonitorState carries the last tick,
 * the point ages count from and whether a stall is being reported from one step to the next. The
 * page functions work on a list of beats that they also prune, so those tests check the list as
 * well as the result.
 */
#include "logging/watchdog_monitor.h"

#include <gtest/gtest.h>

namespace ky::logging {
namespace {

using Texts = std::vector<std::string>;

// Milliseconds, and large enough that the biggest step back used below, 600,000, stays above zero
// in unsigned arithmetic.
constexpr std::uint64_t NOW = 1'000'000;

// A stamp of 0 means nothing is pending, and one later than now has no age. The limit is
// inclusive: 9,999 ms gives no text, 10,000 ms does.
TEST(WatchdogStalls, each_stamp_gives_its_text_from_ten_seconds_on)
{
    struct Case {
        char const* name;
        StampReading stamps;
        // The end of the last pause. An age runs from this or from the stamp, whichever is later:
        // a stamp 300 s old with a pause that ended 10 s ago counts as 10.0 s.
        std::uint64_t counts_from;
        Texts expected;
    };
    // Lets a row set just the fields it is about; the others keep their defaults.
    auto stamps = [](auto set) {
        StampReading reading;
        set(reading);
        return reading;
    };
    // A send that has itself reached ten seconds replaces the text about the round, while one of 5
    // s leaves the round to be reported. A phase without a text of its own reads like phase 1, and
    // ages are rounded to a tenth, so 11,960 ms shows as 12.0 s.
    Case const cases[] = {
        { "nothing set", {}, 0, {} },
        { "UI probe just under", stamps([](auto& s) { s.ui_probe = NOW - 9'999; }), 0, {} },
        { "UI probe at ten seconds", stamps([](auto& s) { s.ui_probe = NOW - 10'000; }), 0, { "the UI thread has not answered for 10.0 s" } },
        { "runtime probe", stamps([](auto& s) { s.runtime_probe = NOW - 11'960; }), 0, { "the async runtime has not answered for 12.0 s" } },
        { "a stamp after now", stamps([](auto& s) { s.ui_probe = NOW + 50'000; }), 0, {} },
        { "packet handling", stamps([](auto& s) { s.packet_start = NOW - 15'000, s.packet_phase = 1; }), 0,
            { "packet handling has been on one packet for 15.0 s, handling it" } },
        { "packet log phase", stamps([](auto& s) { s.packet_start = NOW - 15'000, s.packet_phase = 2; }), 0,
            { "packet handling has been on one packet for 15.0 s, writing it to the packet log" } },
        { "parsing phase", stamps([](auto& s) { s.packet_start = NOW - 15'000, s.packet_phase = 3; }), 0,
            { "packet handling has been on one packet for 15.0 s, parsing it" } },
        { "game check phase", stamps([](auto& s) { s.packet_start = NOW - 15'000, s.packet_phase = 4; }), 0,
            { "packet handling has been on one packet for 15.0 s, checking the game is running" } },
        { "unknown phase", stamps([](auto& s) { s.packet_start = NOW - 15'000, s.packet_phase = 9; }), 0,
            { "packet handling has been on one packet for 15.0 s, handling it" } },
        { "sending events", stamps([](auto& s) { s.send_start = NOW - 10'000, s.send_phase = 1; }), 0,
            { "the plugin-events thread has been sending events for 10.0 s" } },
        { "sending the clock hides the round",
            stamps([](auto& s) { s.send_start = NOW - 10'000, s.send_phase = 2, s.plugin_events_round = NOW - 20'000; }), 0,
            { "the plugin-events thread has been sending the clock (Watch Board counts from it) for 10.0 s" } },
        { "round alone", stamps([](auto& s) { s.send_start = NOW - 5'000, s.plugin_events_round = NOW - 20'000; }), 0,
            { "the plugin-events thread has not come round for 20.0 s" } },
        { "debug.log write", stamps([](auto& s) { s.debug_log_write = NOW - 10'000; }), 0,
            { "a write to debug.log has not returned for 10.0 s (the disk?)" } },
        { "packet log write", stamps([](auto& s) { s.packet_log_write = NOW - 10'000; }), 0,
            { "a write to the packet log has not returned for 10.0 s (the disk?)" } },
        { "every kind in order",
            stamps([](auto& s) {
                // Equal stamps show that the order of the texts comes from the kind and not from
                // the age. The send stamp is left out, as it would hide the round.
                s.packet_log_write = s.debug_log_write = s.plugin_events_round = s.packet_start = s.runtime_probe = s.ui_probe = NOW - 10'000;
            }),
            0,
            { "the UI thread has not answered for 10.0 s", "the async runtime has not answered for 10.0 s",
                "packet handling has been on one packet for 10.0 s, handling it", "the plugin-events thread has not come round for 10.0 s",
                "a write to debug.log has not returned for 10.0 s (the disk?)", "a write to the packet log has not returned for 10.0 s (the disk?)" } },
        { "ages count from the end of a pause", stamps([](auto& s) { s.ui_probe = s.debug_log_write = NOW - 300'000; }), NOW - 9'000, {} },
        { "and reach ten seconds after it", stamps([](auto& s) { s.ui_probe = NOW - 300'000; }), NOW - 10'000,
            { "the UI thread has not answered for 10.0 s" } },
        { "a stamp after the pause keeps its own age", stamps([](auto& s) { s.packet_log_write = NOW - 12'000; }), NOW - 300'000,
            { "a write to the packet log has not returned for 12.0 s (the disk?)" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect_stalls(c.stamps, NOW, c.counts_from), c.expected);
    }
}

TEST(WatchdogWake, a_late_tick_is_a_pause_and_an_idle_spell_starts_afresh)
{
    // A gap counts as a pause from 12,000 ms on, and the report takes one tick of 2 s off it, so
    // 302,000 ms reads as 300.0 s. A last tick later than now must not wrap round to a huge gap.
    struct Case {
        char const* name;
        std::uint64_t last;
        std::uint64_t t;
        // Takes precedence over the gap: after an idle spell, 60 s without a tick is a quiet
        // restart and not a pause.
        bool was_idle;
        WakeKind kind;
        Texts report;
    };
    Case const cases[] = {
        { "on time", NOW - 2'000, NOW, false, WakeKind::Check, {} },
        { "just under the pause", NOW - 11'999, NOW, false, WakeKind::Check, {} },
        { "twelve seconds", NOW - 12'000, NOW, false, WakeKind::Paused,
            { "the whole meter was paused for 10.0 s, this watchdog too (the process stopped, or the PC asleep)" } },
        { "five minutes asleep", NOW - 302'000, NOW, false, WakeKind::Paused,
            { "the whole meter was paused for 300.0 s, this watchdog too (the process stopped, or the PC asleep)" } },
        { "a clock behind the last tick", NOW + 5'000, NOW, false, WakeKind::Check, {} },
        { "idle for a minute", NOW - 60'000, NOW, true, WakeKind::Resumed, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorState state;
        state.last = c.last;
        // Starts as true so that keeping the flag and clearing it can be told apart.
        state.reporting = true;
        Wake wake = wake_step(state, c.t, c.was_idle);
        EXPECT_EQ(wake.kind, c.kind);
        EXPECT_EQ(wake.report, c.report);
        if (c.kind == WakeKind::Check) {
            EXPECT_EQ(state.last, c.last); // the check moves it on
            continue;
        }
        EXPECT_EQ(state.last, c.t);
        // Work begun before the wake is aged from here on, so the time away does not count as a
        // stall.
        EXPECT_EQ(state.counts_from, c.t);
        // A pause keeps a stall episode open; switching on again starts quiet.
        EXPECT_EQ(state.reporting, c.kind == WakeKind::Paused);
    }
}

TEST(WatchdogReport, a_stall_is_reported_repeated_after_thirty_seconds_and_its_recovery_once)
{
    StampReading stamps;
    stamps.ui_answer = NOW - 12'000;
    stamps.runtime_answer = NOW - 500;
    // One millisecond ahead of now, which must show as 0.0 s and not wrap.
    stamps.plugin_events_round = NOW + 1;
    struct Step {
        std::uint64_t now;
        Texts stalls;
        Texts report;
    };
    Texts const stall { "a", "b" };
    // The 30 s run from the last report, not from the last change: at 30,000 the stall is
    // repeated, and 59,999 is one millisecond short of the next repeat. A different set of stalls
    // within an episode brings no report by itself. Recovery is measured from the first report, so
    // it reads 62.0 s, and the next stall starts a new episode.
    Step const steps[] = {
        { NOW, stall, { "STALL: a; b", "last answers: UI thread 12.0 s ago, async runtime 0.5 s ago, plugin-events round 0.0 s ago" } },
        { NOW + 2'000, stall, {} },
        { NOW + 29'999, stall, {} },
        { NOW + 30'000, { "a" }, { "still stalled: a" } },
        { NOW + 59'999, stall, {} },
        { NOW + 62'000, {}, { "recovered after 62.0 s" } },
        { NOW + 64'000, {}, {} },
        { NOW + 66'000, { "c" }, { "STALL: c", "last answers: UI thread 78.0 s ago, async runtime 66.5 s ago, plugin-events round 66.0 s ago" } },
    };
    MonitorState state;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.now - NOW);
        // The tick's own time is passed 10 ms before the time of the report, which shows that
        // state.last takes the former.
        EXPECT_EQ(report_step(state, step.now - 10, step.now, stamps, step.stalls), step.report);
        EXPECT_EQ(state.last, step.now - 10);
    }
}

TEST(WatchdogPages, stale_pages_are_those_silent_for_twenty_seconds_while_the_clock_goes_out)
{
    struct Case {
        char const* name;
        // The clock counts as going out while this is less than 3,000 ms old. When it is not,
        // silence says nothing about a page, so none is stale and none is dropped.
        std::uint64_t page_activity;
        // In the last case the pause ended 5 s ago, so the page silent for 20 s has been silent
        // for only 5 s that count.
        std::uint64_t counts_from;
        std::vector<std::string> stale;
        std::vector<std::string> kept;
    };
    // Beats: fresh 19.9 s ago, silent 20 s ago, gone 600 s ago.
    Case const cases[] = {
        { "the clock goes out", NOW - 2'999, 0, { "silent" }, { "fresh", "silent" } },
        { "the pages are not driven", NOW - 3'000, 0, {}, { "fresh", "silent", "gone" } },
        { "a pause just ended", NOW, NOW - 5'000, {}, { "fresh", "silent" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageBeat> beats;
        record_page_beat(beats, "fresh", NOW - 1);
        record_page_beat(beats, "silent", NOW - 20'000);
        record_page_beat(beats, "gone", NOW - 600'000);
        // A second beat under a known name updates its entry, so "fresh" is listed once and stays
        // in first place.
        record_page_beat(beats, "fresh", NOW - 19'900);
        std::vector<std::string> stale;
        // The call also removes the page silent for 600 s from the list, which is why the
        // remaining names are read afterwards.
        for (auto const& page : stale_pages(beats, NOW, c.page_activity, c.counts_from))
            stale.push_back(page.name);
        EXPECT_EQ(stale, c.stale);
        std::vector<std::string> kept;
        for (auto const& beat : beats)
            kept.push_back(beat.name);
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(WatchdogPages, a_closed_page_is_forgotten_and_an_open_or_unknown_one_reported)
{
    struct Case {
        char const* name;
        // No value means the open pages could not be listed. Every stale page is then reported and
        // kept, since none is known to be closed.
        std::optional<std::vector<std::string>> open;
        Texts texts;
        std::vector<std::string> kept;
    };
    Case const cases[] = {
        { "both closed", std::vector<std::string> { "other" }, {}, { "beating" } },
        { "one open", std::vector<std::string> { "late" }, { "plugin page late has not answered the clock for 25.0 s (the clock still goes out)" },
            { "late", "beating" } },
        { "could not be checked", std::nullopt,
            { "plugin page late has not answered the clock for 25.0 s (whether it is still open could not be checked)",
                "plugin page closed has not answered the clock for 21.0 s (whether it is still open could not be checked)" },
            { "late", "closed", "beating" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // "beating" is missing from the open lists but stays: being closed matters just for pages
        // that are also stale.
        std::vector<PageBeat> beats { { "late", NOW - 25'000 }, { "closed", NOW - 21'000 }, { "beating", NOW } };
        std::vector<StalePage> const stale { { "late", 25'000 }, { "closed", 21'000 } };
        // Entries of stale pages that are not open are erased from beats during this call.
        EXPECT_EQ(page_stall_texts(beats, stale, c.open), c.texts);
        std::vector<std::string> kept;
        for (auto const& beat : beats)
            kept.push_back(beat.name);
        EXPECT_EQ(kept, c.kept);
    }
}

}
}
