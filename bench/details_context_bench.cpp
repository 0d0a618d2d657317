// How long the details window's first question takes over a crowded store, and
// how long a capture thread waits for the store's write lock while it runs:
// the context copies the store a target at a time, so a writer should never
// wait for more than one target's copy.

#include "combat/views/context_copies.h"
#include "combat/views/dps_calculator.h"
#include "support/meter_fixture.h"
#include "support/store_builders.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ky;

constexpr std::uint32_t PLAYERS = 24;
constexpr std::uint32_t TARGETS = 200;
constexpr std::uint32_t SKILLS = 100;
constexpr std::int64_t START = 1'750'000'000'000;
// Hits per skill entry: their times are copied by the store's full copies but
// not by this view's, so they make the store realistic without costing here.
constexpr std::int64_t HITS_PER_SKILL = 4;

// 24 named players of the nine classes, each with 100 skills on each of 200
// targets, and a summon each.
test::MeterWorld crowded_world()
{
    test::MeterWorld world;
    test::StoreSetup setup(*world.store);
    for (std::uint32_t p = 0; p < PLAYERS; ++p) {
        setup.name(1'000 + p, "Player" + std::to_string(p)).player(1'000 + p).owner(9'000 + p, 1'000 + p);
    }
    for (std::uint32_t t = 0; t < TARGETS; ++t) {
        combat::EntityId target = 50'000 + t;
        setup.mob(target, 2'000'000 + t).max_hp(target, 1'000'000).target_span(target, START + t * 1'000, START + t * 1'000 + 60'000);
        for (std::uint32_t p = 0; p < PLAYERS; ++p) {
            combat::ActorEntry actor;
            actor.actor = 1'000 + p;
            actor.class_index = static_cast<std::uint8_t>(p % 9);
            actor.received_total = 500;
            actor.received_count = 3;
            auto const leading = 11 + p % 9;
            for (std::uint32_t s = 0; s < SKILLS; ++s) {
                combat::SkillEntry skill;
                skill.skill = leading * 1'000'000 + (s + 1) * 10'000;
                skill.count = HITS_PER_SKILL;
                skill.total = 1'000;
                for (std::int64_t h = 0; h < HITS_PER_SKILL; ++h)
                    skill.hit_times.push_back(START + t * 1'000 + h * 1'000);
                actor.total += skill.total;
                actor.skills.emplace(combat::SkillKey { skill.skill, false }, std::move(skill));
            }
            setup.actor_entry(target, std::move(actor));
        }
        setup.actor_entry(target, combat::ActorEntry { .actor = 9'000 + t % PLAYERS, .total = 100 });
    }
    return world;
}

// A capture thread: takes the write lock over and over, as hits arrive, and
// notes how long it waited for it each time.
class CaptureWriter {
public:
    explicit CaptureWriter(combat::DataStorage& store)
        : m_store(store)
        , m_thread([this]() noexcept { run(); })
    {
    }

    ~CaptureWriter() { stop(); }

    void stop()
    {
        m_running.store(false);
        if (m_thread.joinable())
            m_thread.join();
    }

    void report(benchmark::State& state)
    {
        stop();
        std::sort(m_waits_ns.begin(), m_waits_ns.end());
        auto ms = [](std::int64_t ns) { return static_cast<double>(ns) / 1e6; };
        state.counters["writes"] = static_cast<double>(m_waits_ns.size());
        if (m_waits_ns.empty())
            return;
        state.counters["longest_writer_wait_ms"] = ms(m_waits_ns.back());
        state.counters["p999_writer_wait_ms"] = ms(m_waits_ns[m_waits_ns.size() * 999 / 1000]);
        state.counters["writer_waits_over_1ms"]
            = static_cast<double>(m_waits_ns.end() - std::upper_bound(m_waits_ns.begin(), m_waits_ns.end(), std::int64_t { 1'000'000 }));
    }

private:
    void run() noexcept
    {
        while (m_running.load(std::memory_order_relaxed)) {
            auto const asked = std::chrono::steady_clock::now();
            std::int64_t waited = 0;
            ky::test::write_state(m_store, [&](combat::StorageState&) {
                waited = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - asked).count();
            });
            m_waits_ns.push_back(waited);
            // About one message every 20 µs: busier than a raid's traffic.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }

    combat::DataStorage& m_store;
    std::atomic<bool> m_running { true };
    std::vector<std::int64_t> m_waits_ns; // the writer thread's own until it is joined
    std::thread m_thread;
};

void details_context_of_24_players_on_200_targets(benchmark::State& state)
{
    test::MeterWorld world = crowded_world();
    combat::DpsCalculator calculator = world.calculator();
    CaptureWriter writer(*world.store);
    std::size_t actors = 0;
    for (auto _ : state) {
        combat::DetailsContext context = calculator.details_context(0);
        actors = context.actors.size();
        benchmark::DoNotOptimize(context);
    }
    writer.report(state);
    state.counters["actors"] = static_cast<double>(actors);
}
BENCHMARK(details_context_of_24_players_on_200_targets)->Unit(benchmark::kMillisecond)->UseRealTime();

// One hold of the read lock as the context takes it: the narrow copy of one
// target's record with its 24 players' 100 skills each. A writer waits at most
// this long behind the context, unless the reader is preempted while it holds.
void one_target_copy_of_the_details_context(benchmark::State& state)
{
    test::MeterWorld world = crowded_world();
    std::vector<std::int64_t> holds_ns;
    std::uint32_t t = 0;
    for (auto _ : state) {
        auto const begun = std::chrono::steady_clock::now();
        auto target = combat::copy_context_target(*world.store, 50'000 + t);
        holds_ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begun).count());
        benchmark::DoNotOptimize(target);
        t = (t + 1) % TARGETS;
    }
    std::sort(holds_ns.begin(), holds_ns.end());
    auto ms = [](std::int64_t ns) { return static_cast<double>(ns) / 1e6; };
    state.counters["p99_hold_ms"] = ms(holds_ns[holds_ns.size() * 99 / 100]);
    state.counters["longest_hold_ms"] = ms(holds_ns.back());
}
BENCHMARK(one_target_copy_of_the_details_context)->Unit(benchmark::kMicrosecond);

// The same writer with no reader: what the machine's scheduling alone costs a
// writer that waits, to read the figures above against.
void capture_writer_alone(benchmark::State& state)
{
    test::MeterWorld world;
    CaptureWriter writer(*world.store);
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    writer.report(state);
}
BENCHMARK(capture_writer_alone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A reader that only spins for 200 µs at a time under the read lock, as long
// as one target's copy, and leaves it for as long again: the writer's waits
// behind holds of that length on this machine, whatever the holder does.
void capture_writer_beside_200us_holds(benchmark::State& state)
{
    test::MeterWorld world;
    CaptureWriter writer(*world.store);
    auto spin = [](std::chrono::microseconds length) {
        auto const until = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            world.store->read([&](combat::StorageState const&) { spin(std::chrono::microseconds(200)); });
            spin(std::chrono::microseconds(200));
        }
    }
    writer.report(state);
}
BENCHMARK(capture_writer_beside_200us_holds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}
