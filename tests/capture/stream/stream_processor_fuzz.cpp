// Feeds arbitrary bytes to a stream processor, whole and through the
// accumulator in pieces, against a store; no figure may go negative.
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
    std::span<const std::uint8_t> const input(data, size);
    auto store = std::make_shared<ky::combat::DataStorage>();
    auto names = std::make_shared<ky::i18n::SkillNames>();

    constexpr std::int64_t TIME = 1'760'000'000'000;
    ky::capture::StreamProcessor whole(std::make_unique<ky::capture::MessageDispatcher>(store, names));
    check(whole.process_bytes(input, TIME) <= size);

    // The first byte chooses the piece size; a gap in the middle restarts the stream.
    ky::capture::StreamProcessor pieces(std::make_unique<ky::capture::MessageDispatcher>(store, names));
    ky::capture::PacketAccumulator accumulator;
    std::size_t const piece = size == 0 ? 1 : 1 + data[0] % 64;
    for (std::size_t at = 0; at < size; at += piece) {
        if (at != 0 && at / piece == 7)
            accumulator.restart_after_gap();
        accumulator.feed(input.subspan(at, std::min(piece, size - at)), pieces, TIME + static_cast<std::int64_t>(at));
        check(accumulator.buffer().size() <= ky::capture::PacketAccumulator::BUFFER_LIMIT + piece);
    }

    store->read([](ky::combat::StorageState const& state) {
        for (auto const& [id, target] : state.targets.records) {
            check(target.total >= 0);
            for (auto const& [actor_id, actor] : target.actors)
                check(actor.total >= 0);
        }
    });
    return 0;
}
