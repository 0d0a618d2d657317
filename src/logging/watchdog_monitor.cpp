/*
 * Turns stamp readings and watchdog times into report lines, keeping no state of its own: what
 * lasts between ticks sits in the caller's MonitorState and list of page beats. wake_step judges
 * the gap since the previous tick; on an ordinary tick the stall texts from collect_stalls go to
 * report_step, which decides between a first report, a repeat, a recovery or silence. Page texts
 * are made in two steps, stale_pages and then page_stall_texts, so that the question of which
 * pages are open can be asked in between.
 */
#include "logging/watchdog_monitor.h"

#include <algorithm>
#include <fmt/format.h>

namespace ky::logging {

namespace {

// Clamps at 0 because a stamp stored by another thread can be newer than `now`: minus(5000, 5003)
// is 0, where plain unsigned subtraction would wrap to a huge age.
std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::string seconds(std::uint64_t ms) { return fmt::format("{:.1f}", static_cast<double>(ms) / 1000.0); }

// The age of a stamp when it is a stall, else nothing.
std::optional<std::uint64_t> stalled_for(std::uint64_t stamp, std::uint64_t now, std::uint64_t counts_from)
{
    // Without this check an idle stamp would be aged from counts_from and reported as a stall.
    if (stamp == 0)
        return std::nullopt;
    // With stamp 5000, counts_from 60000 and now 65000 the age is 5000, so work left open across a
    // pause gets a fresh 10 s before it counts.
    std::uint64_t const age = minus(now, std::max(stamp, counts_from));
    if (age < STALL_AFTER_MS)
        return std::nullopt;
    return age;
}

std::string_view packet_phase_text(std::uint8_t phase)
{
    switch (static_cast<PacketPhase>(phase)) {
    case PacketPhase::WritingPacketLog:
        return "writing it to the packet log";
    case PacketPhase::Parsing:
        return "parsing it";
    case PacketPhase::CheckingGame:
        return "checking the game is running";
    // Covers Handling, and also 0 or a value the enum does not list.
    default:
        return "handling it";
    }
}

std::string joined(std::vector<std::string> const& texts) { return fmt::format("{}", fmt::join(texts, "; ")); }

}

StampReading read_stamps(WatchdogStamps const& stamps)
{
    auto read = [](auto const& stamp) { return stamp.load(std::memory_order_acquire); };
    StampReading reading;
    reading.ui_probe = read(stamps.ui_probe);
    reading.ui_answer = read(stamps.ui_answer);
    reading.runtime_probe = read(stamps.runtime_probe);
    reading.runtime_answer = read(stamps.runtime_answer);
    // The start is read before its phase: open() stores the phase first and releases the start, so
    // a start seen here brings a phase at least as new as itself.
    reading.packet_start = read(stamps.packet_handling.start);
    reading.packet_phase = read(stamps.packet_handling.phase);
    reading.send_start = read(stamps.plugin_events_send.start);
    reading.send_phase = read(stamps.plugin_events_send.phase);
    reading.plugin_events_round = read(stamps.plugin_events_round);
    reading.page_activity = read(stamps.page_activity);
    reading.debug_log_write = read(stamps.debug_log_write.start);
    reading.packet_log_write = read(stamps.packet_log_write.start);
    return reading;
}

Wake wake_step(MonitorState& state, std::uint64_t t, bool was_idle)
{
    if (was_idle) {
        // Nothing was watched while off, so nothing from that time counts.
        state.reporting = false;
        // An episode that was open ends here without a "recovered after" line.
        state.last = t;
        state.counts_from = t;
        return { WakeKind::Resumed, {} };
    }
    // With last 100000 and t 113000 the gap is 13000 and late is 11000, a pause; a tick that comes
    // early gives 0.
    std::uint64_t const late = minus(minus(t, state.last), WATCHDOG_TICK_MS);
    if (late >= PAUSED_AFTER_MS) {
        // A stall episode in progress stays open: the work may still be stuck.
        state.last = t;
        state.counts_from = t;
        return { WakeKind::Paused,
            { fmt::format("the whole meter was paused for {} s, this watchdog too (the process stopped, or the PC asleep)", seconds(late)) } };
    }
    // state.last is left alone here; report_step moves it at the end of the tick, and skipping
    // that would make the next gap look too long.
    return { WakeKind::Check, {} };
}

std::vector<std::string> collect_stalls(StampReading const& stamps, std::uint64_t now, std::uint64_t counts_from)
{
    std::vector<std::string> texts;
    auto age = [&](std::uint64_t stamp) { return stalled_for(stamp, now, counts_from); };
    if (auto ui = age(stamps.ui_probe))
        texts.push_back(fmt::format("the UI thread has not answered for {} s", seconds(*ui)));
    if (auto runtime = age(stamps.runtime_probe))
        texts.push_back(fmt::format("the async runtime has not answered for {} s", seconds(*runtime)));
    if (auto packet = age(stamps.packet_start))
        texts.push_back(fmt::format("packet handling has been on one packet for {} s, {}", seconds(*packet), packet_phase_text(stamps.packet_phase)));
    if (auto send = age(stamps.send_start)) {
        // Any phase other than SendingClock reads as sending events.
        bool const clock = stamps.send_phase == static_cast<std::uint8_t>(PluginSendPhase::SendingClock);
        texts.push_back(fmt::format("the plugin-events thread has been {} for {} s", clock ? "sending the clock (Watch Board counts from it)" : "sending events", seconds(*send)));
    } else if (auto round = age(stamps.plugin_events_round)) {
        // Reached only when no send is stalled, so one stuck send does not yield a second text
        // about the same thread.
        texts.push_back(fmt::format("the plugin-events thread has not come round for {} s", seconds(*round)));
    }
    if (auto write = age(stamps.debug_log_write))
        texts.push_back(fmt::format("a write to debug.log has not returned for {} s (the disk?)", seconds(*write)));
    if (auto write = age(stamps.packet_log_write))
        texts.push_back(fmt::format("a write to the packet log has not returned for {} s (the disk?)", seconds(*write)));
    return texts;
}

std::vector<std::string> report_step(MonitorState& state, std::uint64_t t, std::uint64_t now, StampReading const& stamps, std::vector<std::string> const& stalls)
{
    std::vector<std::string> lines;
    if (!stalls.empty()) {
        if (!state.reporting) {
            lines.push_back("STALL: " + joined(stalls));
            // These ages ignore counts_from, so they include time spent paused or idle.
            lines.push_back(fmt::format("last answers: UI thread {} s ago, async runtime {} s ago, plugin-events round {} s ago",
                seconds(minus(now, stamps.ui_answer)), seconds(minus(now, stamps.runtime_answer)), seconds(minus(now, stamps.plugin_events_round))));
            // The episode is timed from its first report: reported at 40000 and clear at 52000
            // gives "recovered after 12.0 s", and a repeat is due from 70000.
            state.stall_start = now;
            state.last_report = now;
            state.reporting = true;
        } else if (minus(now, state.last_report) >= REPEAT_AFTER_MS) {
            lines.push_back("still stalled: " + joined(stalls));
            state.last_report = now;
        }
    } else if (state.reporting) {
        lines.push_back(fmt::format("recovered after {} s", seconds(minus(now, state.stall_start))));
        state.reporting = false;
    }
    // Keeps the wake time rather than `now`, so time spent within this tick counts towards the
    // next gap.
    state.last = t;
    return lines;
}

void record_page_beat(std::vector<PageBeat>& beats, std::string const& name, std::uint64_t now)
{
    auto found = std::find_if(beats.begin(), beats.end(), [&](PageBeat const& beat) { return beat.name == name; });
    if (found != beats.end())
        found->at = now;
    else
        beats.push_back({ name, now });
}

std::vector<StalePage> stale_pages(std::vector<PageBeat>& beats, std::uint64_t now, std::uint64_t page_activity, std::uint64_t counts_from)
{
    // Returning before the erase means no entry is forgotten while the clock is not reaching the
    // pages.
    if (minus(now, page_activity) >= PAGES_DRIVEN_WITHIN_MS)
        return {};
    // Forgetting goes by the raw time of the answer, pauses included, unlike the staleness age
    // below.
    std::erase_if(beats, [&](PageBeat const& beat) { return minus(now, beat.at) >= PAGE_FORGOTTEN_AFTER_MS; });
    std::vector<StalePage> stale;
    for (auto const& beat : beats) {
        // A page cannot answer while the whole process is paused.
        std::uint64_t const age = minus(now, std::max(beat.at, counts_from));
        if (age >= PAGE_STALE_AFTER_MS)
            stale.push_back({ beat.name, age });
    }
    return stale;
}

std::vector<std::string> page_stall_texts(std::vector<PageBeat>& beats, std::vector<StalePage> const& stale, std::optional<std::vector<std::string>> const& open_pages)
{
    std::vector<std::string> texts;
    // Not knowing differs from an empty list: here every stale page is reported and none
    // forgotten, while an empty list forgets them all.
    if (!open_pages) {
        for (auto const& page : stale)
            texts.push_back(fmt::format("plugin page {} has not answered the clock for {} s (whether it is still open could not be checked)", page.name, seconds(page.age_ms)));
        return texts;
    }
    auto is_open = [&](std::string const& name) { return std::find(open_pages->begin(), open_pages->end(), name) != open_pages->end(); };
    for (auto const& page : stale) {
        // Erasing from `beats` is safe for this loop, which walks the separate `stale` list; a
        // forgotten page that answers again is added anew by record_page_beat.
        if (is_open(page.name))
            texts.push_back(fmt::format("plugin page {} has not answered the clock for {} s (the clock still goes out)", page.name, seconds(page.age_ms)));
        else
            std::erase_if(beats, [&](PageBeat const& beat) { return beat.name == page.name; });
    }
    return texts;
}

}
