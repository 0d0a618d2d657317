/*
 * Builds the text of log lines and decides which records a console filter lets through.
 * format_debug_line joins the local time, level name, target tail and shortened message into one
 * line. Filter::parse turns text into directives kept in the order written, and allows and
 * most_verbose only read them. That order matters, because allows lets a later match replace an
 * earlier one.
 */
#include "logging/log_format.h"

#include "base/text.h"

#include <ctime>
#include <utility>

namespace ky::logging {

namespace {

// A directive's level word: a level, "off", or not a level word at all.
struct LevelWord {
    // Needed beside `level`, which is empty both for "off" and for a word that is not a level.
    bool valid { false };
    std::optional<Level> level; // nothing: off
};

LevelWord parse_level_word(std::string_view text)
{
    auto lower = to_ascii_lower(text);
    static constexpr std::pair<std::string_view, Level> LEVELS[] = {
        { "trace", Level::Trace },
        { "debug", Level::Debug },
        { "info", Level::Info },
        { "warn", Level::Warn },
        { "error", Level::Error },
    };
    for (auto const& [name, level] : LEVELS) {
        if (lower == name)
            return { true, level };
    }
    if (lower == "off")
        return { true, std::nullopt };
    return {};
}

// ASCII only; a dot, a slash or an inner space in a target makes Filter::parse refuse the whole
// text.
bool is_target_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-';
}

}

std::string_view level_name(Level level)
{
    switch (level) {
    case Level::Trace:
        return "TRACE";
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warn:
        return "WARN";
    case Level::Error:
        return "ERROR";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return "INFO";
}

std::string_view target_tail(std::string_view target)
{
    auto position = target.rfind("::");
    if (position == std::string_view::npos)
        return target;
    return target.substr(position + 2);
}

std::string cut_message(std::string_view message)
{
    if (message.size() <= MAX_MESSAGE_BYTES)
        return std::string(message);
    // The 237 bytes and the three dots together stay within the 240-byte limit. A three-byte
    // character starting at offset 235 would end at 238, so the cut falls back to 235 bytes.
    std::string cut(prefix_at_char_boundary(message, CUT_MESSAGE_BYTES));
    cut.append("...");
    return cut;
}

std::string format_local_time(std::uint64_t unix_ms)
{
    time_t seconds = static_cast<time_t>(unix_ms / 1000);
    tm local {};
    // Fills the caller's own `tm`, so threads formatting at the same time do not share a result
    // buffer as they would with localtime.
    localtime_r(&seconds, &local);
    return fmt::format("{:02}:{:02}:{:02}.{:03}", local.tm_hour, local.tm_min, local.tm_sec, unix_ms % 1000);
}

std::string format_rfc3339_local(std::uint64_t unix_ms)
{
    time_t seconds = static_cast<time_t>(unix_ms / 1000);
    tm local {};
    localtime_r(&seconds, &local);
    auto const milliseconds = unix_ms % 1000;
    std::string fraction = milliseconds == 0 ? std::string() : fmt::format(".{:03}", milliseconds);
    long const offset_minutes = local.tm_gmtoff / 60;
    // The sign is taken off before splitting into hours and minutes, so that it is written once:
    // an offset of -12600 seconds is -210 minutes, then 210, giving "-03:30".
    long const whole = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
        local.tm_hour, local.tm_min, local.tm_sec, fraction, offset_minutes < 0 ? '-' : '+', whole / 60, whole % 60);
}

std::string format_debug_line(std::uint64_t unix_ms, Level level, std::string_view target, std::string_view message)
{
    return fmt::format("{} {} {} - {}\n", format_local_time(unix_ms), level_name(level), target_tail(target), cut_message(message));
}

std::optional<Filter> Filter::parse(std::string_view text)
{
    Filter filter;
    std::size_t start = 0;
    // After a trailing comma `start` equals the size; that last part is empty and is skipped, so
    // "info," parses like "info".
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        auto part = trim_whitespace(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!part.empty()) {
            Directive directive;
            auto equals = part.find('=');
            // Without "=" the whole part is the level and the target stays empty, which makes the
            // directive the default for all targets.
            std::string_view level_text = part;
            if (equals != std::string_view::npos) {
                directive.target = std::string(trim_whitespace(part.substr(0, equals)));
                // Only the first "=" splits, so "a=b=info" leaves "b=info" as the level and is
                // refused.
                level_text = trim_whitespace(part.substr(equals + 1));
                if (directive.target.empty())
                    return std::nullopt;
                for (char c : directive.target) {
                    if (!is_target_character(c))
                        return std::nullopt;
                }
            }
            auto word = parse_level_word(level_text);
            if (!word.valid)
                return std::nullopt;
            directive.level = word.level;
            filter.m_directives.push_back(std::move(directive));
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // Text of nothing but commas and spaces is refused rather than becoming a filter that lets
    // nothing through.
    if (filter.m_directives.empty())
        return std::nullopt;
    return filter;
}

bool Filter::allows(Level level, std::string_view target) const
{
    // A directive names a target by its full name or by its last part.
    Directive const* best = nullptr;
    Directive const* fallback = nullptr;
    // The last match of each kind wins, so "info,warn" acts as "warn"; a full name and a last part
    // rank the same.
    for (auto const& directive : m_directives) {
        if (directive.target.empty())
            fallback = &directive;
        else if (directive.target == target || directive.target == target_tail(target))
            best = &directive;
    }
    // A directive naming the target beats the default even when it is off: "info,app=off" silences
    // app alone. With "app=debug" by itself, a target that does not match has no directive and is
    // refused.
    Directive const* chosen = best ? best : fallback;
    if (!chosen || !chosen->level)
        return false;
    return level >= *chosen->level;
}

std::optional<Level> Filter::most_verbose() const
{
    std::optional<Level> most;
    for (auto const& directive : m_directives) {
        // Levels grow from Trace to Error, so the smallest is the most verbose:
        // "info,app=debug,net=off" gives Debug.
        if (directive.level && (!most || *directive.level < *most))
            most = directive.level;
    }
    return most;
}

bool colour_enabled(char const* no_color)
{
    if (no_color == nullptr)
        return true;
    std::string_view value(no_color);
    // An empty value counts as unset, and so does one that is not UTF-8. Other values turn colour
    // off whatever they say, "0" included.
    if (value.empty() || !is_valid_utf8(value))
        return true;
    return false;
}

}
