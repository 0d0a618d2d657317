/*
 * Drives a BuffTracker message by message and checks the live buffs, the ended pieces with their
 * reasons, the server clock offset and the local player's stat log. The time goes in through pass
 * before apply, because apply takes no time of its own and dates its changes by the last pass. A
 * buff sits in live until something ends it, then becomes a segment with an end time and a tag.
 * The Tracker helper checks the invariants after each of its steps. The last test needs no tracker
 * and folds stat snapshots directly.
 */
#include "combat/store/buffs/buff_tracker.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

constexpr std::int64_t T = 1'750'000'000'000; // local time of the first message
constexpr std::uint32_t TRACKED_BOSS = 300;
constexpr std::uint32_t ME = 1001;
constexpr std::uint32_t OTHER = 1002;
constexpr std::uint32_t TRACKED_BUFF = 500'100;

AbnormalRecord buff(std::uint32_t instance, std::uint32_t entity = TRACKED_BOSS, std::uint32_t caster = ME, std::uint32_t id = TRACKED_BUFF)
{
    return { .entity = entity, .instance = instance, .abnormal = id, .caster = caster };
}

// A buff of `duration` ms that the server started at server time `began`.
AbnormalRecord timed(std::uint32_t instance, std::int64_t began, std::int64_t duration)
{
    AbnormalRecord record = buff(instance);
    record.duration = duration;
    // The end is in server time. The tracker gets the server start back as end minus duration and
    // compares it with the local time to find its clock offset.
    record.end = began + duration;
    return record;
}

using Stats = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
AbnormalStats stat_change(std::uint32_t entity, Stats stats) { return { entity, std::move(stats), {} }; }
// A sheet names no entity, and the tracker takes such a message as the whole set of stats instead
// of a change.
AbnormalStats stat_sheet(Stats stats) { return { std::nullopt, std::move(stats), {} }; }

// The tracker's own invariants, after every step of every test.
void expect_invariants(BuffTracker const& tracker)
{
    // The key repeats the entry's entity and instance, so an entry changed in place must keep both
    // or lookups by key would find the wrong buff.
    for (auto const& [key, entry] : tracker.live()) {
        EXPECT_EQ(key, BuffTracker::Key(entry.entity, entry.instance));
        EXPECT_FALSE(entry.ended_at);
        EXPECT_EQ(entry.end.tag, BuffEndTag::StillOn);
    }
    for (BuffEntry const& piece : tracker.segments()) {
        EXPECT_TRUE(piece.ended_at);
        EXPECT_NE(piece.end.tag, BuffEndTag::StillOn);
    }
    // These are positions in segments, so whatever removes segments has to shift or drop them too.
    for (auto const& out : tracker.pushed_out_now())
        EXPECT_LT(out.index, tracker.segments().size());
}

// Each step is one message: its pass, then its record when it has one.
struct Tracker {
    BuffTracker tracker;
    Tracker& at(std::int64_t now, std::optional<AbnormalMessage> const& record = std::nullopt)
    {
        tracker.pass(now);
        if (record)
            tracker.apply(*record);
        expect_invariants(tracker);
        return *this;
    }
    BuffEntry const& piece(std::size_t index) const { return tracker.segments().at(index); }
    // Gives null when the buff is not live. Use the pointer before the next step, which may erase
    // the entry.
    BuffEntry const* live(std::uint32_t entity, std::uint32_t instance) const
    {
        auto found = tracker.live().find({ entity, instance });
        return found == tracker.live().end() ? nullptr : &found->second;
    }
};

TEST(BuffTracker, removals_end_a_buff_with_their_reason)
{
    struct Case {
        char const* name;
        AbnormalRemoval removal;
        BuffEnd end;
    };
    // A skill outweighs the code: code 1 alone means the buff ran out, but code 1 with a skill
    // becomes taken_off.
    Case const cases[] = {
        { "ran out", { 1, 1 }, BuffEnd::of(BuffEndTag::Expired) },
        { "a removal code", { 1, 5 }, BuffEnd::removed(5) },
        { "a skill took it off", { 1, 1, 11'020'000 }, BuffEnd::taken_off(11'020'000) },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Tracker t;
        t.at(T, AbnormalApplied { buff(1) }).at(T + 500, AbnormalRemoved { TRACKED_BOSS, { c.removal } });
        ASSERT_EQ(t.tracker.segments().size(), 1u);
        EXPECT_EQ(t.piece(0).start, T);
        EXPECT_EQ(t.piece(0).ended_at, T + 500);
        EXPECT_EQ(t.piece(0).end, c.end);
        EXPECT_TRUE(t.piece(0).passive);
        EXPECT_TRUE(t.tracker.live().empty());
    }
}

TEST(BuffTracker, a_second_add_of_the_same_instance_ends_the_first_as_removed)
{
    Tracker t;
    // Entity and instance form the key, so the new buff cannot sit beside the old one; the first
    // is closed at T + 700, the moment the second starts.
    t.at(T, AbnormalApplied { buff(1) }).at(T + 700, AbnormalApplied { buff(1, TRACKED_BOSS, OTHER) });
    ASSERT_EQ(t.tracker.segments().size(), 1u);
    EXPECT_EQ(t.piece(0).end, BuffEnd::removed(0));
    EXPECT_EQ(t.piece(0).ended_at, T + 700);
    ASSERT_TRUE(t.live(TRACKED_BOSS, 1));
    EXPECT_EQ(t.live(TRACKED_BOSS, 1)->start, T + 700);
    EXPECT_EQ(t.live(TRACKED_BOSS, 1)->caster, OTHER);
}

TEST(BuffTracker, changes_recast_replace_or_refresh)
{
    Tracker t;
    AbnormalRecord first = buff(1);
    first.stacks = 2;
    t.at(T, AbnormalApplied { first });
    AbnormalRecord refreshed = buff(1);
    refreshed.category = 9;
    // Same buff id and same caster: the entry is updated in place and no piece is written.
    t.at(T + 100, AbnormalChanged { refreshed });
    EXPECT_TRUE(t.tracker.segments().empty());
    EXPECT_EQ(t.live(TRACKED_BOSS, 1)->stacks, 2u) << "a change without a count keeps the old one";
    EXPECT_EQ(t.live(TRACKED_BOSS, 1)->category, 9);

    // A new caster for the same buff id closes the old caster's piece as Recast and opens another
    // at T + 200. The change has no count, so the 2 stacks carry over.
    t.at(T + 200, AbnormalChanged { buff(1, TRACKED_BOSS, OTHER) });
    ASSERT_EQ(t.tracker.segments().size(), 1u);
    EXPECT_EQ(t.piece(0).end.tag, BuffEndTag::Recast);
    EXPECT_EQ(t.piece(0).caster, ME);
    EXPECT_EQ(t.live(TRACKED_BOSS, 1)->start, T + 200);
    EXPECT_EQ(t.live(TRACKED_BOSS, 1)->caster, OTHER);
    EXPECT_EQ(t.live(TRACKED_BOSS, 1)->stacks, 2u);

    // Another buff id under the same instance is a different buff: the old one ends as removed
    // with code 0, and its stack count is not inherited.
    t.at(T + 300, AbnormalChanged { buff(1, TRACKED_BOSS, OTHER, TRACKED_BUFF + 1) });
    ASSERT_EQ(t.tracker.segments().size(), 2u);
    EXPECT_EQ(t.piece(1).end, BuffEnd::removed(0));
    EXPECT_EQ(t.live(TRACKED_BOSS, 1)->abnormal, TRACKED_BUFF + 1);
    EXPECT_EQ(t.live(TRACKED_BOSS, 1)->start, T + 300);
    EXPECT_FALSE(t.live(TRACKED_BOSS, 1)->stacks);
}

TEST(BuffTracker, a_newer_stack_pushes_out_the_oldest)
{
    Tracker t;
    t.tracker.set_max_stacks({ { TRACKED_BUFF, 3 } });
    // Age goes by start, not by instance number: 5 came first and is the one pushed out below,
    // although 2 is the lowest number.
    t.at(T, AbnormalApplied { buff(5) }).at(T + 10, AbnormalApplied { buff(2) }).at(T + 20, AbnormalApplied { buff(9) });
    t.at(T + 30, AbnormalApplied { buff(4) });
    ASSERT_EQ(t.tracker.segments().size(), 1u);
    EXPECT_EQ(t.piece(0).instance, 5u);
    EXPECT_EQ(t.piece(0).end.tag, BuffEndTag::PushedOut);
    EXPECT_EQ(t.tracker.live().size(), 3u);

    // The game's removal in the same millisecond names the real reason.
    t.at(T + 30, AbnormalRemoved { TRACKED_BOSS, { { 5, 1 } } });
    // Buff 5 is no longer live by now, so the removal rewrites the end of its closed piece instead
    // of adding a second one.
    EXPECT_EQ(t.piece(0).end.tag, BuffEndTag::Expired);
    EXPECT_EQ(t.piece(0).ended_at, T + 30);

    // A millisecond later the push-out is settled.
    t.at(T + 40, AbnormalApplied { buff(6) });
    // Buffs 2, 9 and 4 were live, so adding 6 exceeds the limit of 3 again and the oldest of them
    // goes.
    EXPECT_EQ(t.piece(1).instance, 2u);
    t.at(T + 41, AbnormalRemoved { TRACKED_BOSS, { { 2, 5 } } });
    EXPECT_EQ(t.piece(1).end.tag, BuffEndTag::PushedOut);
}

TEST(BuffTracker, a_limit_of_zero_counts_as_one)
{
    Tracker t;
    // Taken literally, 0 would leave no room even for the buff just added; counted as 1, buff 2
    // stays and buff 1 is pushed out.
    t.tracker.set_max_stacks({ { TRACKED_BUFF, 0 } });
    t.at(T, AbnormalApplied { buff(1) }).at(T + 10, AbnormalApplied { buff(2) });
    ASSERT_EQ(t.tracker.segments().size(), 1u);
    EXPECT_EQ(t.piece(0).end.tag, BuffEndTag::PushedOut);
    EXPECT_TRUE(t.live(TRACKED_BOSS, 2));
    // Other entities and other buffs do not count.
    t.at(T + 20, AbnormalApplied { buff(3, OTHER) }).at(T + 30, AbnormalApplied { buff(4, TRACKED_BOSS, ME, TRACKED_BUFF + 1) });
    EXPECT_EQ(t.tracker.segments().size(), 1u);
}

TEST(BuffTracker, map_load_keeps_the_local_players_buffs)
{
    struct Case {
        char const* name;
        std::optional<AbnormalMessage> identity;
        std::size_t live_after;
    };
    // The self list names instance 2 again; otherwise the list itself would end the player's buff
    // as not listed before the map load came.
    Case const cases[] = {
        { "before any identity every buff ends", std::nullopt, 0 },
        { "own stats changed names the player", stat_change(ME, {}), 1 },
        { "the self identity names the player", AbnormalListed { ME, true, { { .entity = ME, .instance = 2, .abnormal = TRACKED_BUFF } } }, 1 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Tracker t;
        t.at(T, AbnormalApplied { buff(2, ME) }).at(T, AbnormalApplied { buff(1) });
        if (c.identity)
            t.at(T + 1, *c.identity);
        t.at(T + 2, AbnormalMapLoad {});
        EXPECT_EQ(t.tracker.live().size(), c.live_after);
        EXPECT_EQ(t.tracker.map_load_count(), 1u);
        // With no identity both buffs end, and the boss's piece is expected first even though its
        // buff was added second.
        EXPECT_EQ(t.piece(0).end.tag, BuffEndTag::MapLoad);
        EXPECT_EQ(t.piece(0).entity, TRACKED_BOSS);
    }
}

TEST(BuffTracker, a_death_notice_ends_buffs_for_deaths_of_kind_3_or_7)
{
    for (std::uint32_t kind : { 1u, 3u, 5u, 7u }) {
        SCOPED_TRACE(kind);
        Tracker t;
        // Instance 1 is live on both the boss and OTHER, so the notice has to pick buffs by entity
        // and not by instance number alone.
        t.at(T, AbnormalApplied { buff(1) }).at(T, AbnormalApplied { buff(2) }).at(T, AbnormalApplied { buff(1, OTHER) });
        t.at(T + 5, AbnormalDeath { TRACKED_BOSS, kind });
        bool const ends = kind == 3 || kind == 7;
        EXPECT_EQ(t.tracker.segments().size(), ends ? 2u : 0u);
        EXPECT_TRUE(t.live(OTHER, 1));
        if (ends)
            EXPECT_EQ(t.piece(0).end.tag, BuffEndTag::Gone);
    }
}

TEST(BuffTracker, the_sweep_ends_unseen_buffs_at_their_converted_expected_end)
{
    Tracker t;
    // The server started it 300 ms before it reached us: offset 300.
    t.at(T, AbnormalApplied { timed(1, T - 300, 10'000) });
    EXPECT_EQ(t.tracker.clock_offset(), 300);
    // The server's end is T + 9'700; adding the offset of 300 gives T + 10'000 in local time.
    std::int64_t const local_end = T - 300 + 10'000 + 300;
    t.at(local_end + 2'000);
    EXPECT_TRUE(t.tracker.segments().empty()) << "2 s of grace";
    t.at(local_end + 2'001);
    EXPECT_TRUE(t.tracker.segments().empty()) << "the sweep ran less than 1 s ago";
    // The sweep at local_end + 2'000 found the grace not yet exceeded. The next may run a full
    // second later, which is now.
    t.at(local_end + 3'000);
    ASSERT_EQ(t.tracker.segments().size(), 1u);
    EXPECT_EQ(t.piece(0).end.tag, BuffEndTag::Unseen);
    // The piece ends when the buff was expected to run out, not 3 s later when the sweep noticed
    // it.
    EXPECT_EQ(t.piece(0).ended_at, local_end);
}

TEST(BuffTracker, the_clock_offset_stays_within_a_second)
{
    struct Case {
        char const* name;
        std::int64_t began; // server time
        std::int64_t duration;
        std::int64_t offset;
    };
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    // The offset is the local time minus the server start, held between 0 and 1'000: a start at T
    // + 50 gives -50 and so 0, a start at T - 2'000 gives 2'000 and so 1'000. For starts near i64
    // min the plain subtraction would overflow. The sum of start and duration stays in range in
    // each case; for the longest duration it is 0.
    Case const cases[] = {
        { "server ahead", T + 50, 1'000, 0 },
        { "late by 2 s", T - 2'000, 1'000, 1'000 },
        { "end at i64 max", MAX - 5, 5, 0 },
        { "end at i64 min", MIN, 0, 1'000 },
        { "the longest duration", MIN + 1, MAX, 1'000 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Tracker t;
        AbnormalRecord record = buff(1);
        record.duration = c.duration;
        record.end = c.began + c.duration;
        t.at(T, AbnormalApplied { record });
        EXPECT_EQ(t.tracker.clock_offset(), c.offset);
        // Jumps to the largest time and back to the smallest, which runs the expiry arithmetic at
        // both limits and with time going backwards. Only the invariants are checked here.
        t.at(MAX).at(MIN);
    }
}

TEST(BuffTracker, a_spawn_list_ends_what_it_no_longer_names)
{
    Tracker t;
    t.at(T, AbnormalApplied { timed(1, T, 5'000) }).at(T, AbnormalApplied { buff(2) }).at(T, AbnormalApplied { buff(3) });
    // At T + 6,000 buff 1 has run out unseen; 2 is no longer listed; 3 is
    // listed under another id; 4 is new and began before we saw it.
    AbnormalRecord const three { .entity = TRACKED_BOSS, .instance = 3, .abnormal = TRACKED_BUFF + 1 };
    AbnormalRecord const four { .duration = 60'000, .end = T + 50'000, .entity = TRACKED_BOSS, .instance = 4, .abnormal = TRACKED_BUFF, .caster = ME };
    t.at(T + 6'000, AbnormalListed { TRACKED_BOSS, false, { three, four } });
    ASSERT_EQ(t.tracker.segments().size(), 3u);
    // The sweep leaves buff 1 alone, as only 1 s of its 2 s of grace has passed. The list ends it,
    // at its expected end, while buff 2 has no expected end and takes the time of the list.
    EXPECT_EQ(t.piece(0).end.tag, BuffEndTag::Unseen);
    EXPECT_EQ(t.piece(0).ended_at, T + 5'000);
    EXPECT_EQ(t.piece(1).end.tag, BuffEndTag::NotListed);
    EXPECT_EQ(t.piece(1).ended_at, T + 6'000);
    EXPECT_EQ(t.piece(2).end, BuffEnd::removed(0));
    EXPECT_EQ(t.live(TRACKED_BOSS, 3)->abnormal, TRACKED_BUFF + 1);
    // The end at T + 50'000 less the duration of 60'000 gives T - 10'000. The offset is 0, because
    // buff 1 arrived at the very time it began.
    EXPECT_EQ(t.live(TRACKED_BOSS, 4)->start, T - 10'000);
    EXPECT_FALSE(t.live(TRACKED_BOSS, 4)->passive);
}

TEST(BuffTracker, own_stats_are_logged_and_bounded)
{
    Tracker t;
    t.at(T, stat_change(ME, {}));
    EXPECT_EQ(t.tracker.own_entity(), ME);
    EXPECT_EQ(t.tracker.stat_message_count(), 0u) << "zero stats set the entity only";
    t.at(T + 1, stat_change(ME, { { 1, 10 } }));
    AbnormalStats sheet = stat_sheet({ { 1, 20 }, { 2, 30 } });
    sheet.message = { 0x0A, 0x49, 0x36 };
    t.at(T + 2, sheet);
    // The sheet drops the earlier change from the raw log only; the message count and the
    // snapshots below still hold both.
    ASSERT_EQ(t.tracker.raw_stat_messages().size(), 1u) << "the whole sheet starts the log afresh";
    EXPECT_EQ(t.tracker.stat_message_count(), 2u);
    ASSERT_EQ(t.tracker.stat_snapshots().size(), 2u);
    EXPECT_TRUE(t.tracker.stat_snapshots()[1].whole);
    EXPECT_EQ(t.tracker.stat_snapshots()[0].entity, ME);

    for (std::uint32_t i = 0; i < BuffTracker::RAW_STAT_LIMIT + 5; ++i) {
        t.tracker.pass(T + 10 + i);
        t.tracker.apply(stat_change(ME, { { 3, i } }));
    }
    auto const& raw = t.tracker.raw_stat_messages();
    ASSERT_EQ(raw.size(), BuffTracker::RAW_STAT_LIMIT);
    EXPECT_EQ(raw.front().time, T + 2) << "the sheet stays first";
    EXPECT_EQ(raw.front().bytes, sheet.message) << "the log keeps the message as it came";
    // The sheet and the changes make RAW_STAT_LIMIT + 6 messages, so the six oldest changes, i
    // from 0 to 5, are gone and i = 6 follows the sheet.
    EXPECT_EQ(raw[1].time, T + 10 + 6);
    EXPECT_EQ(raw.back().time, T + 10 + BuffTracker::RAW_STAT_LIMIT + 4);
}

TEST(BuffTracker, prune_drops_old_pieces_and_folds_old_snapshots)
{
    Tracker t;
    t.tracker.set_max_stacks({ { TRACKED_BUFF, 1 } });
    t.at(T, stat_sheet({ { 1, 20 }, { 2, 30 } }));
    t.at(T, AbnormalApplied { buff(1, OTHER) }).at(T + 100, AbnormalRemoved { OTHER, { { 1, 1 } } });
    t.at(T + 200, stat_change(ME, { { 2, 31 } }));
    t.at(T + 300, AbnormalApplied { buff(2) }).at(T + 400, AbnormalApplied { buff(3) });
    ASSERT_EQ(t.tracker.pushed_out_now().size(), 1u);
    EXPECT_EQ(t.tracker.pushed_out_now()[0].index, 1u);

    // The piece that ended at T + 100 goes, which moves the pushed-out piece from index 1 to 0.
    // Its record must follow, or a removal in that millisecond would rewrite the wrong piece.
    t.tracker.prune(T + 150);
    expect_invariants(t.tracker);
    ASSERT_EQ(t.tracker.segments().size(), 1u);
    EXPECT_EQ(t.piece(0).instance, 2u);
    ASSERT_EQ(t.tracker.pushed_out_now().size(), 1u);
    EXPECT_EQ(t.tracker.pushed_out_now()[0].index, 0u);
    EXPECT_EQ(t.tracker.stat_snapshots().size(), 1u);
    // The sheet from T is now the baseline, so the stats can still be rebuilt by applying the
    // remaining snapshot from T + 200 to it.
    EXPECT_EQ(t.tracker.stat_baseline(), (StatBaseline { std::nullopt, { { 1, 20 }, { 2, 30 } }, true }));
    EXPECT_EQ(t.tracker.live().size(), 1u);
    // Pruning leaves the raw log alone, so the sheet and the change are both still there.
    EXPECT_EQ(t.tracker.raw_stat_messages().size(), 2u);

    // A push-out whose piece is pruned goes with it.
    t.tracker.prune(T + 1'000);
    expect_invariants(t.tracker);
    EXPECT_TRUE(t.tracker.pushed_out_now().empty());
    // The change at T + 200 is folded in as well: it brings the entity and turns stat 2 from 30
    // into 31.
    EXPECT_EQ(t.tracker.stat_baseline(), (StatBaseline { ME, { { 1, 20 }, { 2, 31 } }, true }));
}

TEST(BuffTracker, window_takes_what_overlaps_in_start_order)
{
    Tracker t;
    t.at(T, AbnormalApplied { buff(1) }).at(T + 100, AbnormalRemoved { TRACKED_BOSS, { { 1, 1 } } });
    // Read as signed 32-bit, 0x8000'0000 is the lowest id there is, so it sorts before 300;
    // unsigned it would come after.
    t.at(T + 50, AbnormalApplied { buff(2, 0x8000'0000u) }).at(T + 50, AbnormalApplied { buff(7) });
    t.at(T + 2'000, AbnormalApplied { buff(3) });
    auto ids = [&](std::int64_t from, std::int64_t to) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
        for (BuffEntry const& entry : t.tracker.window(from, to))
            keys.emplace_back(entry.entity, entry.instance);
        return keys;
    };
    using Keys = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(ids(T, T + 1'000), (Keys { { TRACKED_BOSS, 1 }, { 0x8000'0000u, 2 }, { TRACKED_BOSS, 7 } })) << "negative entity first at equal start";
    // Both bounds are inclusive: buff 1 ended exactly at T + 100 and buff 3 starts exactly at T +
    // 2'000. Moving each bound inwards by 1 ms, as below, loses both.
    EXPECT_EQ(ids(T + 100, T + 2'000), (Keys { { TRACKED_BOSS, 1 }, { 0x8000'0000u, 2 }, { TRACKED_BOSS, 7 }, { TRACKED_BOSS, 3 } })) << "an end at from counts";
    EXPECT_EQ(ids(T + 101, T + 1'999), (Keys { { 0x8000'0000u, 2 }, { TRACKED_BOSS, 7 } }));
}

TEST(BuffTracker, a_full_live_table_keeps_only_the_local_players_buffs)
{
    Tracker t;
    t.at(T, stat_change(ME, {}));
    t.at(T, AbnormalApplied { buff(1, ME) });
    // Counting from 1 leaves room for the player's own buff, so the total is exactly LIVE_LIMIT
    // and nothing has been cleared yet.
    for (std::uint32_t i = 1; i < BuffTracker::LIVE_LIMIT; ++i) {
        t.tracker.pass(T);
        t.tracker.apply(AbnormalApplied { buff(i) });
    }
    EXPECT_EQ(t.tracker.live().size(), BuffTracker::LIVE_LIMIT);
    // One more add to the full table first clears the buffs that are not on the player's own
    // entity, then goes in, which leaves two. The stat change at the start is what told the
    // tracker who the player is.
    t.at(T + 1, AbnormalApplied { buff(1, OTHER) });
    EXPECT_EQ(t.tracker.live().size(), 2u);
    EXPECT_TRUE(t.live(ME, 1));
    EXPECT_TRUE(t.live(OTHER, 1));
}

TEST(StatHistory, apply_change_folds_sheets_and_changes)
{
    struct Case {
        char const* name;
        StatBaseline before;
        StatSnapshot snapshot;
        StatBaseline after;
    };
    // A sheet also clears the entity, and the baseline counts as whole from then on. A change
    // keeps that flag for the same or a first entity, but another entity loses it, since stats
    // from one change alone are not a full set. In the second case stat 1 becomes 6 and then 8, as
    // pairs apply in order.
    Case const cases[] = {
        { "a sheet replaces everything", { ME, { { 1, 5 }, { 9, 9 } }, false }, { { { 1, 6 }, { 2, 7 } }, false, 0, T, true },
            { std::nullopt, { { 1, 6 }, { 2, 7 } }, true } },
        { "a change of the same entity sets its pairs, later ones winning", { ME, { { 1, 5 } }, true },
            { { { 1, 6 }, { 1, 8 }, { 3, 1 } }, true, ME, T, false }, { ME, { { 1, 8 }, { 3, 1 } }, true } },
        { "a first entity is taken over the sheet", { std::nullopt, { { 1, 5 } }, true }, { { { 2, 6 } }, true, ME, T, false },
            { ME, { { 1, 5 }, { 2, 6 } }, true } },
        { "another entity empties the baseline", { ME, { { 1, 5 } }, true }, { { { 2, 6 } }, true, OTHER, T, false },
            { OTHER, { { 2, 6 } }, false } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        StatBaseline baseline = c.before;
        StatHistory::apply_change(baseline, c.snapshot);
        EXPECT_EQ(baseline, c.after);
    }
}

}
}
