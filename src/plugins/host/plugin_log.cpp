/*
 * Limits and tidies the lines that plugins send to the log. plugin_log_line asks LogRate first and
 * cleans the text only once the line is admitted, so a refused line costs little more than a
 * lookup. The number of refused lines is kept per plugin and handed out with the next admitted
 * one, where plugin_log_text mentions it.
 */
#include "plugins/host/plugin_log.h"

#include "base/text.h"
#include "logging/log.h"

#include <algorithm>
#include <fmt/format.h>
#include <utility>

namespace ky::plugins {

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";

}

std::optional<std::uint32_t> LogRate::admit(std::string const& id, std::uint64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    auto& entry = m_entries[id];
    // With a window started at 0, a line at 59,999 still belongs to it and one at 60,000 opens the
    // next. A reading earlier than the start opens a new window as well.
    bool in_window = entry.window_start && now_ms >= *entry.window_start && now_ms - *entry.window_start < LOG_WINDOW_MS;
    if (in_window) {
        if (entry.count >= LOG_LINES_PER_WINDOW) {
            // Stops at the maximum, since wrapping to 0 would read as nothing dropped.
            if (entry.dropped < UINT32_MAX)
                ++entry.dropped;
            return std::nullopt;
        }
        ++entry.count;
    } else {
        entry.window_start = now_ms;
        entry.count = 1;
    }
    // A new window leaves `dropped` alone, so after 30 lines written and 5 refused, the next
    // window's first line returns 5 and the one after it 0.
    return std::exchange(entry.dropped, 0);
}

LogRate& LogRate::the()
{
    static LogRate rate;
    return rate;
}

std::string clean_log_message(std::string_view message)
{
    // The first 300 characters lie within 1,200 bytes; a few bytes more tell
    // whether anything follows them, however long the message is.
    std::string valid = to_valid_utf8(message.substr(0, LOG_LINE_CHARACTERS * 4 + 4));
    std::string_view rest = valid;
    std::string cleaned;
    cleaned.reserve(std::min(rest.size(), LOG_LINE_CHARACTERS * 4));
    std::size_t characters = 0;
    std::size_t index = 0;
    while (index < rest.size() && characters < LOG_LINE_CHARACTERS) {
        auto character = decode_utf8_at(rest, index);
        // to_valid_utf8 left only well-formed characters.
        std::size_t length = character ? character->length : 1;
        if (character && is_control_character(character->code))
            cleaned.push_back(' ');
        else
            cleaned.append(rest.substr(index, length));
        index += length;
        ++characters;
    }
    // Exactly 300 characters end at the end of `rest` and get no ellipsis; a 301st does, and the
    // result is then 301 characters long.
    if (index < rest.size())
        cleaned.append(ELLIPSIS);
    return cleaned;
}

std::string plugin_log_text(std::string_view id, std::string_view cleaned, std::uint32_t dropped)
{
    if (dropped == 0)
        return fmt::format("{}: {}", id, cleaned);
    return fmt::format("{}: {} ({} lines before it not logged: more than {} a minute)", id, cleaned, dropped, LOG_LINES_PER_WINDOW);
}

void plugin_log_line(LogRate& rate, std::string const& id, std::string_view message, std::uint64_t now_ms)
{
    auto dropped = rate.admit(id, now_ms);
    if (!dropped)
        return;
    KY_INFO("{}", plugin_log_text(id, clean_log_message(message), *dropped));
}

}
