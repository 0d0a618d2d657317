// The table decoders that search for their layout (recent entries, actor rows,
// supply boards), each on a crafted message of the largest size, 65,535 bytes,
// laid out to make it try every alternative it has. Each must stay well under
// 20 ms: their searches are bounded, so the time grows with the message only.

#include "capture/messages/table_messages.h"
#include "support/character_messages.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace ky;

constexpr std::size_t LARGEST = 65'535;
constexpr std::int64_t NOW = 1'765'000'000'000;

// The message grown to the largest size by bytes after what the decoder reads.
test::Bytes padded(test::Bytes message)
{
    message.resize(LARGEST, 0x00);
    return message;
}

// 1,000 entries whose second texts fill the message up to the largest size
// (within a byte a entry), in two-byte letters, so every text is checked as UTF-8.
test::Bytes largest_recent_entries()
{
    std::vector<test::RecentEntryFields> entries(1'000);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].order_key = static_cast<std::uint32_t>(i + 1);
        entries[i].text1.clear();
        entries[i].text2.clear();
        entries[i].text3.clear();
    }
    std::size_t const letters = (LARGEST - test::recent_entries_message(1, 2, entries).size()) / entries.size() / 2;
    for (test::RecentEntryFields& entry : entries) {
        for (std::size_t i = 0; i < letters; ++i)
            entry.text2 += "\xC3\xA9";
    }
    return test::recent_entries_message(1, 2, entries);
}

// 200 entries of flag 1, each time one byte later than the first place looked.
test::Bytes largest_actor_row()
{
    std::vector<test::ActorEntryFields> entries(200, test::ActorEntryFields { 1, 5'001, NOW, true });
    return padded(test::actor_row_message(7, 42, entries));
}

// 16 boards of 200 requests, each board and each request one byte later.
test::Bytes largest_supply_boards()
{
    test::SupplyBoardFields board;
    board.shifted = true;
    board.requests.assign(200, test::SupplyRequestFields { 100'000'001, true });
    return padded(test::supply_boards_message(std::vector<test::SupplyBoardFields>(16, board)));
}

template<typename Decode>
void run(benchmark::State& state, test::Bytes const& message, Decode decode)
{
    capture::Message const parsed = capture::make_message(message);
    if (!decode(parsed))
        state.SkipWithError("the crafted message did not decode");
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(parsed));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}

void recent_entries_of_the_largest_message(benchmark::State& state)
{
    run(state, largest_recent_entries(), [](capture::Message const& m) { return capture::decode_recent_entries(m).has_value(); });
}
BENCHMARK(recent_entries_of_the_largest_message)->Unit(benchmark::kMicrosecond);

void actor_row_of_the_largest_message(benchmark::State& state)
{
    run(state, largest_actor_row(), [](capture::Message const& m) { return capture::decode_actor_row(m, NOW).has_value(); });
}
BENCHMARK(actor_row_of_the_largest_message)->Unit(benchmark::kMicrosecond);

void supply_boards_of_the_largest_message(benchmark::State& state)
{
    run(state, largest_supply_boards(), [](capture::Message const& m) { return capture::decode_supply_boards(m).has_value(); });
}
BENCHMARK(supply_boards_of_the_largest_message)->Unit(benchmark::kMicrosecond);

}
