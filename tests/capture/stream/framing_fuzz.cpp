// Feeds arbitrary bytes to every frame scanner and decodes every bundle they find.
#include "capture/stream/framing.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void check_spans(const ky::framing::SplitResult& result, std::size_t size)
{
    check(result.consumed <= size);
    std::size_t previous_end = 0;
    for (const auto& span : result.frames) {
        check(span.start >= previous_end && span.start < span.end && span.end <= result.consumed);
        check(span.header_len >= 1 && span.header_len <= 5 && span.start + span.header_len <= span.end);
        previous_end = span.end;
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> input(data, size);

    auto live = ky::framing::split_frames(input);
    check_spans(live, size);
    auto inner = ky::framing::split_inner_frames(input);
    check_spans(inner, size);

    auto start = ky::framing::find_frame_start(input);
    check(!start || *start < size);

    auto ranges = ky::framing::unframed_spans(live.frames, size);
    check(ranges.size() <= live.frames.size() * 2 + 1);
    for (const auto& range : ranges)
        check(range.start < range.end && range.end <= size);

    for (const auto& span : live.frames) {
        if (!span.compressed)
            continue;
        ky::framing::reset_bundle_budget();
        auto body = input.subspan(span.start + span.header_len, span.end - span.start - span.header_len);
        auto decoded = ky::framing::decompress_bundle(body);
        if (decoded) {
            check(decoded->size() <= ky::framing::MAX_BUNDLE_RAW_SIZE);
            check_spans(ky::framing::split_inner_frames(*decoded), decoded->size());
        }
    }
    return 0;
}
