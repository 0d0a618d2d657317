#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Plugin pages' own lines in the meter's log, under the target plugin_log, so
// that a plugin misbehaving on a player's PC shows in that player's log
// report. A plugin cannot flood the log: at most 30 lines of at most 300
// characters a minute, whatever its page and widgets send together.
namespace ky::plugins {

inline constexpr std::uint64_t LOG_WINDOW_MS = 60'000;
inline constexpr std::uint32_t LOG_LINES_PER_WINDOW = 30;
inline constexpr std::size_t LOG_LINE_CHARACTERS = 300;

// The lines each plugin may still write. The window is fixed, not sliding: it
// starts at the first line written after the previous one ran out. An entry is
// made at a plugin's first line and kept for the process, across reloads. Any
// thread; the mutex is held only for the lookup and the counters.
class LogRate {
public:
    // Whether plugin `id` may write a line at `now_ms` (a monotonic reading in
    // milliseconds): none when the line is dropped, else how many lines were
    // dropped before it (then counted from 0 again).
    std::optional<std::uint32_t> admit(std::string const& id, std::uint64_t now_ms);

    // The table of the running program.
    static LogRate& the();

private:
    struct Entry {
        std::optional<std::uint64_t> window_start; // none before the first line
        std::uint32_t count { 0 }; // lines written in the window
        std::uint32_t dropped { 0 }; // lines refused since the last one written
    };

    std::mutex m_mutex; // guards m_entries
    std::map<std::string, Entry, std::less<>> m_entries; // guarded by m_mutex
};

// The message as one line: at most its first 300 characters (never cut inside
// one), each character below U+0020 or from U+007F to U+009F turned into a
// blank, "…" appended when something was cut. Malformed UTF-8 bytes become
// U+FFFD first.
std::string clean_log_message(std::string_view message);

// The line for plugin `id`: "{id}: {text}", and when lines were dropped before
// it "{id}: {text} ({dropped} lines before it not logged: more than 30 a
// minute)".
std::string plugin_log_text(std::string_view id, std::string_view cleaned, std::uint32_t dropped);

// Writes `message` for plugin `id` at INFO under plugin_log when `rate` admits
// it at `now_ms`; a dropped line writes nothing. The line counts against the
// limit even when INFO is filtered out.
void plugin_log_line(LogRate& rate, std::string const& id, std::string_view message, std::uint64_t now_ms);

}
