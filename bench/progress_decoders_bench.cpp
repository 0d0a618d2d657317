// The decoders that search a message for their records, each on a crafted
// message of the longest size a frame carries: every position looks like the
// start of a record, so a search that went back over earlier bytes would show
// here as a time growing with the square of the length. The goal is well under
// 20 ms a message.
#include "capture/messages/content_decoders.h"
#include "capture/messages/inventory_decoders.h"
#include "support/progress_messages.h"

#include <benchmark/benchmark.h>

namespace {

using ky::test::Bytes;

constexpr std::size_t LONGEST_BODY = 65'500;

// Kind-0 entries that parse from four of every five bytes, then the board's run
// of 1,000 entries with the odyle entry last.
Bytes content_board()
{
    Bytes const filler = ky::test::content_entry({ .kind = 0, .id = 1 });
    std::vector<Bytes> entries(999, filler);
    entries.push_back(ky::test::content_count(60'000'001, 5, 6));
    std::size_t const run = ky::capture::make_message(ky::test::content_board_message({}, 1'000, entries)).body().size();
    Bytes leading;
    while (leading.size() + filler.size() + run + 2 <= LONGEST_BODY)
        leading.insert(leading.end(), filler.begin(), filler.end());
    return ky::test::content_board_message(leading, 1'000, entries);
}

// Stacks back to back whose count fails last of all their fields, so every
// position is read as far as a stack goes.
std::vector<Bytes> near_stacks(bool with_change_kind)
{
    std::vector<Bytes> parts;
    std::size_t size = 0;
    for (std::uint32_t slot = 1; size + 23 <= LONGEST_BODY; ++slot) {
        ky::test::StackFields const fields { .slot = slot, .count = 0 };
        parts.push_back(with_change_kind ? ky::test::stack_change(0, fields) : ky::test::item_stack(fields));
        size += parts.back().size();
    }
    return parts;
}

void ContentBoardSearch(benchmark::State& state)
{
    Bytes const message = content_board();
    for (auto _ : state)
        benchmark::DoNotOptimize(ky::capture::decode_content_board(ky::capture::make_message(message)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(ContentBoardSearch)->Unit(benchmark::kMillisecond);

void InventoryBagSearch(benchmark::State& state)
{
    Bytes const message = ky::test::bag_message(near_stacks(false));
    for (auto _ : state)
        benchmark::DoNotOptimize(ky::capture::parse_bag(ky::capture::make_message(message)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(InventoryBagSearch)->Unit(benchmark::kMillisecond);

void InventoryChangesSearch(benchmark::State& state)
{
    Bytes const message = ky::test::changes_message(near_stacks(true));
    for (auto _ : state)
        benchmark::DoNotOptimize(ky::capture::parse_changes(ky::capture::make_message(message)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(InventoryChangesSearch)->Unit(benchmark::kMillisecond);

}
