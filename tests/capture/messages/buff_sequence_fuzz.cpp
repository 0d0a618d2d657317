#include "capture/messages/buff_decoders.h"
#include "combat/store/buffs/buff_tracker.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

// A sequence of steps, each: a time step (i64, added with saturation, so times
// rise and fall and reach both ends of i64), one control byte and a message of
// up to 255 bytes, handed to the tracker as the capture dispatcher does: the
// pass of a message with a sound length prefix, then the buff decoders'
// record when they give one. After each step the tracker's
// invariants must hold: live keys match their entries, pieces are ended and
// not still on, push-out indices point into the pieces.
namespace {

std::int64_t add(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

void check(ky::combat::BuffTracker const& tracker)
{
    for (auto const& [key, entry] : tracker.live()) {
        if (key.first != entry.entity || key.second != entry.instance || entry.ended_at || entry.end.tag != ky::combat::BuffEndTag::StillOn)
            std::abort();
    }
    for (auto const& piece : tracker.segments()) {
        if (!piece.ended_at || piece.end.tag == ky::combat::BuffEndTag::StillOn)
            std::abort();
    }
    for (auto const& out : tracker.pushed_out_now()) {
        if (out.index >= tracker.segments().size())
            std::abort();
    }
    if (tracker.clock_offset() < 0 || tracker.clock_offset() > 1'000 || tracker.live().size() > ky::combat::BuffTracker::LIVE_LIMIT + 255)
        std::abort();
    if (tracker.raw_stat_messages().size() > ky::combat::BuffTracker::RAW_STAT_LIMIT)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ky::combat::BuffTracker tracker;
    tracker.set_max_stacks({ { 500'100, 2 }, { 500'101, 0 } });
    std::int64_t now = 1'750'000'000'000;
    std::size_t at = 0;
    while (size - at >= 10) {
        std::int64_t step = 0;
        std::memcpy(&step, data + at, sizeof step);
        std::uint8_t const control = data[at + 8];
        std::size_t const length = std::min<std::size_t>(data[at + 9], size - at - 10);
        at += 10;
        now = add(now, step);
        ky::capture::Message const message = ky::capture::make_message(std::span<const std::uint8_t>(data + at, length));
        if (message.prefix)
            tracker.pass(now);
        if (auto record = ky::capture::decode_buff_message(message))
            tracker.apply(*record);
        at += length;
        // Now and then the store's prune, with the cut it would use.
        if (control & 0x80)
            tracker.prune(add(now, -1'800'000));
        check(tracker);
        (void)tracker.window(add(now, -60'000), now);
    }
    return 0;
}
