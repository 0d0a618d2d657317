/*
 * Sends log records to three outputs that are checked separately: a filtered console, an optional
 * debug file and registered callbacks. Their state sits in one static Pipeline shared by the free
 * functions and ScopedSink. A record passed to log() meets the console filter first, then
 * write_line, then the callbacks under a shared lock, while enabled() tells beforehand whether
 * some output might want it. init() fills in the console settings and publishes them last, so
 * until it has run the console prints nothing.
 */
#include "logging/logger.h"

#include "base/clock.h"
#include "logging/log_format.h"
#include "logging/watchdog_stamps.h"
#include "logging/write_all.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ky::logging {

namespace {

struct Pipeline {
    std::atomic<bool> installed { false };
    // Written once by init() before `installed` is set, read-only after.
    std::optional<Filter> console_filter;
    // Lowest level value the console filter can let through; enabled() compares against it before
    // it looks at the target. One above Error means that nothing passes.
    std::atomic<int> console_most_verbose { static_cast<int>(Level::Info) };
    bool colour { true };

    // Changes before the file is opened or closed, so it can be true while `file` is empty;
    // write_line checks both.
    std::atomic<bool> debug_flag { false };

    // The log-file lock: guards `file`. write_line only tries it.
    std::mutex file_mutex;
    std::optional<LogFile> file; // guarded by file_mutex

    // Guards `sinks`; `sink_count` mirrors its size for a lock-free check.
    std::shared_mutex sinks_mutex;
    std::vector<std::pair<std::uint64_t, ScopedSink::Callback>> sinks; // guarded by sinks_mutex
    std::atomic<std::size_t> sink_count { 0 };
    std::uint64_t next_sink_id { 1 }; // guarded by sinks_mutex

    static Pipeline& the()
    {
        static Pipeline pipeline;
        return pipeline;
    }
};

// Log lines are read against the reader's own clock, so they take the wall clock
// even on a thread that replays recorded packets on their own times.
std::uint64_t wall_clock_ms()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return ky::unix_ms_from_timespec(now.tv_sec, now.tv_nsec);
}

// Gives the ANSI sequence that starts a colour and leaves it open; write_console adds the reset
// after the level name. A value outside the enum gets no colour.
std::string_view colour_of(Level level)
{
    switch (level) {
    case Level::Trace:
        return "\x1b[35m";
    case Level::Debug:
        return "\x1b[34m";
    case Level::Info:
        return "\x1b[32m";
    case Level::Warn:
        return "\x1b[33m";
    case Level::Error:
        return "\x1b[31m";
    }
    return "";
}

void write_console(Pipeline& pipeline, Level level, std::string_view target, std::string_view message)
{
    auto time = format_local_time(wall_clock_ms());
    std::string line;
    if (pipeline.colour)
        line = fmt::format("\x1b[2m{}\x1b[0m {}{:>5}\x1b[0m \x1b[2m{}:\x1b[0m {}\n", time, colour_of(level), level_name(level), target, message);
    else
        line = fmt::format("{} {:>5} {}: {}\n", time, level_name(level), target, message);
    // One fwrite per line keeps lines from different threads whole.
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Stdout is usually fully buffered when it is a pipe or a file, so the flush gets each line
    // out at once.
    std::fflush(stdout);
}

}

void init()
{
    auto& pipeline = Pipeline::the();
    if (pipeline.installed.load()) {
        std::fputs("failed to set global default subscriber\n", stderr);
        std::abort();
    }
    char const* filter_text = std::getenv(FILTER_ENVIRONMENT_VARIABLE);
    if (filter_text)
        pipeline.console_filter = Filter::parse(filter_text);
    // Covers both an unset variable and a text that parse() rejects. From here on the filter holds
    // a value, which enabled() and log() rely on when they dereference it.
    if (!pipeline.console_filter)
        pipeline.console_filter = Filter::info();
    // A filter without a most verbose level gets Error + 1, a number above every level, so the
    // comparison in enabled() refuses them all.
    auto most = pipeline.console_filter->most_verbose();
    pipeline.console_most_verbose.store(most ? static_cast<int>(*most) : static_cast<int>(Level::Error) + 1);
    pipeline.colour = colour_enabled(std::getenv("NO_COLOR"));
    // Must stay the last store: the release pairs with the acquire loads in enabled() and log(),
    // so a thread that sees true also sees the finished filter and colour setting.
    pipeline.installed.store(true, std::memory_order_release);
}

bool enabled(Level level, std::string_view target)
{
    auto& pipeline = Pipeline::the();
    // Callbacks take records of every level and target, so a single sink is enough to want the
    // record, whatever the console filter says.
    if (pipeline.sink_count.load(std::memory_order_relaxed) > 0)
        return true;
    // The debug file has no target filter; it takes Debug and above, the same bound that
    // write_line applies.
    if (level >= Level::Debug && pipeline.debug_flag.load(std::memory_order_relaxed))
        return true;
    if (!pipeline.installed.load(std::memory_order_acquire))
        return false;
    // Cheap refusal before the target is matched. With a filter whose most verbose level is Info,
    // a Debug record stops here.
    if (static_cast<int>(level) < pipeline.console_most_verbose.load(std::memory_order_relaxed))
        return false;
    return pipeline.console_filter->allows(level, target);
}

void log(Level level, std::string_view target, std::string_view message)
{
    auto& pipeline = Pipeline::the();
    // The filter is asked again because enabled() may have said yes only for the sake of the debug
    // file or a sink.
    if (pipeline.installed.load(std::memory_order_acquire) && pipeline.console_filter->allows(level, target))
        write_console(pipeline, level, target, message);
    write_line(level, target, message);
    if (pipeline.sink_count.load(std::memory_order_relaxed) > 0) {
        // Callbacks run with this lock held, so a callback must not create or destroy a
        // ScopedSink: both need the lock exclusively and would wait for this very thread.
        std::shared_lock lock(pipeline.sinks_mutex);
        for (auto const& [id, callback] : pipeline.sinks)
            callback(level, target, message);
    }
}

Result<LogFile> open_debug_log(std::filesystem::path const& path)
{
    struct stat status { };
    // Only a size above the limit rotates: 5242879 bytes stay, 5242880 are moved aside. A missing
    // file makes stat() fail and skips the step.
    if (::stat(path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) > ROTATE_AFTER_BYTES) {
        auto old_path = path.parent_path() / "debug.old.log";
        // Both steps may fail (no old file, a folder that refuses); the log goes on regardless.
        (void)::unlink(old_path.c_str());
        (void)::rename(path.c_str(), old_path.c_str());
    }
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return Error::from_errno(errno, fmt::format("Could not open {}", path.string()));
    LogFile file;
    file.fd = std::move(fd);
    file.path = path;
    // O_APPEND keeps what the file already holds, so the count starts at its present size and
    // rotation works across restarts.
    if (::fstat(file.fd.get(), &status) == 0)
        file.bytes_written = static_cast<std::uint64_t>(status.st_size);
    return file;
}

Result<void> set_debug_logging(bool on, std::filesystem::path const& app_data_folder)
{
    auto& pipeline = Pipeline::the();
    // The exchange hands each change of state to one caller; a call that asks for the present
    // state falls through both branches.
    bool was_on = pipeline.debug_flag.exchange(on);
    if (on && !was_on) {
        auto path = app_data_folder / "debug.log";
        auto opened = open_debug_log(path);
        if (!opened) {
            KY_WARN("Debug file logging could not start: {}", opened.error().message());
            return opened.error();
        }
        {
            // The lock ends before the message below is logged, because write_line only tries this
            // mutex and drops a line that finds it held.
            std::lock_guard lock(pipeline.file_mutex);
            pipeline.file.reset();
            pipeline.file = std::move(*opened);
        }
        KY_INFO("Debug file logging started: {}", path.string());
    } else if (!on && was_on) {
        {
            std::lock_guard lock(pipeline.file_mutex);
            pipeline.file.reset();
        }
        KY_INFO("Debug file logging stopped");
    }
    return {};
}

bool debug_logging_enabled() { return Pipeline::the().debug_flag.load(); }

void write_line(Level level, std::string_view target, std::string_view message)
{
    auto& pipeline = Pipeline::the();
    if (level < Level::Debug || !pipeline.debug_flag.load(std::memory_order_relaxed))
        return;
    // Trying instead of waiting keeps a slow disk from holding up other threads that log; the
    // price is a dropped line.
    std::unique_lock lock(pipeline.file_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // Checked before the write, so a file can pass the limit by its last line. The path is copied
    // first because reset() destroys it. When reopening fails, `file` stays empty and lines are
    // dropped until logging is switched off and on.
    if (pipeline.file && pipeline.file->bytes_written > ROTATE_AFTER_BYTES) {
        auto path = pipeline.file->path;
        pipeline.file.reset();
        auto reopened = open_debug_log(path);
        if (reopened)
            pipeline.file = std::move(*reopened);
    }
    if (!pipeline.file)
        return;
    auto line = format_debug_line(wall_clock_ms(), level, target, message);
    auto& bracket = WatchdogStamps::the().debug_log_write;
    // Open only around the write itself, in the stamps that the watchdog's tick reads. No return
    // may be added between open() and close().
    bracket.open();
    // A failed write loses this line only; logging must never fail the caller.
    if (write_all(pipeline.file->fd.get(), line))
        pipeline.file->bytes_written += line.size();
    bracket.close();
}

ScopedSink::ScopedSink(Callback callback)
{
    auto& pipeline = Pipeline::the();
    std::unique_lock lock(pipeline.sinks_mutex);
    // Ids only count up, so the destructor's search by id finds this object's own entry and no
    // other.
    m_id = pipeline.next_sink_id++;
    pipeline.sinks.emplace_back(m_id, std::move(callback));
    pipeline.sink_count.store(pipeline.sinks.size());
}

ScopedSink::~ScopedSink()
{
    auto& pipeline = Pipeline::the();
    // Waits for callbacks that are still running under the shared lock. Once the destructor
    // returns, this callback is not running and will not be called again.
    std::unique_lock lock(pipeline.sinks_mutex);
    std::erase_if(pipeline.sinks, [this](auto const& entry) { return entry.first == m_id; });
    pipeline.sink_count.store(pipeline.sinks.size());
}

}
