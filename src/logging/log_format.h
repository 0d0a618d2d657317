#pragma once

#include "logging/log.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::logging {

// Longest message written to the debug log, and the prefix kept when one is cut.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 240;
inline constexpr std::size_t CUT_MESSAGE_BYTES = 237;

// The part of a target after its last "::", or the whole target.
std::string_view target_tail(std::string_view target);

// The message as the debug log writes it: over 240 bytes it is cut to at most
// 237 bytes on a character boundary and "..." is appended.
std::string cut_message(std::string_view message);

// "%H:%M:%S%.3f" of a Unix millisecond time in the local time zone.
std::string format_local_time(std::uint64_t unix_ms);

// A Unix millisecond time in the local time zone as RFC 3339:
// "yyyy-mm-ddThh:mm:ss", ".mmm" only when the milliseconds are not 0, and the
// offset as "+hh:mm" or "-hh:mm" (UTC is "+00:00", never "Z").
std::string format_rfc3339_local(std::uint64_t unix_ms);

// One debug-log line: "{time} {LEVEL} {target tail} - {message}\n".
std::string format_debug_line(std::uint64_t unix_ms, Level level, std::string_view target, std::string_view message);

// A console filter: comma-separated directives, each a level ("info") or
// "target=level"; "off" silences. The most specific directive for a target wins.
class Filter {
public:
    // Nothing when the text does not parse.
    static std::optional<Filter> parse(std::string_view text);
    static Filter info() { return *parse("info"); }

    bool allows(Level level, std::string_view target) const;

    // The most verbose level any directive lets through; nothing when all are off.
    std::optional<Level> most_verbose() const;

private:
    struct Directive {
        std::string target; // empty: every target
        std::optional<Level> level; // nothing: off
    };
    std::vector<Directive> m_directives;
};

// Whether console colour is on for a NO_COLOR value (nullptr when unset).
bool colour_enabled(char const* no_color);

}
