#pragma once

#include <chrono>

namespace ky::blocking {

// The deadline that follows a tick of a periodic timer that skips missed ticks:
// the first of `start + k * period` (k = 0, 1, 2 …) that lies after `fired`, the
// time the current tick fired. The timer waits for that deadline after the
// tick's work; when the work ran past it, the next tick fires at once, late but
// only once, and the ticks missed meanwhile are dropped, since the deadline after
// it is counted from its own firing time again. Before the start the first
// deadline is the start itself. A period of zero or less has no ticks to count
// and gives `fired`.
constexpr std::chrono::steady_clock::time_point next_tick_after(std::chrono::steady_clock::time_point start,
    std::chrono::steady_clock::duration period, std::chrono::steady_clock::time_point fired)
{
    if (period <= std::chrono::steady_clock::duration::zero())
        return fired;
    if (fired < start)
        return start;
    auto last_tick = (fired - start) / period; // the index of the last tick at or before `fired`
    return start + (last_tick + 1) * period;
}

}
