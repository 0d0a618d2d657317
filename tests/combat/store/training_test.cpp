/*
 * Drives train mode, in which hits on training targets form a timed attempt. Each hit passes a
 * gate that may start an attempt, count the hit, park a tick, ignore the hit, close the attempt or
 * start over after a pause; closing can also come from close_ran_out_attempt, which goes by the
 * clock. Tests feed hits with explicit times or set the clock with ScopedReplayTime, then inspect
 * copies of the state. A reached limit stays in force until a long enough pause or a mode change
 * clears it. The later tests cover the HP restore that turns an ordinary entity into a training
 * target.
 */
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/damage_numbers/damage_numbers_write.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/training/training_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ky::combat {
namespace {

using test::Hit;
using test::record_hit;

constexpr EntityId TRAINING_PLAYER = 1001;
constexpr EntityId TRAINING_OTHER = 1002;
constexpr EntityId TRAINING_SUMMON = 8001;
constexpr EntityId TRAINING_DUMMY = 7200;
constexpr EntityId DUMMY2 = 7201;
// An ordinary target at first; it falls under the training rules only where a test marks it as a
// dummy or as restored, or lets its HP rise from 1.
constexpr EntityId TRAINING_MOB = 7001;
// Base time in milliseconds; hit times are written as offsets from it, so a limit or pause can be
// read straight from the numbers.
constexpr std::int64_t TRAINING_T = 1'700'000'000'000;
constexpr std::uint32_t DOT_SKILL = 11'030'000;

// A store in train mode with the local player, two dummies and the limits given.
void train(DataStorage& store, std::int64_t limit_ms, std::int64_t auto_reset_ms = 0)
{
    // The owner link makes the summon's hits count as the local player's. TRAINING_OTHER gets no
    // link and so stands for a foreign attacker.
    test::StoreSetup(store).local(TRAINING_PLAYER).dummy(TRAINING_DUMMY).dummy(DUMMY2).owner(TRAINING_SUMMON, TRAINING_PLAYER);
    store.training().set_train_time_limit_ms(limit_ms);
    store.training().set_train_auto_reset_ms(auto_reset_ms);
    store.training().set_train_mode(true);
}

// Returns a copy, so a result stays as it was while later hits change the store. An empty optional
// means that there is no record, which differs from a record whose total is 0; the restore tests
// need that difference.
std::optional<TargetRecord> record_of(DataStorage const& store, EntityId target)
{
    // The return type is spelled out because the two return statements have different types and
    // could not be deduced together.
    return store.read([&](StorageState const& s) -> std::optional<TargetRecord> {
        auto found = s.targets.records.find(target);
        if (found == s.targets.records.end())
            return std::nullopt;
        return found->second;
    });
}

// Gives 0 both for a missing record and for an empty one; use record_of where the two must be told
// apart.
std::int64_t total_of(DataStorage const& store, EntityId target)
{
    auto record = record_of(store, target);
    return record ? record->total : 0;
}

// A snapshot: call it again after each hit, since an earlier result does not follow the store.
TrainingState training_of(DataStorage const& store)
{
    return store.read([](StorageState const& s) { return s.training; });
}

// Parked ticks are kept per pair of target and attacker, so one attacker's direct hit can release
// its own ticks and leave another's waiting. A missing pair counts as 0.
std::size_t parked_count(DataStorage const& store, EntityId target, EntityId attacker)
{
    return store.read([&](StorageState const& s) -> std::size_t {
        auto found = s.targets.dummy_dot_buffer.find({ target, attacker });
        return found == s.targets.dummy_dot_buffer.end() ? 0 : found->second.size();
    });
}

// The limit is inclusive: a hit 60'000 ms after the start still counts, and one at 60'001 closes
// the attempt without being recorded.
TEST(Training, an_attempt_lasts_exactly_its_limit)
{
    struct Case {
        char const* name;
        std::int64_t second_hit_after;
        bool recorded;
    };
    Case const cases[] = {
        { "at the limit", 60'000, true },
        { "one ms past the limit", 60'001, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        train(store, 60'000);
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T });
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = DUMMY2, .amount = 10, .at = TRAINING_T + 10 });
        // Hits closer than an idle gap keep the dummy's record in one piece.
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 30'000 });
        // The attempt spans all dummies: neither the hit on the second dummy nor the later one
        // moves the start.
        EXPECT_EQ(training_of(store).attempt_start, TRAINING_T);
        std::uint64_t generation = store.generation();
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + c.second_hit_after });
        // One step in both cases, for different reasons: the hit at the limit is recorded, while
        // the late one changes the store by closing the attempt.
        EXPECT_EQ(store.generation(), generation + 1);
        // Three hits of 100, or two when the last one came too late.
        EXPECT_EQ(total_of(store, TRAINING_DUMMY), c.recorded ? 300 : 200);
        EXPECT_EQ(training_of(store).limit_reached, !c.recorded);
        if (c.recorded)
            continue;
        // Closing stretches every dummy's record to the full attempt. DUMMY2 was hit just once, at
        // 10 ms, yet its span also runs from the start to 60'000 ms, so both records share one
        // duration.
        for (EntityId target : { TRAINING_DUMMY, DUMMY2 }) {
            auto record = record_of(store, target);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->first_ms, TRAINING_T);
            EXPECT_EQ(record->last_ms, TRAINING_T + 60'000);
        }
    }
}

TEST(Training, only_the_local_players_hits_count_under_a_limit)
{
    DataStorage store;
    train(store, 60'000);
    // A foreign hit before the attempt is dropped and must not start the clock.
    record_hit(store, { .attacker = TRAINING_OTHER, .target = TRAINING_DUMMY, .amount = 50, .at = TRAINING_T - 10 });
    EXPECT_FALSE(training_of(store).attempt_start);
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T });
    record_hit(store, { .attacker = TRAINING_OTHER, .target = TRAINING_DUMMY, .amount = 50, .at = TRAINING_T + 10 });
    record_hit(store, { .attacker = TRAINING_SUMMON, .target = TRAINING_DUMMY, .amount = 7, .at = TRAINING_T + 20 });
    // Ordinary targets stay outside the attempt's rules.
    record_hit(store, { .attacker = TRAINING_OTHER, .target = TRAINING_MOB, .amount = 5, .at = TRAINING_T + 30 });
    auto record = record_of(store, TRAINING_DUMMY);
    ASSERT_TRUE(record);
    // 100 from the player plus 7 from the player's summon; neither foreign hit of 50 is in the
    // sum.
    EXPECT_EQ(record->total, 107);
    EXPECT_FALSE(record->actors.contains(TRAINING_OTHER));
    EXPECT_EQ(total_of(store, TRAINING_MOB), 5);
}

// Damage numbers must agree with the records: a hit that adds no damage must not show up as a
// number either.
TEST(Training, a_hit_the_gate_ignores_leaves_no_damage_number)
{
    DataStorage store;
    store.damage_numbers().set_damage_numbers_on(true);
    train(store, 10'000);
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T });
    // The two late hits take different routes: this one finds the attempt open and closes it, the
    // next one finds it already closed.
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 50, .at = TRAINING_T + 10'001 });
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 60, .at = TRAINING_T + 10'002 });
    auto numbers = store.damage_numbers().take_damage_numbers();
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].damage, 100u);
}

// A tick may come from an effect applied before the attempt, so it cannot open one.
TEST(Training, a_tick_while_waiting_starts_no_attempt)
{
    DataStorage store;
    train(store, 60'000);
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .skill = DOT_SKILL, .amount = 5, .at = TRAINING_T, .dot = true });
    EXPECT_FALSE(training_of(store).attempt_start);
    // The tick has to be dropped, not parked. If it were parked, the direct hit below would
    // release it and the total would be 105 instead of 100.
    EXPECT_EQ(parked_count(store, TRAINING_DUMMY, TRAINING_PLAYER), 0u);
    EXPECT_FALSE(record_of(store, TRAINING_DUMMY));
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 500 });
    EXPECT_EQ(training_of(store).attempt_start, TRAINING_T + 500);
    EXPECT_EQ(total_of(store, TRAINING_DUMMY), 100);
}

// During an attempt a tick on a dummy is held back at first. The attacker's next direct hit
// releases it, and both are then added to the record.
TEST(Training, ticks_on_a_dummy_wait_for_their_attackers_next_direct_hit)
{
    DataStorage store;
    train(store, 60'000);
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T });
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .skill = DOT_SKILL, .amount = 5, .at = TRAINING_T + 100, .dot = true });
    EXPECT_EQ(total_of(store, TRAINING_DUMMY), 100);
    EXPECT_EQ(parked_count(store, TRAINING_DUMMY, TRAINING_PLAYER), 1u);
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 200 });
    // 100 + 5 + 100: the parked tick is counted once and its buffer is empty afterwards.
    EXPECT_EQ(total_of(store, TRAINING_DUMMY), 205);
    EXPECT_EQ(parked_count(store, TRAINING_DUMMY, TRAINING_PLAYER), 0u);
}

// The pause is inclusive: 4'999 ms continues the attempt, while 5'000 ms drops the old rows and
// makes the same hit the first of a new attempt.
TEST(Training, a_pause_of_the_auto_reset_length_starts_over)
{
    struct Case {
        char const* name;
        std::int64_t gap;
        std::int64_t attempt_start;
        std::int64_t total;
    };
    Case const cases[] = {
        { "shorter pause", 4'999, TRAINING_T, 200 },
        { "pause of the auto-reset length", 5'000, TRAINING_T + 5'000, 100 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        train(store, 60'000, 5'000);
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T });
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + c.gap });
        EXPECT_EQ(training_of(store).attempt_start, c.attempt_start);
        // The time of the last hit moves on in both cases, as the next pause is measured from it.
        EXPECT_EQ(training_of(store).last_hit, TRAINING_T + c.gap);
        EXPECT_EQ(total_of(store, TRAINING_DUMMY), c.total);
        // The record begins anew together with the attempt, so no time from the dropped rows
        // survives.
        EXPECT_EQ(record_of(store, TRAINING_DUMMY)->first_ms, c.attempt_start);
    }
}

TEST(Training, a_reached_limit_holds_until_a_pause_or_a_mode_change)
{
    DataStorage store;
    // The limit is 10'000 ms and the pause 5'000 ms, so hits 4'000 ms apart pass the limit without
    // ever triggering the auto-reset.
    train(store, 10'000, 5'000);
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T });
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 4'000 });
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 8'000 });
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 12'000 }); // closes the attempt
    ASSERT_TRUE(training_of(store).limit_reached);
    std::uint64_t generation = store.generation();
    // Direct hits at 13'000, 17'000, 21'000, 25'000 and 29'000 ms, each with a tick. They are
    // ignored but must still renew the pause: 29'000 is far more than 5'000 ms after the last
    // counted hit, yet no new attempt may begin while the player keeps hitting.
    for (std::int64_t at = TRAINING_T + 13'000; at < TRAINING_T + 30'000; at += 4'000) {
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = at });
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .skill = DOT_SKILL, .amount = 5, .at = at + 1, .dot = true });
    }
    // An unchanged generation shows that ignored hits and ticks leave no visible change.
    EXPECT_EQ(store.generation(), generation);
    EXPECT_EQ(total_of(store, TRAINING_DUMMY), 300);
    // The last counted hit came at 8'000 ms; the end was pinned to the limit when the attempt
    // closed.
    EXPECT_EQ(record_of(store, TRAINING_DUMMY)->last_ms, TRAINING_T + 10'000);

    // The pause: the rows go and the same hit starts a new attempt.
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 40'000 });
    EXPECT_FALSE(training_of(store).limit_reached);
    EXPECT_EQ(training_of(store).attempt_start, TRAINING_T + 40'000);
    EXPECT_EQ(total_of(store, TRAINING_DUMMY), 100);

    // Leaving and entering the mode clears a reached limit as well.
    for (std::int64_t at : { TRAINING_T + 44'000, TRAINING_T + 48'000, TRAINING_T + 50'001 })
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = at });
    // This attempt began at 40'000 ms, so the hit at 50'001 is one past its limit and closes it.
    ASSERT_TRUE(training_of(store).limit_reached);
    store.training().set_train_mode(false);
    store.training().set_train_mode(true);
    EXPECT_FALSE(training_of(store).limit_reached);
    EXPECT_FALSE(training_of(store).attempt_start);
    // The mode change clears the rows as well, not just the attempt's state.
    EXPECT_FALSE(record_of(store, TRAINING_DUMMY));
}

// A limit of 0 means no limit: there is no attempt, so foreign hits count and attempt_start stays
// empty, while the auto-reset still works.
TEST(Training, without_a_limit_every_attacker_counts_and_a_pause_drops_the_rows)
{
    DataStorage store;
    train(store, 0, 5'000);
    record_hit(store, { .attacker = TRAINING_OTHER, .target = TRAINING_DUMMY, .amount = 50, .at = TRAINING_T });
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 1'000 });
    EXPECT_EQ(total_of(store, TRAINING_DUMMY), 150);
    EXPECT_FALSE(training_of(store).attempt_start);
    // Another attacker's hit never restarts anything.
    record_hit(store, { .attacker = TRAINING_OTHER, .target = TRAINING_DUMMY, .amount = 50, .at = TRAINING_T + 20'000 });
    EXPECT_EQ(total_of(store, TRAINING_DUMMY), 200);
    // One ms after the foreign hit but 19'001 ms after the player's own last one. The rows are
    // dropped all the same, so the pause is measured between the local player's hits alone.
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 20'001 });
    EXPECT_EQ(total_of(store, TRAINING_DUMMY), 100);
}

// Both rules would apply if the mode were on: a foreign hit under a limit and a gap longer than
// the auto-reset. With the mode off both hits are added up, although the limits stay set.
TEST(Training, the_gate_does_nothing_outside_train_mode)
{
    DataStorage store;
    train(store, 60'000, 5'000);
    store.training().set_train_mode(false);
    record_hit(store, { .attacker = TRAINING_OTHER, .target = TRAINING_DUMMY, .amount = 50, .at = TRAINING_T });
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 10'000 });
    EXPECT_EQ(total_of(store, TRAINING_DUMMY), 150);
    EXPECT_FALSE(training_of(store).attempt_start);
    // Not even the last hit time is noted, so hits made outside the mode cannot feed a later pause
    // check.
    EXPECT_FALSE(training_of(store).last_hit);
}

// The attempt can end without another hit: close_ran_out_attempt compares the clock with the end.
// Repeating the call or hitting afterwards must not pin the records again.
TEST(Training, closing_an_attempt_that_ran_out_pins_it_once)
{
    DataStorage store;
    train(store, 60'000);
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T });
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = DUMMY2, .amount = 100, .at = TRAINING_T + 30'000 });
    {
        // The inner block ends this clock before the next one is set. At exactly 60'000 ms the
        // attempt is still running, the same inclusive limit as for hits.
        ScopedReplayTime now(static_cast<std::uint64_t>(TRAINING_T + 60'000));
        std::uint64_t const running = store.generation();
        store.training().close_ran_out_attempt();
        EXPECT_FALSE(store.training().train_limit_reached());
        EXPECT_EQ(store.generation(), running);
    }
    ScopedReplayTime now(static_cast<std::uint64_t>(TRAINING_T + 60'001));
    std::uint64_t generation = store.generation();
    store.training().close_ran_out_attempt();
    EXPECT_TRUE(store.training().train_limit_reached());
    EXPECT_EQ(store.generation(), generation + 1);
    // DUMMY2 was first hit at 30'000 ms, yet both records must cover the whole attempt from its
    // start.
    for (EntityId target : { TRAINING_DUMMY, DUMMY2 }) {
        auto record = record_of(store, target);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->first_ms, TRAINING_T);
        EXPECT_EQ(record->last_ms, TRAINING_T + 60'000);
    }
    store.training().close_ran_out_attempt();
    EXPECT_TRUE(store.training().train_limit_reached());
    EXPECT_EQ(store.generation(), generation + 1);
    // A hit after the end finds the attempt closed: no second pinning.
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 70'000 });
    // With no auto-reset set, the gap of 40'000 ms since the last hit does not start a new attempt
    // either.
    EXPECT_EQ(store.generation(), generation + 1);
}

// Pinning a record that began after the end would move its times back into an attempt it was never
// part of.
TEST(Training, pinning_leaves_records_that_began_after_the_attempt)
{
    DataStorage store;
    train(store, 60'000);
    // Marking the entity as restored makes it a training target. Without that its record would
    // stay unchanged for another reason and the test would prove nothing. Its span begins 1'000 ms
    // after the attempt's end.
    test::StoreSetup(store).hp_restored(TRAINING_MOB).target_span(TRAINING_MOB, TRAINING_T + 61'000, TRAINING_T + 62'000);
    test::StoreSetup(store).train_attempt_start(TRAINING_T);
    ScopedReplayTime now(static_cast<std::uint64_t>(TRAINING_T + 70'000));
    store.training().close_ran_out_attempt();
    EXPECT_TRUE(store.training().train_limit_reached());
    auto record = record_of(store, TRAINING_MOB);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->first_ms, TRAINING_T + 61'000);
    EXPECT_EQ(record->last_ms, TRAINING_T + 62'000);
}

// Limit, pause and hit times are added and subtracted as signed 64-bit values, where overflow is
// undefined behaviour in C++, so the sums and differences must clamp.
TEST(Training, times_at_the_ends_of_the_range_saturate)
{
    constexpr auto LATEST = std::numeric_limits<std::int64_t>::max();
    constexpr auto EARLIEST = std::numeric_limits<std::int64_t>::min();
    DataStorage store;
    train(store, 86'400'000, 86'400'000);
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = EARLIEST });
    // The gap between the two hits is about twice what a signed 64-bit value can hold.
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = LATEST });
    EXPECT_TRUE(training_of(store).attempt_start);
    // One ms earlier than the hit before it, so time may also run backwards.
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = LATEST - 1 });
    // The end would be LATEST + 86'400'000 and clamps to LATEST. The clock stands at LATEST, which
    // is not past the end, so the attempt is still open; a wrapped sum would put the end far in
    // the past and close it.
    test::StoreSetup(store).train_attempt_start(LATEST);
    ScopedReplayTime now(static_cast<std::uint64_t>(LATEST));
    store.training().close_ran_out_attempt();
    EXPECT_FALSE(store.training().train_limit_reached());
}

// The restore check of an HP value: the first rise after 1 makes the entity a
// training target and, in train mode under a limit, drops what does not belong
// to the attempt.
TEST(Training, the_first_restore_drops_the_rows_outside_the_attempt)
{
    // The fields up to restore_after set up the case, the last three are its outcome. The total is
    // compared only where the record is kept.
    struct Case {
        char const* name;
        bool limit;
        bool attempt;
        bool local;
        bool killed;
        std::int64_t restore_after; // the restore's time after the attempt's start
        bool record_kept;
        std::int64_t total;
        bool restored;
    };
    Case const cases[] = {
        { "no limit: nothing dropped", false, false, true, false, 10, true, 155, true },
        { "no attempt: the record goes", true, false, true, false, 10, false, 0, true },
        { "attempt: the local share stays", true, true, true, false, 60'000, true, 100, true },
        { "attempt without a local player: nothing stays", true, true, false, false, 10, true, 0, true },
        { "attempt ran out: the record goes", true, true, true, false, 60'001, false, 0, true },
        { "killed: only the HP figures change", true, false, true, true, 10, true, 155, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        // Ticks on the dummy parked before train mode, one pair per attacker.
        test::StoreSetup(store).local(TRAINING_PLAYER).dummy(TRAINING_MOB);
        // Each tick at the base time is released by its attacker's direct hit: 5 + 95 = 100 for
        // the player and 5 + 50 = 55 for the other, 155 together. The ticks at 3 ms come after
        // those hits and stay parked, one per attacker.
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_MOB, .skill = DOT_SKILL, .amount = 5, .at = TRAINING_T, .dot = true });
        record_hit(store, { .attacker = TRAINING_OTHER, .target = TRAINING_MOB, .skill = DOT_SKILL, .amount = 5, .at = TRAINING_T, .dot = true });
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_MOB, .amount = 95, .at = TRAINING_T + 1 });
        record_hit(store, { .attacker = TRAINING_OTHER, .target = TRAINING_MOB, .amount = 50, .at = TRAINING_T + 2 });
        record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_MOB, .skill = DOT_SKILL, .amount = 5, .at = TRAINING_T + 3, .dot = true });
        record_hit(store, { .attacker = TRAINING_OTHER, .target = TRAINING_MOB, .skill = DOT_SKILL, .amount = 5, .at = TRAINING_T + 3, .dot = true });
        test::StoreSetup setup(store);
        // Set through the builder because the rows must survive: a change of mode through
        // set_train_mode clears them, as the test of a reached limit shows.
        setup.train_mode(true).train_limit(c.limit ? 60'000 : 0);
        if (c.attempt)
            setup.train_attempt_start(TRAINING_T);
        if (!c.local)
            setup.no_local();
        if (c.killed)
            setup.killed(TRAINING_MOB);
        // The restore is judged by this clock: 60'000 ms still falls inside the attempt, 60'001
        // does not.
        ScopedReplayTime now(static_cast<std::uint64_t>(TRAINING_T + c.restore_after));
        store.hp().set_entity_hp(TRAINING_MOB, 1);
        // Read between the two HP values, so the check below covers just the rise from 1 to 1'000.
        std::uint64_t generation = store.generation();
        store.hp().set_entity_hp(TRAINING_MOB, 1'000);
        auto record = record_of(store, TRAINING_MOB);
        ASSERT_EQ(record.has_value(), c.record_kept);
        if (record) {
            EXPECT_EQ(record->total, c.total);
            // The actors' shares must still add up to the record's total, so dropping a foreign
            // share has to lower both. Without a local player the record stays, but with no damage
            // left in it.
            std::int64_t sum = 0;
            for (auto const& [actor, entry] : record->actors)
                sum += entry.total;
            EXPECT_EQ(sum, c.total);
        }
        // Rows are dropped only under a limit and for an entity that was not killed. Without a
        // limit the entity still becomes a training target, but the generation does not move.
        bool const dropped = !c.killed && c.limit;
        EXPECT_EQ(store.generation(), generation + (dropped ? 1 : 0));
        // True just for the case at 60'000 ms: its 100 damage and the player's parked tick stay.
        // The other attacker's tick goes in every case that drops rows.
        bool const local_share_kept = c.attempt && c.local && c.restore_after <= 60'000;
        EXPECT_EQ(parked_count(store, TRAINING_MOB, TRAINING_PLAYER), dropped && !local_share_kept ? 0u : 1u);
        EXPECT_EQ(parked_count(store, TRAINING_MOB, TRAINING_OTHER), dropped ? 0u : 1u);
        EXPECT_EQ(store.hp().is_hp_restored(TRAINING_MOB), c.restored);
        // The HP figures follow the new value in all cases, even for the killed entity, which is
        // not marked as restored.
        EXPECT_EQ(store.hp().current_hp_of(TRAINING_MOB), 1'000);
        EXPECT_EQ(store.hp().max_hp_of(TRAINING_MOB), 1'000);
    }
}

// The drop happens when the entity first becomes a training target. Later falls to 1 and rises are
// part of normal training and must not cost the player the running attempt.
TEST(Training, only_the_first_restore_drops_rows)
{
    DataStorage store;
    test::StoreSetup(store).local(TRAINING_PLAYER).train_mode(true).train_limit(60'000);
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_MOB, .amount = 100, .at = TRAINING_T });
    store.hp().set_entity_hp(TRAINING_MOB, 1);
    store.hp().set_entity_hp(TRAINING_MOB, 1'000);
    // No attempt was running at the first restore, so the earlier hit belonged to none and the
    // whole record goes.
    EXPECT_FALSE(record_of(store, TRAINING_MOB));
    EXPECT_TRUE(store.training().is_training_dummy(TRAINING_MOB));
    // The entity is a training target now: the local player's hit starts an attempt.
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_MOB, .amount = 100, .at = TRAINING_T + 1'000 });
    EXPECT_EQ(training_of(store).attempt_start, TRAINING_T + 1'000);
    store.hp().set_entity_hp(TRAINING_MOB, 1);
    store.hp().set_entity_hp(TRAINING_MOB, 1'000);
    EXPECT_EQ(total_of(store, TRAINING_MOB), 100);
}

// Once the limit is reached, not even the local share is kept on an entity that turns into a
// training target.
TEST(Training, a_restore_after_the_limit_drops_the_whole_record)
{
    DataStorage store;
    train(store, 10'000);
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T });
    // Inside the attempt's time, but on a target that is still ordinary; it is lost with the rest
    // of the record when the restore comes.
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_MOB, .amount = 100, .at = TRAINING_T + 5'000 });
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_DUMMY, .amount = 100, .at = TRAINING_T + 10'001 });
    ASSERT_TRUE(training_of(store).limit_reached);
    // Comes after the attempt closed, so the record holds one hit from inside the attempt's time
    // and one from after it when the HP rises.
    record_hit(store, { .attacker = TRAINING_PLAYER, .target = TRAINING_MOB, .amount = 100, .at = TRAINING_T + 30'000 });
    store.hp().set_entity_hp(TRAINING_MOB, 1);
    store.hp().set_entity_hp(TRAINING_MOB, 1'000);
    EXPECT_FALSE(record_of(store, TRAINING_MOB));
}

}
}
