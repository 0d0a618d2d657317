#pragma once

#include "logging/watchdog_stamps.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The stall watchdog's decisions as pure functions of stamps and watchdog
// times: what one tick reports and how the monitor's state moves on. The
// watchdog thread reads the clock and the stamps and hands them in; nothing
// here sleeps, locks or touches a file.
namespace ky::logging {

inline constexpr std::uint64_t WATCHDOG_TICK_MS = 2'000;
// An age of this much or more is a stall.
inline constexpr std::uint64_t STALL_AFTER_MS = 10'000;
// A tick this much later than the tick period means the whole process stopped.
inline constexpr std::uint64_t PAUSED_AFTER_MS = 10'000;
// A stall that persists is reported again once this long after its last report.
inline constexpr std::uint64_t REPEAT_AFTER_MS = 30'000;
// Plugin pages are checked only while the clock reached them this recently.
inline constexpr std::uint64_t PAGES_DRIVEN_WITHIN_MS = 3'000;
inline constexpr std::uint64_t PAGE_STALE_AFTER_MS = 20'000;
inline constexpr std::uint64_t PAGE_FORGOTTEN_AFTER_MS = 600'000;

// The stamps as read at one moment.
struct StampReading {
    std::uint64_t ui_probe { 0 };
    std::uint64_t ui_answer { 0 };
    std::uint64_t runtime_probe { 0 };
    std::uint64_t runtime_answer { 0 };
    std::uint64_t packet_start { 0 };
    std::uint8_t packet_phase { 0 };
    std::uint64_t send_start { 0 };
    std::uint8_t send_phase { 0 };
    std::uint64_t plugin_events_round { 0 };
    std::uint64_t page_activity { 0 };
    std::uint64_t debug_log_write { 0 };
    std::uint64_t packet_log_write { 0 };
};

// A copy of every stamp. Any thread.
StampReading read_stamps(WatchdogStamps const& stamps);

struct MonitorState {
    // The watchdog time of the previous tick.
    std::uint64_t last { 0 };
    // Between a "STALL" report and its "recovered after".
    bool reporting { false };
    std::uint64_t last_report { 0 };
    std::uint64_t stall_start { 0 };
    // The end of the last pause or idle spell: no age counts time from before
    // it, so a bracket left open across a suspension is measured from here.
    std::uint64_t counts_from { 0 };
};

enum class WakeKind {
    // Back from an idle spell: the probes start afresh, nothing is checked.
    Resumed,
    // The tick came so late that the whole process was paused: report that only.
    Paused,
    // An ordinary tick: send the probes, then check.
    Check,
};

struct Wake {
    WakeKind kind { WakeKind::Check };
    std::vector<std::string> report;
};

// The first step of a tick at watchdog time `t`; `was_idle` when the
// watchdog was switched off since the previous tick.
Wake wake_step(MonitorState& state, std::uint64_t t, bool was_idle);

// The stall texts at watchdog time `now`, in report order. A stamp of 0 never
// yields a text; ages count from no earlier than `counts_from`.
std::vector<std::string> collect_stalls(StampReading const& stamps, std::uint64_t now, std::uint64_t counts_from);

// The last step of the tick that woke at `t` and checked at `now`: the lines of
// the report to write (none when there is nothing to say).
std::vector<std::string> report_step(MonitorState& state, std::uint64_t t, std::uint64_t now, StampReading const& stamps, std::vector<std::string> const& stalls);

// A plugin page and the watchdog time of its last answer.
struct PageBeat {
    std::string name;
    std::uint64_t at { 0 };
};

struct StalePage {
    std::string name;
    std::uint64_t age_ms { 0 };
};

// Records a page's answer at `now`: one entry per name, in order of first appearance.
void record_page_beat(std::vector<PageBeat>& beats, std::string const& name, std::uint64_t now);

// The pages that have not answered for 20 s or more, in list order, while the
// clock is being sent to the pages (page activity under 3 s old); nothing
// otherwise. Forgets the entries 10 minutes old or older first.
std::vector<StalePage> stale_pages(std::vector<PageBeat>& beats, std::uint64_t now, std::uint64_t page_activity, std::uint64_t counts_from);

// The texts for the stale pages given which pages are open (none when that
// could not be checked); forgets the stale pages found closed.
std::vector<std::string> page_stall_texts(std::vector<PageBeat>& beats, std::vector<StalePage> const& stale, std::optional<std::vector<std::string>> const& open_pages);

}
