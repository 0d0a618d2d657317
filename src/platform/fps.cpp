/*
 * Turns frame stamps into a whole-number rate and keeps the ids of the watching plugins in one set
 * behind a mutex. watch changes the set under the lock, then releases it before calling poll or
 * stop, so other callers are not held up meanwhile. unwatch just erases the id and leaves any
 * counting running until stop is called. The rate functions touch no shared state.
 */
#include "platform/fps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

namespace ky::fps {

namespace {

struct Watchers {
    std::mutex mutex; // guards ids; held for one insert, erase or look-up
    std::set<std::string> ids; // guarded by mutex
};

Watchers& watchers()
{
    static Watchers* the = new Watchers; // never destroyed: threads may ask until the process ends
    return *the;
}

// later - earlier, held at the ends of the range: the stamps of a broken
// clock must not overflow the subtraction.
std::int64_t difference(std::int64_t later, std::int64_t earlier)
{
    std::int64_t result = 0;
    // True means overflow, and the larger operand tells its direction: the maximum minus -1 is
    // held at the maximum.
    if (__builtin_sub_overflow(later, earlier, &result))
        return later > earlier ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return result;
}

char const* state_name(Status status)
{
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::NoGame:
        return "noGame";
    case Status::NeedsAdmin:
        return "needsAdmin";
    case Status::Unsupported:
        return "unsupported";
    }
    return "unsupported";
}

}

std::uint32_t queue_rate(std::span<std::int64_t const> stamps, std::int64_t now)
{
    if (stamps.empty())
        return 0;
    std::int64_t const newest = stamps.back();
    // A newest stamp later than now gives a negative age and passes as fresh.
    if (difference(now, newest) > STALE_AFTER)
        return 0;
    auto first = std::ranges::find_if(stamps, [&](std::int64_t stamp) { return difference(newest, stamp) <= RATE_SPAN; });
    auto const count = std::distance(first, stamps.end());
    if (count < 2)
        return 0;
    // Zero would divide by zero below; a negative span arises when the stamps are out of order.
    std::int64_t const span = difference(newest, *first);
    if (span <= 0)
        return 0;
    // Frames are counted as gaps, one fewer than stamps: 121 stamps spanning 20'000'000 units give
    // 120 * 10'000'000 / 20'000'000 = 60.
    double const rate = std::round(static_cast<double>(count - 1) * static_cast<double>(STAMPS_PER_SECOND) / static_cast<double>(span));
    // Converting a double beyond the target's range is undefined, so the clamp comes before the
    // cast.
    constexpr double LIMIT = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::clamp(rate, 0.0, LIMIT));
}

std::uint32_t frame_rate(std::span<std::int64_t const> presents, std::span<std::int64_t const> seconds, std::int64_t now)
{
    if (auto rate = queue_rate(presents, now); rate != 0)
        return rate;
    return queue_rate(seconds, now);
}

nlohmann::json status_payload(Reading reading)
{
    nlohmann::json payload = nlohmann::json::object();
    // A rate of 0 with Ok stays the number 0; null is kept for the other states.
    payload["fps"] = reading.status == Status::Ok ? nlohmann::json(reading.rate) : nlohmann::json(nullptr);
    payload["state"] = state_name(reading.status);
    return payload;
}

nlohmann::json watch(std::string const& plugin_id, bool on, window_detector::Desktop& desktop)
{
    bool any = false;
    {
        auto& set = watchers();
        std::lock_guard lock(set.mutex);
        if (on)
            set.ids.insert(plugin_id);
        else
            set.ids.erase(plugin_id);
        any = !set.ids.empty();
    }
    if (any)
        return status_payload(poll(desktop));
    stop();
    return status_payload({ Status::NoGame, 0 });
}

void unwatch(std::string const& plugin_id)
{
    auto& set = watchers();
    std::lock_guard lock(set.mutex);
    set.ids.erase(plugin_id);
}

bool anyone_watching()
{
    auto& set = watchers();
    std::lock_guard lock(set.mutex);
    return !set.ids.empty();
}

bool watching(std::string const& plugin_id)
{
    auto& set = watchers();
    std::lock_guard lock(set.mutex);
    return set.ids.contains(plugin_id);
}

}
