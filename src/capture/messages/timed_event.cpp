/*
 * Decodes a timed event and writes it as one log line; the store is not used. The three leading
 * fields are required, while times are taken until three are read or fewer than eight bytes
 * remain. The text is built from the decoded event alone, with the name and side both worked out
 * from the id.
 */
#include "capture/messages/timed_event.h"

#include "base/byte_reader.h"
#include "logging/log.h"

#include <fmt/format.h>

#include <chrono>

namespace ky::capture {

namespace {

constexpr std::size_t MAX_TIMES = 3;
constexpr std::int64_t DAY_MS = 86'400'000;
// 0000-01-01 and 9999-12-31 as days since 1970-01-01: the years "%Y" writes
// with four digits.
constexpr std::int64_t FIRST_DAY = -719'528;
constexpr std::int64_t LAST_DAY = 2'932'896;
constexpr std::int64_t ASMODIAN_FIRST = 200'000;
constexpr std::int64_t ASMODIAN_LAST = 299'999;

// 210,005 / 10,000 is 21, whose last digit 1 gives "Shugo Festival"; 120,003 gives 12 and so
// "Dimensional Invasion". A negative id never yields 1 or 2 and falls to the default.
std::string_view event_name(std::uint32_t event_id)
{
    // The id's ten-thousands digit names the event; ids are signed on the wire.
    switch ((static_cast<std::int32_t>(event_id) / 10'000) % 10) {
    case 2:
        return "Dimensional Invasion";
    case 1:
        return "Shugo Festival";
    default:
        return "event";
    }
}

std::string_view event_side(std::uint32_t event_id)
{
    return event_id >= ASMODIAN_FIRST && event_id <= ASMODIAN_LAST ? "Asmodian" : "Elyos";
}

}

Result<TimedEvent> decode_timed_event(Message const& message)
{
    ByteReader body(message.body());
    TimedEvent event;
    auto const kind = body.u8();
    auto const event_id = body.varint_low32();
    auto const state = body.u8();
    if (!kind || !event_id || !state)
        return Error("truncated");
    event.kind = *kind;
    event.event_id = *event_id;
    event.state = *state;
    for (std::size_t i = 0; i < MAX_TIMES; ++i) {
        auto const time = body.i64_le();
        // A missing or partial time ends the list without an error: 20 bytes after the state give
        // two times.
        if (!time)
            break;
        event.times.push_back(*time);
    }
    return event;
}

std::string calendar_text(std::int64_t unix_ms)
{
    // Floor division: a time before 1970 belongs to the day before.
    std::int64_t days = unix_ms / DAY_MS;
    // For -1 the division gives day 0 with a negative remainder, so the day becomes -1 and the
    // text 1969-12-31 23:59:59 UTC.
    if (unix_ms % DAY_MS < 0)
        --days;
    // Must come before the calendar conversion, whose year type cannot hold the years that extreme
    // times would give.
    if (days < FIRST_DAY || days > LAST_DAY)
        return fmt::format("{}", unix_ms);
    std::int64_t const seconds_of_day = (unix_ms - days * DAY_MS) / 1'000;
    std::chrono::year_month_day const date { std::chrono::sys_days { std::chrono::days { days } } };
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), seconds_of_day / 3'600, seconds_of_day / 60 % 60, seconds_of_day % 60);
}

std::string timed_event_text(TimedEvent const& event)
{
    std::string times;
    for (std::int64_t time : event.times) {
        if (!times.empty())
            times += " / ";
        times += calendar_text(time);
    }
    return fmt::format("{} ({}) {} kind {} state {}: {}", event_name(event.event_id), event_side(event.event_id), event.event_id, event.kind,
        event.state, times);
}

Result<void> decode_and_log_timed_event(Message const& message, Context&, combat::DataStorage&)
{
    TimedEvent const event = KY_TRY(decode_timed_event(message));
    KY_INFO("Timed event: {}", timed_event_text(event));
    return {};
}

}
