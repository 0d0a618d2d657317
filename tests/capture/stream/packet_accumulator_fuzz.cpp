// Arbitrary bytes through the accumulator with resynchronisation on and off:
// the processor is always offered the buffer, never more than it holds.
#include "capture/messages/message_dispatcher.h"
#include "capture/stream/packet_accumulator.h"
#include "capture/stream/stream_processor.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0: resync at start; byte 1: piece size; the rest is the stream.
    std::span<const std::uint8_t> const stream(data + 2, size - 2);
    auto store = std::make_shared<ky::combat::DataStorage>();
    ky::capture::StreamProcessor processor(std::make_unique<ky::capture::MessageDispatcher>(store, std::make_shared<ky::i18n::SkillNames>()));
    ky::capture::PacketAccumulator accumulator;
    accumulator.set_needs_resync((data[0] & 1) != 0);
    std::size_t const piece = 1 + data[1] % 200;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        std::size_t const before = accumulator.buffer().size();
        std::size_t const length = std::min(piece, stream.size() - at);
        bool const was_resync = accumulator.needs_resync();
        bool const consumed = accumulator.feed(stream.subspan(at, length), processor, 1'760'000'000'000);
        // Nothing consumed outside a resync: every byte offered stays.
        if (!consumed && !was_resync)
            check(accumulator.buffer().size() == before + length);
        if ((data[0] & 2) != 0 && at / piece == 3)
            accumulator.restart_after_gap();
    }
    return 0;
}
