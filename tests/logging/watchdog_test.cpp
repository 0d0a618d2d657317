/*
 * Runs whole watchdog ticks against a simulated program and reads the report file they write.
 * WatchedProgram holds the clock, the stamps and the queues of the two watched threads, so a test
 * can block a thread or skip minutes without waiting. A tick posts probes through the host, and a
 * later run of the queues answers them; what stays unanswered becomes a stall line. Other tests
 * start the real watchdog in a separate process, hold up the page probe on a real thread, or call
 * the report file functions directly.
 */
#include "logging/watchdog.h"

#include "logging/watchdog_report.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace ky::logging::watchdog {
namespace {

using test::read_file;
using test::TempDir;
using Texts = std::vector<std::string>;

// A program for the watchdog to watch, on a clock the test moves: the UI thread
// and the runtime run what was posted to them at each tick unless blocked, and
// the plugin pages answer the clock while they are open.
class WatchedProgram {
public:
    // The callbacks keep a pointer to this object, so it must stay where it was built.
    WatchedProgram()
    {
        host.set({ [this](std::function<void()> task) {
                      // The task is queued and not run, so a probe posted in one tick is answered
                      // at the start of the next at the earliest.
                      m_ui.push_back(std::move(task));
                      return true;
                  },
            [this](std::function<void()> task) {
                m_runtime.push_back(std::move(task));
                return true;
            },
            [this] { return open_pages; } });
        // Without this the first gap would be measured from the state's default and not from the
        // program's own start.
        m_state.last = clock;
    }

    // Moves the clock on by `ms`, lets the threads that are not blocked run, and
    // runs one tick; answers the report lines written, without their dates.
    Texts tick(std::uint64_t ms = WATCHDOG_TICK_MS, bool was_idle = false)
    {
        // The order matters: the clock moves first, so answers given by the queued tasks carry the
        // new time, and the watchdog looks last, when the threads have had their chance to answer.
        clock += ms;
        if (!ui_blocked)
            run(m_ui);
        run(m_runtime);
        if (pages_driven)
            stamps.page_activity = clock;
        // The new lines are found by comparing the count before and after the tick, which relies
        // on the file growing and not being started afresh in between.
        auto const before = report_lines().size();
        watchdog::tick(m_state, m_world, was_idle);
        auto lines = report_lines();
        return Texts(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    }

    Texts report_lines() const
    {
        Texts lines;
        std::string const text = read_file(m_world.report_path);
        std::size_t start = 0;
        while (start < text.size()) {
            // Relies on each line ending in a newline, which also marks where the next one starts.
            auto end = text.find('\n', start);
            // "2026-01-05 21:07:03.482 " comes before every line.
            lines.push_back(text.substr(start + 24, end - start - 24));
            start = end + 1;
        }
        return lines;
    }

    // Tests write to these directly to stand for a packet or a disk write in progress.
    WatchdogStamps stamps;
    // Does not start at 0, because a stamp of 0 means that nothing is pending.
    std::uint64_t clock { 5'000 };
    // While this is set, tasks for the UI thread pile up in their queue; the first tick after it
    // is cleared runs them all.
    bool ui_blocked { false };
    bool pages_driven { false };
    // Starts without a value, which the watchdog takes as the open pages being impossible to
    // check.
    std::optional<std::vector<std::string>> open_pages;
    PageBeats pages;
    HostSlot host;

private:
    // The task is taken off the queue before it runs, so it may post another one, which the same
    // loop then picks up.
    static void run(std::deque<std::function<void()>>& tasks)
    {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }

    TempDir m_dir;
    std::deque<std::function<void()>> m_ui;
    std::deque<std::function<void()>> m_runtime;
    // Declared after the members it is built from, since members are initialised in the order of
    // declaration. The steady clock is read through a callback, so each change to it is seen,
    // while the wall clock stands still because it supplies nothing but the dates that are cut off
    // again.
    World m_world { stamps, [this] { return clock; }, [] { return std::uint64_t { 1'767'650'823'482 }; }, host, pages, m_dir / WATCHDOG_REPORT_FILE,
        std::chrono::milliseconds(1000) };
    MonitorState m_state;
};

TEST(Watchdog, a_blocked_ui_thread_is_reported_repeated_once_and_its_recovery_at_the_next_tick)
{
    WatchedProgram program;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(program.tick(), Texts {});

    program.ui_blocked = true;
    std::uint64_t const blocked_at = program.clock;
    std::vector<std::pair<std::uint64_t, Texts>> reports;
    // 45 s are long enough for the first report at about 10 s and one repeat 30 s later, but too
    // short for a second repeat.
    while (program.clock < blocked_at + 45'000) {
        if (auto lines = program.tick(); !lines.empty())
            reports.emplace_back(program.clock, lines);
    }
    program.ui_blocked = false;
    // The waiting probe is answered at the start of this tick, before the watchdog looks, so the
    // recovery appears at once.
    auto recovered = program.tick();

    ASSERT_EQ(reports.size(), 2u);
    auto const& stall = reports[0].second;
    ASSERT_EQ(stall.size(), 2u);
    std::smatch age;
    ASSERT_TRUE(std::regex_match(stall[0], age, std::regex("STALL: the UI thread has not answered for ([0-9.]+) s")));
    // The limit is 10 s but is looked at once per tick, so the age may be up to one tick of 2 s
    // more. The bounds on the repeat below allow the same.
    EXPECT_GE(std::stod(age[1]), 10.0);
    EXPECT_LE(std::stod(age[1]), 12.0);
    EXPECT_TRUE(std::regex_match(stall[1], std::regex("last answers: UI thread [0-9.]+ s ago, async runtime 0.0 s ago, plugin-events round [0-9.]+ s ago")));
    EXPECT_GE(reports[1].first - reports[0].first, 30'000u);
    EXPECT_LT(reports[1].first - reports[0].first, 32'000u);
    EXPECT_TRUE(reports[1].second.size() == 1 && reports[1].second[0].starts_with("still stalled: the UI thread has not answered for "));
    ASSERT_EQ(recovered.size(), 1u);
    // Counted from the first stall report and not from the moment the thread was blocked.
    EXPECT_EQ(recovered[0], fmt::format("recovered after {:.1f} s", static_cast<double>(program.clock - reports[0].first) / 1000.0));
    EXPECT_EQ(program.tick(), Texts {});
}

TEST(Watchdog, a_suspension_is_one_paused_report_and_no_stall_for_work_open_across_it)
{
    WatchedProgram program;
    EXPECT_EQ(program.tick(), Texts {});
    // Both probes are out, and a packet and a debug.log write are in progress, when the PC sleeps.
    program.ui_blocked = true;
    // This tick leaves a UI probe unanswered across the sleep, so the test would see a false stall
    // if its full age counted.
    EXPECT_EQ(program.tick(), Texts {});
    program.stamps.packet_handling.start = program.clock - 100;
    program.stamps.debug_log_write.start = program.clock - 100;

    // The gap is one normal tick of 2 s plus the sleep, and the report names the sleep alone.
    EXPECT_EQ(program.tick(2'000 + 300'000),
        Texts { "the whole meter was paused for 300.0 s, this watchdog too (the process stopped, or the PC asleep)" });
    program.ui_blocked = false;
    program.stamps.packet_handling.start = 0;
    // The write began before this moment, yet its reported age of 10.0 s is measured from here.
    std::uint64_t const woke = program.clock;
    // The debug.log write stays stuck after the wake: only its time since the wake counts.
    Texts reports;
    while (program.clock < woke + 20'000) {
        for (auto& line : program.tick())
            reports.push_back(line);
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0], "STALL: a write to debug.log has not returned for 10.0 s (the disk?)");
    // One stall line and its line of last answers. The UI thread and the packet add nothing, and
    // 20 s are too short for a repeat.
    EXPECT_EQ(reports.size(), 2u);
}

TEST(Watchdog, time_switched_off_never_counts_towards_a_stall)
{
    WatchedProgram program;
    EXPECT_EQ(program.tick(), Texts {});
    program.ui_blocked = true;
    EXPECT_EQ(program.tick(), Texts {});
    // The packet is still open when the watchdog is switched off, so its stamp is a minute old at
    // the next tick.
    program.stamps.packet_handling.start = program.clock;
    // Off for a minute; the UI thread answers late, and the packet is done a few seconds after.
    EXPECT_EQ(program.tick(60'000, true), Texts {});
    program.ui_blocked = false;
    // The UI thread has not run yet at this point: switching on again has itself withdrawn the old
    // probe and set the time of the last answer to now.
    EXPECT_EQ(program.stamps.ui_probe.load(), 0u);
    EXPECT_EQ(program.stamps.ui_answer.load(), program.clock);
    for (int i = 0; i < 10; ++i) {
        // The packet ends at the third tick, a few seconds after the switch, so its age since then
        // stays below the limit.
        if (i == 2)
            program.stamps.packet_handling.start = 0;
        EXPECT_EQ(program.tick(), Texts {});
    }
}

TEST(Watchdog, switching_off_and_on_logs_both_and_keeps_one_thread)
{
    // The thread lives as long as its process: run it in a copy of this program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto check = [] {
        TempDir dir;
        test::LogCapture log;
        // Accepts tasks and drops them, so no probe is ever answered in this process.
        Host host { [](auto) { return true; }, [](auto) { return true; }, [] { return std::vector<std::string> {}; } };
        set_enabled(host, dir.path(), false);
        start(host, dir.path());
        set_enabled(host, dir.path(), false);
        set_enabled(host, dir.path(), false);
        set_enabled(host, dir.path(), true);
        start(host, dir.path());
        Texts lines;
        for (auto const& message : log.messages(Level::Info)) {
            // The start message carries more text after the bracket, so it is left out of the
            // comparison by its beginning.
            if (!message.starts_with("Watchdog: on ("))
                lines.push_back(message);
        }
        // Switching off when already off, or starting a second time, adds no line, so one "off"
        // and one "on again" remain. The result becomes the exit code, with 0 for success.
        return lines == Texts { "Watchdog: off", "Watchdog: on again" } ? 0 : 1;
    };
    // Leaving through exit ends the watchdog thread along with the process.
    EXPECT_EXIT(std::exit(check()), ::testing::ExitedWithCode(0), "");
}

TEST(Watchdog, silent_plugin_pages_are_probed_and_closed_ones_forgotten)
{
    struct Case {
        char const* name;
        std::optional<std::vector<std::string>> open;
        // Null where no report is expected.
        char const* stall;
        std::vector<std::string> kept;
    };
    Case const cases[] = {
        { "closed by the user", std::vector<std::string> { "beating" }, nullptr, { "beating" } },
        { "still open", std::vector<std::string> { "beating", "closed" },
            "STALL: plugin page closed has not answered the clock for 20.0 s (the clock still goes out)", { "closed", "beating" } },
        { "cannot be checked", std::nullopt,
            "STALL: plugin page closed has not answered the clock for 20.0 s (whether it is still open could not be checked)", { "closed", "beating" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedProgram program;
        program.open_pages = c.open;
        program.pages_driven = true;
        // The page beats this once and then falls silent. Ten ticks of 2 s later its age is
        // exactly 20.0 s, so the stall appears at the last tick of the loop.
        program.pages.beat("closed", program.clock);
        Texts reports;
        for (int i = 0; i < 10; ++i) {
            // Beats before the tick moves the clock, so this page is never more than one tick old
            // when the watchdog looks.
            program.pages.beat("beating", program.clock);
            for (auto& line : program.tick())
                reports.push_back(line);
        }
        if (c.stall) {
            // The stall line and the line of last answers.
            ASSERT_EQ(reports.size(), 2u);
            EXPECT_EQ(reports[0], c.stall);
        } else {
            EXPECT_EQ(reports, Texts {});
        }
        std::vector<std::string> kept;
        for (auto const& beat : program.pages.entries())
            kept.push_back(beat.name);
        // The order is that of the first beats, so "closed" comes first where it is kept.
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(Watchdog, a_page_probe_that_does_not_answer_in_time_cannot_be_checked)
{
    WatchedProgram program;
    // The pages are asked on a thread that waits here until the test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool answered = false;
    // Runs a posted task on the spot, so both probes are answered within the tick and show as 0.0
    // s ago.
    auto at_once = [](std::function<void()> task) {
        task();
        return true;
    };
    // Blocks until the test sets released, which is longer than the 20 ms the world allows, so the
    // tick has to go on without an answer.
    program.host.set({ at_once, at_once, [&]() -> std::optional<std::vector<std::string>> {
                          std::unique_lock lock(mutex);
                          changed.wait(lock, [&] { return released; });
                          // Tells the test that the callback has woken up and is about to finish.
                          answered = true;
                          changed.notify_all();
                          return std::vector<std::string> { "slow" };
                      } });
    TempDir dir;
    World world { program.stamps, [&] { return program.clock; }, [] { return std::uint64_t { 1 }; }, program.host, program.pages,
        dir / "absent" / WATCHDOG_REPORT_FILE, std::chrono::milliseconds(20) };
    program.pages.beat("slow", program.clock);
    program.clock += 20'000;
    program.stamps.page_activity = program.clock;
    MonitorState state;
    // Set one tick back, since the jump of 20 s would otherwise be taken for a pause and no stall
    // would be reported.
    state.last = program.clock - WATCHDOG_TICK_MS;

    test::LogCapture log;
    tick(state, world, false);
    // The round has no stamp, so its age is the whole clock value: 5,000 + 20,000 ms, shown as
    // 25.0 s.
    EXPECT_EQ(log.messages(Level::Warn),
        (Texts { "Watchdog: STALL: plugin page slow has not answered the clock for 20.0 s (whether it is still open could not be checked)",
            "Watchdog: last answers: UI thread 0.0 s ago, async runtime 0.0 s ago, plugin-events round 25.0 s ago" }));
    std::unique_lock lock(mutex);
    released = true;
    changed.notify_all();
    // The callback uses the mutex, the condition variable and the flags of this function, so the
    // test must not return before it has finished with them.
    changed.wait(lock, [&] { return answered; });
}

TEST(Watchdog, the_answers_clear_their_probe_and_pages_are_listed_once_by_name)
{
    // These are the process-wide stamps, not those of a WatchedProgram, because the answer
    // functions take no stamps as an argument.
    auto& stamps = WatchdogStamps::the();
    stamps.ui_probe = 5;
    stamps.runtime_probe = 5;
    ui_answered();
    EXPECT_EQ(stamps.ui_probe.load(), 0u);
    // Each answer clears its own probe and leaves the other one pending.
    EXPECT_EQ(stamps.runtime_probe.load(), 5u);
    runtime_beat();
    EXPECT_EQ(stamps.runtime_probe.load(), 0u);
    EXPECT_GE(stamps.ui_answer.load(), 1u);
    // Compared with "greater or equal", since both answers can fall in the same millisecond.
    EXPECT_GE(stamps.runtime_answer.load(), stamps.ui_answer.load());

    page_beat("meter-clock");
    page_beat("boss-timers");
    auto const first = PageBeats::the().entries();
    page_beat("meter-clock");
    auto const beats = PageBeats::the().entries();
    // The list belongs to the whole process, so the count of two holds as long as no other test in
    // this program calls page_beat.
    ASSERT_EQ(beats.size(), 2u);
    EXPECT_EQ(beats[0].name, "meter-clock");
    EXPECT_EQ(beats[1].name, "boss-timers");
    EXPECT_GE(beats[0].at, first[1].at);
}

// Calls the report functions directly, without a watchdog. Several tests switch the process-wide
// debug log on, so TearDown switches it off again before the folder goes.
class ReportFile : public ::testing::Test {
protected:
    void TearDown() override { (void)set_debug_logging(false, m_dir.path()); }

    std::filesystem::path path() const { return m_dir / WATCHDOG_REPORT_FILE; }
    std::filesystem::path old_path() const { return m_dir / WATCHDOG_OLD_REPORT_FILE; }
    TempDir m_dir;
};

TEST_F(ReportFile, lines_share_one_local_time_and_are_logged_as_warnings)
{
    test::LogCapture log;
    write_report(path(), { "STALL: a", "last answers: b" }, 1'767'650'823'482);
    std::string const time = format_report_time(1'767'650'823'482);
    // Just the shape is checked, because date and hour depend on the local time zone; the
    // milliseconds are the same in every zone.
    EXPECT_TRUE(std::regex_match(time, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.482")));
    write_report(path(), { "recovered after 1.0 s" }, 1'767'650'823'482);
    // The second call adds to the file, and both lines of the first call carry the same time.
    EXPECT_EQ(read_file(path()), time + " STALL: a\n" + time + " last answers: b\n" + time + " recovered after 1.0 s\n");
    EXPECT_EQ(log.messages(Level::Warn), (Texts { "Watchdog: STALL: a", "Watchdog: last answers: b", "Watchdog: recovered after 1.0 s" }));
}

TEST_F(ReportFile, a_file_past_the_limit_is_started_afresh)
{
    struct Case {
        std::size_t size;
        std::size_t after;
    };
    // Computed from the real stamp, so the sizes below stay right if its format changes.
    std::size_t const line = format_report_time(0).size() + std::string(" x\n").size();
    // The limit of 0x80000 is 524,288 bytes. A file of exactly that size is still added to, while
    // one of 600,000 is emptied first and ends up holding the new line alone.
    Case const cases[] = { { 600'000, line }, { 0x80000, 0x80000 + line }, { 0, line } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.size);
        test::write_file(path(), std::string(c.size, 'o'));
        write_report(path(), { "x" }, 0);
        EXPECT_EQ(std::filesystem::file_size(path()), c.after);
    }
}

TEST_F(ReportFile, a_link_or_folder_at_the_path_is_never_written_through)
{
    using Path = std::filesystem::path;
    struct Case {
        char const* name;
        // Puts something other than a regular file at path; target is the place a link points to.
        void (*plant)(Path const& path, Path const& target);
    };
    Case const cases[] = {
        { "link to a small file",
            [](Path const& path, Path const& target) {
                test::write_file(target, "kept");
                std::filesystem::create_symlink(target, path);
            } },
        { "link to a large file",
            [](Path const& path, Path const& target) {
                // Larger than the limit, so following the link would not just add a line but empty
                // the target.
                test::write_file(target, std::string(600'000, 'k'));
                std::filesystem::create_symlink(target, path);
            } },
        { "dangling link", [](Path const& path, Path const& target) { std::filesystem::create_symlink(target, path); } },
        { "folder", [](Path const& path, Path const&) { std::filesystem::create_directory(path); } },
        { "pipe nobody reads", [](Path const& path, Path const&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); } },
    };
    // With debug logging on, reports that were read would be moved aside.
    ASSERT_TRUE(set_debug_logging(true, m_dir.path()));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto const path = dir / WATCHDOG_REPORT_FILE;
        auto const target = dir / "elsewhere";
        c.plant(path, target);
        // Looks at the link itself and does not follow it, so a link replaced by a regular file
        // would be noticed.
        auto const kind = std::filesystem::symlink_status(path).type();
        // A dangling link has no target yet, which counts as empty text; a target created and
        // filled through the link would differ from it.
        std::string const before = std::filesystem::exists(target) ? read_file(target) : "";
        // With the pipe this call also has to return: opening one for writing normally waits until
        // somebody reads.
        write_report(path, { "STALL: a" }, 0);
        show_previous_reports(path);
        EXPECT_EQ(std::filesystem::exists(target) ? read_file(target) : "", before);
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind);
        // Whatever is at the path must not be moved aside as a previous report either.
        EXPECT_FALSE(std::filesystem::exists(dir / WATCHDOG_OLD_REPORT_FILE));
    }
}

TEST_F(ReportFile, previous_reports_are_shown_and_moved_aside_only_with_debug_logging_on)
{
    // The spaces in front, the newlines at the end and a byte that is not valid UTF-8 each have to
    // be dealt with before the text can be shown.
    test::write_file(path(), "  2026-01-05 21:07:03.482 STALL: a\xff\n\n");
    test::write_file(old_path(), "older");
    {
        // With debug logging off the reports are neither shown nor moved, so they are still there
        // for a later start.
        test::LogCapture log;
        show_previous_reports(path());
        EXPECT_EQ(log.messages(Level::Warn), Texts {});
        EXPECT_TRUE(std::filesystem::exists(path()));
    }
    ASSERT_TRUE(set_debug_logging(true, m_dir.path()));
    test::LogCapture log;
    show_previous_reports(path());
    // The shown text is trimmed at both ends, and the invalid byte has become the replacement
    // character U+FFFD.
    EXPECT_EQ(log.messages(Level::Warn),
        Texts { "Watchdog: reports from before this start (" + path().string() + "):\n2026-01-05 21:07:03.482 STALL: a\xef\xbf\xbd" });
    EXPECT_FALSE(std::filesystem::exists(path()));
    // The file is moved with its bytes unchanged, and takes the place of the older one.
    EXPECT_EQ(read_file(old_path()), "  2026-01-05 21:07:03.482 STALL: a\xff\n\n");
}

TEST_F(ReportFile, previous_reports_that_say_nothing_stay_and_a_large_file_is_read_in_part)
{
    ASSERT_TRUE(set_debug_logging(true, m_dir.path()));
    struct Case {
        char const* name;
        std::string content;
        std::size_t shown; // characters of the text shown; 0 for none
    };
    Case const cases[] = {
        { "white space only", " \n\t\n", 0 },
        { "empty", "", 0 },
        { "larger than the limit", std::string(0x80000, 'a') + "b", 0x80000 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier case may have moved aside, so the size check below sees this
        // case's file.
        std::filesystem::remove(old_path());
        test::write_file(path(), c.content);
        test::LogCapture log;
        show_previous_reports(path());
        auto const shown = log.messages(Level::Warn);
        if (c.shown == 0) {
            EXPECT_EQ(shown, Texts {});
            // A file with nothing to show is not moved, so it cannot push out older reports that
            // do say something.
            EXPECT_TRUE(std::filesystem::exists(path()));
        } else {
            ASSERT_EQ(shown.size(), 1u);
            // The text begins after the first line, which names the file.
            std::string const text = shown[0].substr(shown[0].find(":\n") + 2);
            // The final "b" lies one byte past the limit and is not shown, but the file moved
            // aside still has all 524,289 bytes.
            EXPECT_EQ(text, std::string(c.shown, 'a'));
            EXPECT_EQ(std::filesystem::file_size(old_path()), c.content.size());
        }
    }
}

}
}
