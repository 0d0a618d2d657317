// The loot decoders that look for their entries, each over a crafted message of
// the largest size a frame holds (65,535 bytes): a search that looked at a
// position more than once would show here as a time far above one pass.
#include "capture/messages/loot_decoders.h"
#include "support/loot_messages.h"

#include <benchmark/benchmark.h>

namespace {

using ky::test::Bytes;

constexpr std::size_t FRAME_LIMIT = 65'535;

// Item totals that promise 255 entries, hold a valid first one and then only
// near misses: entries whose total is 0 for a change, back to back, so that the
// search passes most tests at many positions and finds nothing to the end.
Bytes const& item_totals_of_near_misses()
{
    static Bytes const built = [] {
        ky::test::ItemTotalFields miss;
        miss.total = 0;
        miss.gap = 0;
        std::vector<ky::test::ItemTotalFields> entries { ky::test::ItemTotalFields {} };
        while (ky::test::item_totals_message(entries).size() + 22 <= FRAME_LIMIT)
            entries.push_back(miss);
        return ky::test::item_totals_message(entries, 255);
    }();
    return built;
}

// Ten reward cards whose token entries nearly fill the frame: the reader skips
// each token's name, so its time follows the count of entries, not the bytes.
Bytes const& reward_cards_of_many_tokens()
{
    static Bytes const built = [] {
        std::vector<ky::test::RewardCardFields> cards(10);
        for (auto& card : cards) {
            card.token_name = std::string(200, 't');
            card.tokens.assign(28, 1);
        }
        return ky::test::reward_cards_message(cards);
    }();
    return built;
}

void item_totals_search_of_a_full_frame(benchmark::State& state)
{
    Bytes const& message = item_totals_of_near_misses();
    ky::capture::Message const parsed = ky::capture::make_message(message);
    // The search must run to the end of the message, finding nothing.
    auto const result = ky::capture::decode_item_totals(parsed);
    if (result || result.error().message() != "item_entry_not_found")
        state.SkipWithError("the crafted message did not make the search run to its end");
    for (auto _ : state)
        benchmark::DoNotOptimize(ky::capture::decode_item_totals(parsed));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}
BENCHMARK(item_totals_search_of_a_full_frame)->Unit(benchmark::kMicrosecond);

void reward_cards_of_a_full_frame(benchmark::State& state)
{
    Bytes const& message = reward_cards_of_many_tokens();
    ky::capture::Message const parsed = ky::capture::make_message(message);
    auto const cards = ky::capture::decode_reward_cards(parsed);
    if (!cards || cards->size() != 10 || message.size() > FRAME_LIMIT)
        state.SkipWithError("the crafted cards were not read whole");
    for (auto _ : state)
        benchmark::DoNotOptimize(ky::capture::decode_reward_cards(parsed));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}
BENCHMARK(reward_cards_of_a_full_frame)->Unit(benchmark::kMicrosecond);

}
