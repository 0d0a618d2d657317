/*
 * Checks KdaTracker on its own, without a store: it decides which deaths count as your kills or
 * assists and keeps them in one numbered log with your own deaths, points reports and zone
 * changes. note_hit() has to come before record_kill() for an assist, because the assist rests on
 * the remembered hit. All times are arguments, so a case can place events in any order, even a
 * later call with an earlier time. Readers follow the log with since(), passing the last number
 * they have seen.
 */
#include "combat/store/kda/kda_tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace ky::combat {
namespace {

constexpr EntityId VICTIM = 2'001;
constexpr std::int64_t KDA_DEATH = 1'700'000'000'000;

// Only the name is set; the other fields keep their defaults, so whole events can be compared.
KdaVictim named(char const* name) { return KdaVictim { .name = name }; }

std::vector<std::uint64_t> seqs_of(std::optional<std::vector<KdaEvent>> const& entries)
{
    std::vector<std::uint64_t> seqs;
    // Missing entries are read as an empty list. The temporary made by value_or() lives until the
    // loop ends, because the range of a for loop is bound to a reference.
    for (KdaEvent const& event : entries.value_or(std::vector<KdaEvent> {}))
        seqs.push_back(event.seq);
    return seqs;
}

// The second death of a victim counts only if it is at least 10'000 ms away from the credited one,
// in either direction. Reports that arrive out of order are therefore not credited twice.
TEST(KdaTracker, a_victim_is_credited_once_within_ten_seconds)
{
    struct Case {
        char const* name;
        std::int64_t second_at;
        std::size_t credits;
    };
    Case const cases[] = {
        { "9,999 ms later", KDA_DEATH + 9'999, 1 },
        { "10,000 ms later", KDA_DEATH + 10'000, 2 },
        { "9,999 ms earlier", KDA_DEATH - 9'999, 1 },
        { "10,000 ms earlier", KDA_DEATH - 10'000, 2 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        KdaTracker kda;
        EXPECT_EQ(kda.record_kill(VICTIM, true, false, KDA_DEATH, named("Gale")), KdaKind::Kill);
        // The second argument says that you are the killer, so no hit and no side is needed for a
        // credit.
        auto const second = kda.record_kill(VICTIM, true, false, c.second_at, named("Gale"));
        EXPECT_EQ(second.has_value(), c.credits == 2);
        EXPECT_EQ(kda.entries().size(), c.credits);
    }
}

// A hit counts from 15'000 ms before the death to 1'000 ms after it, both ends included, which
// leaves room for a hit stamped slightly later than the death it led to. Both conditions must
// hold, and a refused assist leaves no entry.
TEST(KdaTracker, an_assist_needs_your_side_and_a_recent_hit)
{
    struct Case {
        char const* name;
        std::optional<std::int64_t> hit_at;
        bool your_side;
        std::optional<KdaKind> outcome;
    };
    Case const cases[] = {
        { "hit 15,000 ms before", KDA_DEATH - 15'000, true, KdaKind::Assist },
        { "hit 15,001 ms before", KDA_DEATH - 15'001, true, std::nullopt },
        { "hit 1,000 ms after", KDA_DEATH + 1'000, true, KdaKind::Assist },
        { "hit 1,001 ms after", KDA_DEATH + 1'001, true, std::nullopt },
        { "not your side", KDA_DEATH - 10, false, std::nullopt },
        { "never hit", std::nullopt, true, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        KdaTracker kda;
        if (c.hit_at)
            kda.note_hit(VICTIM, *c.hit_at);
        EXPECT_EQ(kda.record_kill(VICTIM, false, c.your_side, KDA_DEATH, named("Gale")), c.outcome);
        EXPECT_EQ(kda.entries().size(), c.outcome ? 1u : 0u);
    }
}

TEST(KdaTracker, a_credit_uses_up_your_hit)
{
    KdaTracker kda;
    kda.note_hit(VICTIM, KDA_DEATH - 100);
    EXPECT_EQ(kda.record_kill(VICTIM, false, true, KDA_DEATH, named("Gale")), KdaKind::Assist);
    // The hit is removed together with the credit, so one hit cannot earn a second assist.
    EXPECT_FALSE(kda.hits().contains(VICTIM));
    // The victim dies again 12 s later: no new hit, no assist.
    EXPECT_EQ(kda.record_kill(VICTIM, false, true, KDA_DEATH + 12'000, named("Gale")), std::nullopt);
    // The refused death at + 12'000 ms does not start a new ten-second wait. This one comes only
    // 1'000 ms after it but 13'000 ms after the last credit, so with a fresh hit it counts.
    kda.note_hit(VICTIM, KDA_DEATH + 12'500);
    EXPECT_EQ(kda.record_kill(VICTIM, false, true, KDA_DEATH + 13'000, named("Gale")), KdaKind::Assist);
}

TEST(KdaTracker, entries_carry_the_victim_and_running_numbers)
{
    KdaTracker kda;
    (void)kda.record_kill(VICTIM, true, false, KDA_DEATH, named("Gale"));
    kda.push_death(KDA_DEATH + 5);
    ASSERT_EQ(kda.entries().size(), 2u);
    EXPECT_EQ(kda.entries()[0], (KdaEvent { .at = KDA_DEATH, .seq = 1, .kind = KdaKind::Kill, .victim = named("Gale") }));
    // One sequence runs through all kinds of entries, starting at 1, and a death of your own
    // carries no victim.
    EXPECT_EQ(kda.entries()[1], (KdaEvent { .at = KDA_DEATH + 5, .seq = 2, .kind = KdaKind::Death }));
}

TEST(KdaTracker, abyss_points_reports)
{
    struct Report {
        std::uint64_t points;
        std::uint64_t limit;
        // False when the report must add no entry at all, which differs from an entry without an
        // amount.
        bool logged;
        std::optional<std::int64_t> amount;
    };
    struct Case {
        char const* name;
        std::vector<Report> reports;
    };
    // An amount needs an earlier report with the same limit and a plausible rise. From 150 to
    // 20'150 gives 20'000, but the 29'850 from 150 to 30'000 is left out. A drop or a new limit is
    // still logged, without an amount; only an unchanged report adds nothing.
    Case const cases[] = {
        { "100 then 150", { { 100, 1'000, true, std::nullopt }, { 150, 1'000, true, 50 } } },
        { "150 again", { { 150, 1'000, true, std::nullopt }, { 150, 1'000, false, std::nullopt } } },
        { "another limit", { { 150, 1'000, true, std::nullopt }, { 150, 2'000, true, std::nullopt } } },
        { "a drop", { { 150, 1'000, true, std::nullopt }, { 100, 1'000, true, std::nullopt } } },
        { "20,000 more", { { 150, 0, true, std::nullopt }, { 20'150, 0, true, 20'000 } } },
        { "150 then 30,000", { { 150, 0, true, std::nullopt }, { 30'000, 0, true, std::nullopt } } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        KdaTracker kda;
        std::int64_t at = KDA_DEATH;
        for (Report const& report : c.reports) {
            std::size_t const before = kda.entries().size();
            kda.record_points(report.points, report.limit, ++at);
            ASSERT_EQ(kda.entries().size(), before + (report.logged ? 1 : 0));
            if (!report.logged)
                continue;
            KdaEvent const& event = kda.entries().back();
            EXPECT_EQ(event.kind, KdaKind::Points);
            EXPECT_EQ(event.amount, report.amount);
            // The entry holds the reported total here, while the gain is in the amount.
            EXPECT_EQ(event.week, report.points);
            EXPECT_EQ(event.limit, report.limit);
        }
    }
}

TEST(KdaTracker, entering_and_leaving_the_abyss)
{
    KdaTracker kda;
    // Zones 20 and 22 count as the abyss, 5 and 7 do not. Only crossing the border is logged, so
    // four changes make two entries.
    kda.zone_changed(20, 1);
    kda.zone_changed(22, 2);
    kda.zone_changed(5, 3);
    kda.zone_changed(7, 4);
    ASSERT_EQ(kda.entries().size(), 2u);
    EXPECT_EQ(kda.entries()[0], (KdaEvent { .at = 1, .seq = 1, .kind = KdaKind::Zone, .abyss = true }));
    EXPECT_EQ(kda.entries()[1], (KdaEvent { .at = 3, .seq = 2, .kind = KdaKind::Zone, .abyss = false }));

    // A first zone outside the abyss is no departure, so nothing is logged, whereas the first zone
    // 20 above was an entry.
    KdaTracker fresh;
    fresh.zone_changed(5, 1);
    EXPECT_TRUE(fresh.entries().empty());
}

TEST(KdaTracker, the_log_keeps_fifty_and_answers_since_queries)
{
    KdaTracker kda;
    for (std::int64_t i = 0; i < 60; ++i)
        kda.push_death(KDA_DEATH + i);
    ASSERT_EQ(kda.entries().size(), 50u);
    // Numbers 1 to 10 have been dropped. Numbering goes on after an entry falls out, so a number
    // never comes to mean another entry.
    EXPECT_EQ(kda.entries().front().seq, 11u);
    EXPECT_EQ(kda.entries().back().seq, 60u);

    struct Case {
        char const* name;
        std::uint64_t after;
        std::optional<std::vector<std::uint64_t>> seqs;
    };
    std::vector<std::uint64_t> all;
    for (std::uint64_t seq = 11; seq <= 60; ++seq)
        all.push_back(seq);
    // Nothing new is answered with nullopt, not with an empty list. A caller that is too far
    // behind gets the 50 entries still held, and a caller ahead of the log, with 1'000 against 60,
    // gets them all too.
    Case const cases[] = {
        { "the current number", 60, std::nullopt },
        { "three back", 57, std::vector<std::uint64_t> { 58, 59, 60 } },
        { "from the start", 0, all },
        { "past the oldest held", 5, all },
        { "a larger number wraps to everything", 1'000, all },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const since = kda.since(c.after);
        // The current number is returned even when there are no entries.
        EXPECT_EQ(since.seq, 60u);
        EXPECT_EQ(since.entries.has_value(), c.seqs.has_value());
        if (c.seqs)
            EXPECT_EQ(seqs_of(since.entries), *c.seqs);
    }
}

TEST(KdaTracker, survives_times_at_the_ends_of_the_range)
{
    constexpr auto LATEST = std::numeric_limits<std::int64_t>::max();
    constexpr auto EARLIEST = std::numeric_limits<std::int64_t>::min();
    KdaTracker kda;
    kda.note_hit(VICTIM, EARLIEST);
    // The gap between the two ends does not fit in an int64, so it must not wrap to a small
    // number: the hit counts as far too old.
    EXPECT_EQ(kda.record_kill(VICTIM, false, true, LATEST, named("Gale")), std::nullopt);
    EXPECT_EQ(kda.record_kill(VICTIM, true, false, LATEST, named("Gale")), KdaKind::Kill);
    // The same holds for the repeat check: the two deaths lie as far apart as the type allows, so
    // both are credited.
    EXPECT_EQ(kda.record_kill(VICTIM, true, false, EARLIEST, named("Gale")), KdaKind::Kill);
    // Another victim is used so that the credits above play no part; here the hit lies far after
    // the death.
    kda.note_hit(VICTIM + 1, LATEST);
    EXPECT_EQ(kda.record_kill(VICTIM + 1, false, true, EARLIEST, named("Gale")), std::nullopt);
}

}
}
