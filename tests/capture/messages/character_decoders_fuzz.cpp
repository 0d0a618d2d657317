// Runs one of the character-table, stat-value, Abyss-siege and table-message
// decoders alone on arbitrary bytes behind its opcode: the first input byte
// picks the kind (and whether the prefix is the six-byte one the table
// messages may carry), the rest is the body. Each decoder must answer without
// reading past the message, and what it gives must keep its own limits.

#include "capture/messages/abyss_siege.h"
#include "capture/messages/character_tables.h"
#include "capture/messages/stat_values.h"
#include "capture/messages/table_messages.h"
#include "support/character_messages.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace ky;

constexpr std::int64_t NOW = 1'765'000'000'000;

struct Kind {
    std::uint16_t opcode; // low byte first, as test::message takes it
    void (*decode)(capture::Message const&);
};

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

constexpr std::array<Kind, 10> KINDS { {
    { 0x5100, [](capture::Message const& m) { (void)capture::decode_skill_levels(m); } },
    { 0x3900,
        [](capture::Message const& m) {
            if (auto list = capture::decode_specialities(m)) {
                for (auto const& entry : *list)
                    check(entry.chosen.size() <= entry.slots);
            }
        } },
    { 0x9000,
        [](capture::Message const& m) {
            if (auto genus = capture::decode_genus(m))
                check(!genus->insights.empty() && genus->insights.size() <= 8);
        } },
    { 0x9101,
        [](capture::Message const& m) {
            if (auto row = capture::decode_actor_row(m, NOW))
                check(!row->entries.empty() && row->entries.size() <= 200);
        } },
    { 0x8D55,
        [](capture::Message const& m) {
            if (auto list = capture::decode_recent_entries(m))
                check(list->entries.size() <= 1'000);
        } },
    { 0xE305, [](capture::Message const& m) { (void)capture::decode_abyss_siege(m); } },
    { 0xE307,
        [](capture::Message const& m) {
            if (auto siege = capture::decode_abyss_siege(m))
                check(!siege->wars.empty() && siege->wars.size() <= 8);
        } },
    { 0x8D00,
        [](capture::Message const& m) {
            if (auto report = capture::decode_flight_power(m))
                check(report->current || report->max);
        } },
    { 0x8D00,
        [](capture::Message const& m) {
            if (auto values = capture::decode_life_values(m)) {
                for (auto const& life : *values)
                    check(!life.is_max || life.value != 0);
            }
        } },
    { 0xE256,
        [](capture::Message const& m) {
            if (auto boards = capture::decode_supply_boards(m)) {
                check(!boards->empty() && boards->size() <= 16);
                for (auto const& board : *boards)
                    check(board.start < board.end && !board.requests.empty());
            }
        } },
} };

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Kind const& kind = KINDS[data[0] % KINDS.size()];
    bool const long_prefix = (data[0] & 0x80) != 0;
    test::Bytes const plain = test::message(kind.opcode, std::span(data + 1, size - 1));
    test::Bytes const message = long_prefix ? test::with_long_prefix(plain) : plain;
    kind.decode(capture::make_message(message));
    return 0;
}
