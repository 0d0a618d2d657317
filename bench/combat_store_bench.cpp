// How fast hit records go from message bytes into the store, and how long a
// reader's copy holds the store's read lock.

#include "capture/messages/message_dispatcher.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/targets/targets_read.h"
#include "support/hit_messages.h"
#include "support/store_builders.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <optional>
#include <vector>

namespace {

using namespace ky;

constexpr std::uint32_t PLAYERS = 24;
constexpr std::uint32_t TARGETS = 200;
constexpr std::uint32_t SKILLS = 100;

std::uint32_t player_id(std::uint32_t i) { return 1000 + i; }
std::uint32_t target_id(std::uint32_t i) { return 50'000 + i; }
std::uint32_t summon_id(std::uint32_t i) { return 9'000 + i; }
std::uint32_t skill_code(std::uint32_t i) { return 11'000'000 + i * 10'000; }

// Messages of three hit records each, spread over the players, targets and skills.
std::vector<test::Bytes> hit_messages(std::size_t count)
{
    std::vector<test::Bytes> messages;
    messages.reserve(count);
    std::uint32_t n = 0;
    for (std::size_t m = 0; m < count; ++m) {
        std::vector<test::HitRecord> records;
        for (int r = 0; r < 3; ++r, ++n) {
            test::HitRecord record;
            record.attacker = player_id(n % PLAYERS);
            record.target = target_id((n / 7) % TARGETS);
            record.raw_skill = skill_code(n % SKILLS);
            record.kind = 0x06;
            record.result = (n % 4 == 0) ? 3 : 1;
            record.amount = 1'000 + n % 5'000;
            records.push_back(record);
        }
        messages.push_back(test::hit_message(records));
    }
    return messages;
}

void dispatch_hit_records(benchmark::State& state)
{
    auto messages = hit_messages(4'096);
    auto store = std::make_shared<combat::DataStorage>();
    capture::MessageDispatcher dispatcher(store, std::make_shared<i18n::SkillNames>());
    std::size_t next = 0;
    std::int64_t clock = 1'000'000;
    for (auto _ : state) {
        dispatcher.message(messages[next], capture::MessagePlace::Stream, clock++);
        next = (next + 1) % messages.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3);
    state.counters["hit_records_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 3, benchmark::Counter::kIsRate);
}
BENCHMARK(dispatch_hit_records);

// The store's own share of a raid's hits: 24 players, a third of them with a
// summon that fights too, on a boss and a few adds, with a mix of skills,
// ticks and flags, applied straight to the store (no decoding). The local
// player is set, so the kill and recap paths run as in a real fight.
void store_record_damage_raid(benchmark::State& state)
{
    combat::DataStorage store;
    test::StoreSetup setup(store);
    setup.local(player_id(0));
    for (std::uint32_t t = 0; t < 7; ++t)
        setup.mob(target_id(t), 2'000'000 + t);
    for (std::uint32_t p = 0; p < PLAYERS; p += 3)
        setup.owner(summon_id(p), player_id(p));
    std::vector<combat::DamageEvent> events;
    events.reserve(8'192);
    for (std::uint32_t n = 0; n < 8'192; ++n) {
        std::uint32_t p = n % PLAYERS;
        bool by_summon = p % 3 == 0 && n % 4 == 0;
        bool add = n % 5 == 0;
        test::Hit hit { .attacker = by_summon ? summon_id(p) : player_id(p), .target = add ? target_id(1 + n % 6) : target_id(0), .skill = skill_code(n % 40) };
        hit.amount = 1'000 + n % 7'000;
        hit.dot = n % 9 == 0;
        hit.flags = n % 3 == 0 ? std::vector<std::uint8_t> { 1 } : std::vector<std::uint8_t> {};
        events.push_back(test::damage_event(hit));
    }
    std::size_t next = 0;
    std::int64_t at = 1'000'000;
    for (auto _ : state) {
        combat::DamageEvent event = events[next];
        event.time_ms = at++;
        store.recording().record_damage(event);
        next = (next + 1) % events.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(store_record_damage_raid);

// An event between two players (a heal) books its amount on the healer's most
// recent entry, found by a walk over every target record: its cost grows with
// the targets a long fight leaves in the store.
void store_heal_between_players(benchmark::State& state)
{
    combat::DataStorage store;
    auto const targets = static_cast<std::uint32_t>(state.range(0));
    std::int64_t at = 1'000'000;
    for (std::uint32_t t = 0; t < targets; ++t) {
        for (std::uint32_t p = 0; p < PLAYERS; p += 4)
            store.recording().record_damage(test::damage_event({ .attacker = player_id(p), .target = target_id(t), .skill = skill_code(p), .at = at++ }));
    }
    std::uint32_t n = 0;
    for (auto _ : state) {
        store.recording().record_damage(test::damage_event({ .attacker = player_id(n % PLAYERS), .target = player_id((n + 1) % PLAYERS), .skill = skill_code(1), .at = at++ }));
        ++n;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(store_heal_between_players)->Arg(10)->Arg(1'000);

// A store with every player hitting every target with every skill.
std::shared_ptr<combat::DataStorage> full_store()
{
    auto store = std::make_shared<combat::DataStorage>();
    std::int64_t at = 1'000'000;
    for (std::uint32_t t = 0; t < TARGETS; ++t) {
        for (std::uint32_t p = 0; p < PLAYERS; ++p) {
            for (std::uint32_t s = 0; s < SKILLS; ++s)
                store->recording().record_damage(test::damage_event({ .attacker = player_id(p), .target = target_id(t), .skill = skill_code(s), .amount = 500, .at = at }));
        }
    }
    return store;
}

// The heaviest reader: a deep copy of every target record under the read lock.
void reader_copy_of_all_targets(benchmark::State& state)
{
    auto store = full_store();
    for (auto _ : state) {
        auto copy = store->targets().targets();
        benchmark::DoNotOptimize(copy);
    }
    state.counters["skill_entries"] = static_cast<double>(PLAYERS) * TARGETS * SKILLS;
}
BENCHMARK(reader_copy_of_all_targets)->Unit(benchmark::kMillisecond);

// A meter-row reader: per target, each actor's total, copied under the read lock.
void reader_copy_of_actor_totals(benchmark::State& state)
{
    auto store = full_store();
    for (auto _ : state) {
        auto rows = store->read([](combat::StorageState const& s) {
            std::vector<std::tuple<combat::EntityId, combat::EntityId, std::int64_t>> out;
            out.reserve(s.targets.records.size() * PLAYERS);
            for (auto const& [target, record] : s.targets.records) {
                for (auto const& [actor, entry] : record.actors)
                    out.emplace_back(target, actor, entry.total);
            }
            return out;
        });
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(reader_copy_of_actor_totals)->Unit(benchmark::kMicrosecond);

// The heap a long fight leaves in the store: 24 players on a boss and its adds,
// each hitting about every 1.3 s with one of 40 skills, and four healers whose
// heals tick every second. The records start after the fight's first minute, so
// that the figure is what each further hit costs, not the maps a fight opens.
constexpr std::int64_t RAID_START_MS = 1'760'000'000'000;
constexpr std::uint32_t RAID_SECONDS = 3'600;
constexpr std::uint32_t HEALERS = 4;

std::size_t heap_in_use() { return mallinfo2().uordblks; }

struct RaidBooking {
    std::size_t hits { 0 };
    std::size_t heals { 0 };
};

// Books seconds [from, to) of the raid.
RaidBooking book_raid_seconds(combat::DataStorage& store, std::uint32_t from, std::uint32_t to)
{
    RaidBooking booked;
    for (std::uint32_t second = from; second < to; ++second) {
        std::int64_t const at = RAID_START_MS + std::int64_t { second } * 1'000;
        for (std::uint32_t p = 0; p < PLAYERS; ++p) {
            // 3 hits in 4 seconds for each player, at a spread of offsets.
            if ((second + p) % 4 == 0)
                continue;
            std::uint32_t const n = second * PLAYERS + p;
            test::Hit hit { .attacker = player_id(p), .target = target_id(second % 30 < 15 || p % 3 != 0 ? 0 : 1 + second / 30 % 4) };
            hit.skill = skill_code(n % 40);
            hit.amount = 1'000 + n % 7'000;
            hit.at = at + (p * 37) % 1'000;
            hit.dot = n % 9 == 0;
            store.recording().record_damage(test::damage_event(hit));
            ++booked.hits;
        }
        for (std::uint32_t h = 0; h < HEALERS; ++h) {
            store.recording().record_heal(player_id(PLAYERS - 1 - h), player_id(h), 17'010'000 + h, 800 + second % 300, true, at + h * 11);
            ++booked.heals;
        }
    }
    return booked;
}

void store_bytes_per_hit(benchmark::State& state)
{
    RaidBooking booked;
    double bytes = 0;
    for (auto _ : state) {
        combat::DataStorage store;
        book_raid_seconds(store, 0, 60);
        std::size_t const before = heap_in_use();
        booked = book_raid_seconds(store, 60, RAID_SECONDS);
        bytes = static_cast<double>(heap_in_use() - before);
    }
    std::size_t const records = booked.hits + booked.heals;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
    state.counters["bytes_per_hit"] = bytes / static_cast<double>(records);
    state.counters["hits"] = static_cast<double>(booked.hits);
    state.counters["heals"] = static_cast<double>(booked.heals);
}
BENCHMARK(store_bytes_per_hit)->Unit(benchmark::kMillisecond)->Iterations(3);

// The fight details' read of a long fight: a copy of the boss's record with its
// hit times, then a walk over every time, as the details view makes its rows.
void reader_walk_of_a_long_fight(benchmark::State& state)
{
    combat::DataStorage store;
    book_raid_seconds(store, 0, RAID_SECONDS);
    std::size_t walked = 0;
    for (auto _ : state) {
        std::optional<combat::TargetRecord> record = store.targets().target_info(target_id(0));
        std::int64_t sum = 0;
        walked = 0;
        for (auto const& [actor, entry] : record->actors) {
            for (auto const& [key, skill] : entry.skills) {
                for (std::int64_t at : skill.hit_times)
                    sum += at;
                walked += skill.hit_times.size();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * walked));
}
BENCHMARK(reader_walk_of_a_long_fight)->Unit(benchmark::kMillisecond);

}
