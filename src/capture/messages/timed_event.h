#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ky::capture {

// 01 60, a timed world event, which is only logged: the kind (u8), the event id
// (varint), the state (u8) and up to three times (i64 Unix ms) right after the
// state, as many as lie wholly inside the message.
struct TimedEvent {
    std::uint8_t kind { 0 };
    std::uint32_t event_id { 0 };
    std::uint8_t state { 0 };
    std::vector<std::int64_t> times;

    bool operator==(TimedEvent const&) const = default;
};
Result<TimedEvent> decode_timed_event(Message const& message);

// "YYYY-MM-DD HH:MM:SS UTC" for a Unix-ms time of the years 0 to 9999; any other
// time as its number. Pure.
std::string calendar_text(std::int64_t unix_ms);

// The text after "Timed event: ": "{name} ({side}) {id} kind {kind} state {state}: {times}",
// the times joined with " / ". Pure.
std::string timed_event_text(TimedEvent const& event);

// Logs the event at INFO; nothing is stored.
Result<void> decode_and_log_timed_event(Message const& message, Context& context, combat::DataStorage& store);

}
