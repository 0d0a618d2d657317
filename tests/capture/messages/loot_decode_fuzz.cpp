// Puts arbitrary bytes behind each opcode of the loot, loot-roll and
// black-market kinds and runs that kind's decoder alone on the message: none
// may read outside it, and what each accepts must hold within its ranges.

#include "capture/messages/black_market.h"
#include "capture/messages/loot_decoders.h"
#include "capture/messages/loot_rolls.h"
#include "support/wire.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace ky;

constexpr std::uint16_t OPCODES[] = { 0x561B, 0x561E, 0x8D31, 0x8D33, 0x570A, 0x5721, 0x5723, 0x5726, 0x5728, 0x572B, 0x5691 };

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void decode_all(std::span<const std::uint8_t> bytes)
{
    capture::Message const message = capture::make_message(bytes);
    if (auto totals = capture::decode_item_totals(message)) {
        for (auto const& total : *totals)
            check(total.item >= 100'000'000 && total.item <= 999'999'999 && total.change <= 2 && total.total < (std::uint64_t { 1 } << 40));
    }
    if (auto drops = capture::decode_drops(message))
        check(!drops->empty());
    (void)capture::decode_gathering(message);
    if (auto cards = capture::decode_reward_cards(message))
        check(!cards->empty() && cards->size() <= 10);
    if (auto roll = capture::decode_loot_roll(bytes))
        check(roll->ends_at >= 0 && (!roll->player || (!roll->player->name.empty() && roll->player->name.size() <= 48)));
    if (auto page = capture::decode_black_market(bytes)) {
        check(!page->goods.empty() && page->goods.size() <= 64);
        for (auto const& goods : page->goods)
            check(goods.count >= 1 && goods.count <= 9'999 && goods.price <= goods.original_price);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<const std::uint8_t> const body(data, size);
    for (std::uint16_t opcode : OPCODES)
        decode_all(test::message(opcode, body));
    return 0;
}
