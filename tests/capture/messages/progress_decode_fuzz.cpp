// Runs one decoder of the day and week figures or the inventory alone on
// arbitrary bytes behind its opcode: the first byte picks the kind, the rest is
// the body. Traps when a decoded record breaks the limits its decoder promises.

#include "capture/messages/content_decoders.h"
#include "capture/messages/inventory_decoders.h"
#include "capture/messages/progress_decoders.h"
#include "support/wire.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace ky;

// A trap stops the process in any build, where an assert would vanish under NDEBUG, so the fuzzer
// records the input as a crash.
void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void check_stack(combat::ItemStack const& stack)
{
    // The largest slot is 2^24 - 1, and an item id has exactly nine digits.
    check(stack.slot >= 1 && stack.slot <= 16'777'215 && stack.item >= 100'000'000 && stack.item <= 999'999'999);
    check(stack.count < (std::uint64_t { 1 } << 40));
}

void check_content(capture::ContentReport const& report)
{
    for (auto const& count : report.entries.counts)
        check(count.id >= 1 && count.id <= 99'999'999 && count.count <= 1'000'000 && count.extra <= 1'000'000);
    // The report may come without these figures, so their limits apply just when they are there.
    if (report.odyle)
        check(report.odyle->basic <= 100'000 && report.odyle->charged <= 100'000);
}

// The opcodes in wire order; the selector byte picks one.
constexpr std::array<std::uint16_t, 18> OPCODES = { 0x610C, 0x610B, 0xE33B, 0x8D0D, 0x8D20, 0x8D1C, 0x8D8B, 0x568F, 0x8D8F, 0x568E, 0xFFA5, 0xFFA6,
    0xFFA9, 0xFFAB, 0x3656, 0x561D, 0x5611, 0x561B };

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The selector is read from data[0], so empty input has to leave first; one byte is enough and
    // gives an empty body.
    if (size < 1)
        return 0;
    // The modulo keeps any byte inside the table: 0 and 18 both pick 0x610C, and 255 picks index
    // 3, 0x8D0D.
    std::uint16_t const opcode = OPCODES[data[0] % OPCODES.size()];
    test::Bytes const bytes = test::message(opcode, std::span(data + 1, size - 1));
    capture::Message const message = capture::make_message(bytes);
    // An opcode added to OPCODES needs a case here as well, or it falls to the default and no
    // decoder runs.
    switch (opcode) {
    case 0x610C:
        if (auto report = capture::decode_content_counts(message))
            check_content(*report);
        break;
    // This decoder returns a report directly, not an optional result, so the limits are checked on
    // every input.
    case 0x610B:
        check_content(capture::decode_content_board(message));
        break;
    // The end is signed; a negative one would mean that a large unsigned value had wrapped instead
    // of being capped.
    case 0xE33B:
        if (auto end = capture::decode_membership(message))
            check(*end >= 0);
        break;
    // No limit is checked on the value; the call is there to show up crashes and sanitizer
    // reports.
    case 0x8D0D:
        (void)capture::decode_duty_given_up(message);
        break;
    case 0x8D20:
        (void)capture::decode_duty_taken(message);
        break;
    case 0x8D1C:
        if (auto board = capture::decode_duty_board(message))
            check(!board->offers.empty() && board->offers.size() <= 100);
        break;
    // The count is the sum of two counters in the message, so a wrapped sum could slip under the
    // limit unless the decoder adds in a wider type.
    case 0x8D8B:
        if (auto craft = capture::decode_craft_count(message))
            check(craft->craft >= 1 && craft->count <= 10'000);
        break;
    case 0x8D8F:
        if (auto crafts = capture::decode_craft_counts(message)) {
            for (auto const& craft : *crafts)
                check(craft.craft >= 1 && craft.count <= 10'000);
        }
        break;
    case 0x568F:
        (void)capture::decode_shop_limit(message);
        break;
    case 0x568E:
        if (auto limits = capture::decode_shop_limits(message))
            check(!limits->empty());
        break;
    case 0xFFA5:
    case 0xFFA6:
        if (auto kinah = capture::decode_kinah(message))
            check(kinah->kinah <= 1'000'000);
        break;
    // A limit of at least 1 rules out the pair 0 of 0, which the first comparison alone would
    // accept.
    case 0xFFA9:
    case 0xFFAB:
        if (auto points = capture::decode_abyss_points(message))
            check(points->points <= points->limit && points->limit >= 1);
        break;
    case 0x3656:
        if (auto power = capture::decode_combat_power(message))
            check(*power >= 1 && *power <= 99'999'999);
        break;
    case 0x561D:
        if (auto score = capture::decode_gear_score(message))
            check(*score >= 1 && *score <= 100'000);
        break;
    case 0x5611:
        if (auto bag = capture::parse_bag(message)) {
            for (auto const& [slot, stack] : *bag)
                check_stack(stack);
        }
        break;
    // Changes are held to looser limits than the bag: neither the count nor an upper bound on slot
    // and item is checked, so check_stack does not fit here.
    case 0x561B:
        for (auto const& stack : capture::parse_changes(message)) {
            check(stack.slot >= 1 && stack.item >= 100'000'000);
        }
        break;
    default:
        break;
    }
    return 0;
}
