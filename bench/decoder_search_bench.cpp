// The decoders that search a message for their entries, each handed the largest
// message the wire can carry (65,535 bytes) filled so that a search finds
// near-entries everywhere. A search that looks at a position more than a few
// times shows here long before a user notices a stall of the capture thread.
#include "capture/messages/decoder_state.h"
#include "capture/messages/kind_table.h"
#include "capture/messages/known_entities.h"
#include "combat/store/data_storage.h"
#include "i18n/skill_names.h"
#include "support/wire.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using ky::test::Bytes;

constexpr std::size_t LARGEST_MESSAGE = 65'535;

// A whole message of `opcode` (first byte, second byte) of the largest size,
// its body `lead`, then `pattern` repeated.
Bytes largest_message(std::uint8_t first, std::uint8_t second, Bytes const& lead, Bytes const& pattern)
{
    Bytes body { first, second };
    body.insert(body.end(), lead.begin(), lead.end());
    // Three length bytes, the opcode and the body make the whole message.
    while (body.size() < LARGEST_MESSAGE - 3)
        body.push_back(pattern[body.size() % pattern.size()]);
    return ky::test::frame(body);
}

struct Fill {
    char const* name;
    Bytes pattern;
};

// Fills that keep a search busy: all zero, small counts and ids that pass the
// first checks, and item-id-like words that pass the range tests.
std::vector<Fill> const& fills()
{
    static std::vector<Fill> const all {
        { "zeros", Bytes(1, 0x00) },
        { "small counts", Bytes { 0x01, 0x00, 0x01, 0x00 } },
        { "item ids", Bytes { 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE1, 0xF5, 0x05, 0x01, 0x00 } },
        { "names", Bytes { 0x04, 'A', 'l', 'd', 'a', 0x00 } },
    };
    return all;
}

void search_the_largest_message(benchmark::State& state, std::uint8_t first, std::uint8_t second, Bytes const& lead)
{
    ky::capture::KindTable table = ky::capture::KindTable::standard();
    auto store = std::make_shared<ky::combat::DataStorage>();
    ky::i18n::SkillNames names;
    ky::capture::StoreEntities known(*store, names);
    ky::capture::DecoderState decoder_state;
    Fill const& fill = fills()[static_cast<std::size_t>(state.range(0))];
    Bytes const bytes = largest_message(first, second, lead, fill.pattern);
    ky::capture::Message const message = ky::capture::make_message(bytes);
    for (auto _ : state) {
        ky::capture::Context context { 1'760'000'000'000, decoder_state, known };
        table.run(message, context, *store);
    }
    state.SetLabel(fill.name);
}

void register_searches()
{
    struct Search {
        char const* name;
        std::uint8_t first;
        std::uint8_t second;
        Bytes lead; // what the kind's own test looks at after the opcode
    };
    static Search const searches[] = {
        { "content_board_0B61", 0x0B, 0x61, {} },
        { "inventory_changes_and_item_totals_1B56", 0x1B, 0x56, {} },
        { "inventory_bag_1156", 0x11, 0x56, {} },
        { "recent_entries_558D", 0x55, 0x8D, {} },
        { "actor_rows_0191", 0x01, 0x91, {} },
        { "supply_boards_56E2", 0x56, 0xE2, {} },
        { "reward_cards_0A57", 0x0A, 0x57, { 0x00, 0x00 } },
    };
    for (Search const& search : searches) {
        benchmark::RegisterBenchmark((std::string("decoder_search/") + search.name).c_str(), search_the_largest_message, search.first, search.second, search.lead)
            ->DenseRange(0, static_cast<std::int64_t>(fills().size()) - 1)
            ->Unit(benchmark::kMillisecond);
    }
}

int const registered = (register_searches(), 0);

}
