/*
 * Checks how recorded buff applications become the lanes shown for a fight: who gets a lane, how a
 * stack history is cut into pieces, how lanes are sorted and what goes when there are too many.
 * Most tests build BuffSpan records with the helpers below, pass them to tracks_from_spans through
 * lanes() and compare whole BuffTrack values. Records carry absolute times, while lanes count from
 * the window's start. The last tests take the longer way, through the calculator and its JSON
 * reply, and from tracker messages in a DataStorage.
 */
#include "combat/views/fight_buffs.h"

#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/views/dps_calculator.h"
#include "support/buff_messages.h"
#include "support/meter_fixture.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ky::fight_buffs {
namespace {

using combat::BuffSpan;
using combat::BuffTrack;

constexpr EntityId TARGET = 7100;
constexpr EntityId ACTOR = 1001;
constexpr EntityId OTHER_ACTOR = 1002;
constexpr EntityId ACTOR_SUMMON = 5001; // owned by ACTOR
constexpr EntityId TARGET_SUMMON = 5002; // owned by TARGET
constexpr std::int32_t FIGHT_BUFF = 101;
// The window runs from 100,000 to 110,000, so SPAN is 10,000 ms. Because it does not start at 0,
// an absolute time left in a lane by mistake would show: FIGHT_S + 1'000 must come out as 1000.
constexpr std::int64_t FIGHT_S = 100'000;
constexpr std::int64_t E = 110'000;
constexpr std::int64_t SPAN = E - FIGHT_S;

// End reasons of the tracker, as the lanes map them.
constexpr std::uint8_t EXPIRED = 0;
// These are not the numbers written in a lane. There, reasons 0, 1 and 2 appear as 1, 2 and 3, a
// removal with detail 5 as 11, and a buff still on at the window's end as 10. A 0 marks a piece
// that runs straight into the next one.
constexpr std::uint8_t TAKEN_OFF = 1;
constexpr std::uint8_t REMOVED = 2;

// One application on `holder` from `caster`, on from `from` with one stack,
// ended at `to` for `reason` when `to` is given.
BuffSpan application(EntityId holder, std::int64_t from, std::optional<std::int64_t> to, std::uint8_t reason = EXPIRED,
    EntityId caster = ACTOR, std::uint32_t id = FIGHT_BUFF)
{
    BuffSpan span;
    span.holder = static_cast<std::int32_t>(holder);
    span.id = id;
    span.caster = static_cast<std::int32_t>(caster);
    span.start = from;
    span.ended = to.has_value();
    // Without `to` the end time is 0, which lies before the start. It has no meaning then, and
    // only `ended` tells an open application from a finished one.
    span.end_time = to.value_or(0);
    span.end_reason = reason;
    // The history holds the start alone and no closing entry of 0 stacks, so the piece has to take
    // its end from end_time or from the window.
    span.stack_history = { { from, 1 } };
    return span;
}

// Swaps the history only. The start and end given to application() stay, so a case has to keep the
// two in step itself.
BuffSpan with_stacks(BuffSpan span, std::vector<std::pair<std::int64_t, std::int32_t>> history)
{
    span.stack_history = std::move(history);
    return span;
}

// Sets the mark only. Whether the lane becomes a passive one also depends on the application
// covering the whole window.
BuffSpan passive(BuffSpan span)
{
    span.passive = true;
    return span;
}

BuffSpan with_skills(BuffSpan span, std::vector<std::uint32_t> skills)
{
    span.skill_codes = std::move(skills);
    return span;
}

// The detail changes the end code only for reason 2, where 5 turns Removed into Replaced.
BuffSpan with_detail(BuffSpan span, std::uint8_t detail)
{
    span.end_detail = detail;
    return span;
}

// The defaults match those of application(), so a case names only what differs. `up` is the time
// on inside the window and is written out by the test, not worked out from `segs`, which may start
// before the window.
BuffTrack lane(std::int32_t on, std::string segs, std::int64_t up, std::uint32_t id = FIGHT_BUFF, std::int32_t by = ACTOR)
{
    return { .on = on, .id = id, .by = by, .segs = std::move(segs), .up = up };
}

// `on` must be the owner's id, not the summon's: a summon's buffs are listed under its owner and
// told apart by this flag alone.
BuffTrack summon_lane(BuffTrack track)
{
    track.summon = true;
    return track;
}

combat::OwnerMap owners()
{
    combat::OwnerMap map;
    map[ACTOR_SUMMON] = ACTOR;
    map[TARGET_SUMMON] = TARGET;
    return map;
}

// The target is not in the default actor set and needs no place there, since its own buffs get
// lanes regardless.
std::vector<BuffTrack> lanes(std::vector<BuffSpan> const& spans, HashSet<EntityId> actors = { ACTOR, OTHER_ACTOR })
{
    return tracks_from_spans(TARGET, FIGHT_S, E, actors, spans, owners());
}

TEST(FightBuffs, end_codes_follow_the_end_reason)
{
    struct Case {
        std::uint8_t reason;
        std::uint8_t detail;
        EndCode expected;
    };
    // Detail 5 matters next to reason 2 but not next to 3 or 255. Reasons above 9 are unknown and
    // map to Unseen, the same code as reason 8.
    Case const cases[] = {
        { 0, 0, EndCode::Expired },
        { 1, 0, EndCode::TakenOff },
        { 2, 0, EndCode::Removed },
        { 2, 4, EndCode::Removed },
        { 2, 5, EndCode::Replaced },
        { 3, 5, EndCode::Recast },
        { 4, 0, EndCode::Gone },
        { 5, 0, EndCode::MapLoad },
        { 6, 0, EndCode::NotListed },
        { 7, 0, EndCode::PushedOut },
        { 8, 0, EndCode::Unseen },
        { 9, 0, EndCode::StillOn },
        { 10, 0, EndCode::Unseen },
        { 255, 5, EndCode::Unseen },
    };
    for (auto const& c : cases) {
        // The casts are needed because a std::uint8_t would be streamed as a character, not as a
        // number.
        SCOPED_TRACE(testing::Message() << "reason " << int(c.reason) << " detail " << int(c.detail));
        EXPECT_EQ(end_code(c.reason, c.detail), c.expected);
    }
}

TEST(FightBuffs, segments_are_four_numbers_each)
{
    EXPECT_EQ(format_segments({}), std::vector<std::string> {});
    // A piece is written as start, end, stacks and end code. The start may be negative, and the
    // stack count is unsigned: 4,294,967,295 must not turn into -1.
    std::vector<Segment> segments { { -3'000, 10'000, 2, EndCode::StillOn }, { 1'000, 4'000, 4'294'967'295u, EndCode::Replaced } };
    EXPECT_EQ(format_segments(segments), (std::vector<std::string> { "-3000,10000,2,10", "1000,4000,4294967295,11" }));
}

struct LaneCase {
    char const* name;
    std::vector<BuffSpan> spans;
    std::vector<BuffTrack> expected;
};

// Compares complete lists, so the order of the lanes and fields a case leaves at their defaults,
// such as `skill`, are checked as well. Each case uses the default actors and window.
void check(std::vector<LaneCase> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lanes(c.spans), c.expected);
    }
}

TEST(FightBuffs, lanes_belong_to_the_target_or_to_an_actor_of_the_set)
{
    // Summons are treated differently by side: an actor's summon gets a lane under its owner, the
    // target's summon gets none. The caster is part of what makes a lane, so the same buff from
    // two casters is not merged.
    check({
        { "a buff on the target itself", { application(TARGET, FIGHT_S + 1'000, FIGHT_S + 2'000) }, { lane(TARGET, "1000,2000,1,1", 1'000) } },
        { "a buff on the target's summon", { application(TARGET_SUMMON, FIGHT_S + 1'000, FIGHT_S + 2'000) }, {} },
        { "an actor's own buff and its summon's are two lanes",
            { application(ACTOR_SUMMON, FIGHT_S + 1'000, FIGHT_S + 2'000), application(ACTOR, FIGHT_S + 3'000, FIGHT_S + 3'500) },
            { lane(ACTOR, "3000,3500,1,1", 500), summon_lane(lane(ACTOR, "1000,2000,1,1", 1'000)) } },
        { "an entity outside the set", { application(2'002, FIGHT_S + 1'000, FIGHT_S + 2'000) }, {} },
        { "one lane per caster", { application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000, EXPIRED, ACTOR), application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000, EXPIRED, OTHER_ACTOR) },
            { lane(ACTOR, "1000,2000,1,1", 1'000, FIGHT_BUFF, ACTOR), lane(ACTOR, "1000,2000,1,1", 1'000, FIGHT_BUFF, OTHER_ACTOR) } },
    });
}

TEST(FightBuffs, without_actors_only_the_targets_own_buffs_remain)
{
    std::vector<BuffSpan> spans { application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000), application(TARGET, FIGHT_S + 1'000, FIGHT_S + 2'000) };
    EXPECT_EQ(lanes(spans, {}), (std::vector<BuffTrack> { lane(TARGET, "1000,2000,1,1", 1'000) }));
    // Ids that are not above 0 as signed numbers are no actors: entity 0 and its summons get no lane.
    combat::OwnerMap map { { 6'000, 0 } };
    // 0x8000'0001 becomes -2,147,483,647 as a signed 32-bit number. 6,000 is positive itself, but
    // its owner is 0, and a summon needs an owner that counts as an actor.
    std::vector<BuffSpan> nobody { application(0, FIGHT_S + 1'000, FIGHT_S + 2'000), application(6'000, FIGHT_S + 1'000, FIGHT_S + 2'000),
        application(0x8000'0001u, FIGHT_S + 1'000, FIGHT_S + 2'000) };
    EXPECT_EQ(tracks_from_spans(TARGET, FIGHT_S, E, { 0, 0x8000'0001u }, nobody, map), std::vector<BuffTrack> {});
}

TEST(FightBuffs, pieces_are_cut_to_the_window)
{
    // Only the end of a piece is cut. A start before the window stays negative in the text, while
    // the time on counts from the window's start: -3000 to 10000 gives 10,000, not 13,000. An end
    // exactly at the window's end keeps its own code, and one millisecond later it becomes 10,
    // still on.
    check({
        { "ended exactly at the window's start", { application(ACTOR, FIGHT_S - 1'000, FIGHT_S) }, {} },
        { "started exactly at the window's end", { application(ACTOR, E, std::nullopt) }, {} },
        { "on from before the window to after it",
            { with_stacks(application(ACTOR, FIGHT_S - 3'000, std::nullopt), { { FIGHT_S - 3'000, 2 } }) }, { lane(ACTOR, "-3000,10000,2,10", SPAN) } },
        { "a natural end exactly at the window's end keeps its own end", { application(ACTOR, FIGHT_S + 9'000, E, TAKEN_OFF) },
            { lane(ACTOR, "9000,10000,1,2", 1'000) } },
        { "an end after the window's end is still on", { application(ACTOR, FIGHT_S + 9'000, E + 1, TAKEN_OFF) }, { lane(ACTOR, "9000,10000,1,10", 1'000) } },
        { "a stack entry before the window that ends inside it",
            { with_stacks(application(ACTOR, FIGHT_S - 2'000, FIGHT_S + 2'000), { { FIGHT_S - 2'000, 1 }, { FIGHT_S + 1'000, 2 } }) },
            { lane(ACTOR, "-2000,1000,1,0;1000,2000,2,1", 2'000) } },
    });
}

TEST(FightBuffs, stack_history_becomes_pieces_with_their_ends)
{
    // The closing entry of 0 stacks falls on the end time and adds no piece of its own. The change
    // from 1 to 3 stacks at 4,000 splits the lane, giving 3,000 + 2,000 = 5,000 ms on.
    BuffSpan stacked = with_stacks(application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 6'000), { { FIGHT_S + 1'000, 1 }, { FIGHT_S + 4'000, 3 }, { FIGHT_S + 6'000, 0 } });
    check({
        { "stacks changed, then expired", { stacked }, { lane(ACTOR, "1000,4000,1,0;4000,6000,3,1", 5'000) } },
        { "a gap of no stacks",
            { with_stacks(application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 8'000), { { FIGHT_S + 1'000, 2 }, { FIGHT_S + 2'000, 0 }, { FIGHT_S + 5'000, 1 } }) },
            { lane(ACTOR, "1000,2000,2,1;5000,8000,1,1", 4'000) } },
        { "removed", { application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000, REMOVED) }, { lane(ACTOR, "1000,2000,1,3", 1'000) } },
        { "replaced by a new level", { with_detail(application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000, REMOVED), 5) }, { lane(ACTOR, "1000,2000,1,11", 1'000) } },
        { "an empty history adds no piece", { with_stacks(application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000), {}) }, {} },
    });
}

TEST(FightBuffs, a_passive_covers_the_whole_window)
{
    // Began before the window and never ended, which is what lets the passive mark count. Such a
    // lane has no pieces and is on for the full 10,000 ms. If the application starts or ends
    // inside the window, the mark is ignored and it is drawn in pieces like an ordinary buff.
    BuffSpan whole = passive(application(ACTOR, FIGHT_S - 5'000, std::nullopt));
    BuffTrack passive_lane { .on = ACTOR, .id = FIGHT_BUFF, .by = ACTOR, .passive = true, .up = SPAN };
    check({
        { "on through the window", { whole }, { passive_lane } },
        { "other records of the lane lose their pieces", { application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000), whole }, { passive_lane } },
        { "a passive mark on a buff that began inside the window", { passive(application(ACTOR, FIGHT_S + 1'000, std::nullopt)) },
            { lane(ACTOR, "1000,10000,1,10", 9'000) } },
        { "a passive mark on a buff that ended inside the window", { passive(application(ACTOR, FIGHT_S - 1'000, FIGHT_S + 1'000)) },
            { lane(ACTOR, "-1000,1000,1,1", 1'000) } },
    });
}

TEST(FightBuffs, overlapping_records_count_at_most_the_window)
{
    std::vector<BuffSpan> spans { application(ACTOR, FIGHT_S - 1'000, std::nullopt), application(ACTOR, FIGHT_S + 2'000, std::nullopt) };
    // The pieces last 10,000 and 8,000 ms inside the window. Both are still listed, but their sum
    // of 18,000 is capped at the window's 10,000.
    EXPECT_EQ(lanes(spans), (std::vector<BuffTrack> { lane(ACTOR, "-1000,10000,1,10;2000,10000,1,10", SPAN) }));
}

TEST(FightBuffs, the_first_record_with_a_skill_names_the_lanes_skill)
{
    std::vector<BuffSpan> spans { application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000), with_skills(application(ACTOR, FIGHT_S + 3'000, FIGHT_S + 4'000), { 77, 88 }),
        with_skills(application(ACTOR, FIGHT_S + 5'000, FIGHT_S + 6'000), { 99 }) };
    std::vector<BuffTrack> result = lanes(spans);
    ASSERT_EQ(result.size(), 1u);
    // The record without skills is passed over, and the first code of the next one is taken. 88
    // and 99 play no part, though the pieces of all three records share the lane.
    EXPECT_EQ(result[0].skill, 77u);
    EXPECT_EQ(result[0].segs, "1000,2000,1,1;3000,4000,1,1;5000,6000,1,1");
}

TEST(FightBuffs, lanes_are_shown_by_holder_summon_passive_first_piece_buff_and_caster)
{
    std::vector<BuffSpan> spans {
        passive(application(TARGET, FIGHT_S - 1, std::nullopt, EXPIRED, ACTOR, 1)),
        application(TARGET, FIGHT_S + 5'000, FIGHT_S + 6'000, EXPIRED, ACTOR, 2),
        application(TARGET, FIGHT_S + 1'000, FIGHT_S + 2'000, EXPIRED, ACTOR, 9),
        application(ACTOR_SUMMON, FIGHT_S + 1'000, FIGHT_S + 2'000, EXPIRED, ACTOR, 3),
        application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000, EXPIRED, OTHER_ACTOR, 4),
        application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000, EXPIRED, ACTOR, 4),
        application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000, EXPIRED, ACTOR, 5),
        application(ACTOR, FIGHT_S - 500, FIGHT_S + 2'000, EXPIRED, ACTOR, 6),
    };
    std::vector<std::tuple<std::int32_t, bool, std::uint32_t, std::int32_t>> order;
    for (BuffTrack const& track : lanes(spans))
        order.emplace_back(track.on, track.summon, track.id, track.by);
    using Key = std::tuple<std::int32_t, bool, std::uint32_t, std::int32_t>;
    // Holder 1001 sorts before 7100. Within ACTOR, buff 6 leads because it began at -500; the rest
    // tie at 1,000, so buff id and then caster decide, and the summon's lane follows. For TARGET,
    // buff 9 at 1,000 precedes buff 2 at 5,000, and the passive comes last in spite of its earlier
    // start and lower id.
    EXPECT_EQ(order,
        (std::vector<Key> { { ACTOR, false, 6, ACTOR }, { ACTOR, false, 4, ACTOR }, { ACTOR, false, 4, OTHER_ACTOR }, { ACTOR, false, 5, ACTOR },
            { ACTOR, true, 3, ACTOR }, { TARGET, false, 9, ACTOR }, { TARGET, false, 2, ACTOR }, { TARGET, false, 1, ACTOR } }));
}

TEST(FightBuffs, past_four_hundred_lanes_passives_and_the_shortest_go)
{
    struct Case {
        char const* name;
        std::vector<BuffSpan> spans;
        std::uint32_t left_out;
    };
    // Buff ids 1 to 400 on for 1,000 ms each, then one more lane.
    auto busy = [] {
        std::vector<BuffSpan> spans;
        for (std::uint32_t id = 1; id <= 400; ++id)
            spans.push_back(application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000, EXPIRED, ACTOR, id));
        return spans;
    };
    std::vector<Case> cases;
    // A passive goes before even the shortest ordinary lane, although it was on for the whole
    // 10,000 ms against 1,000.
    cases.push_back({ "a passive", busy(), 1'000 });
    cases.back().spans.push_back(passive(application(ACTOR, FIGHT_S - 1, std::nullopt, EXPIRED, ACTOR, 1'000)));
    cases.push_back({ "the shortest", busy(), 1'000 });
    cases.back().spans.push_back(application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 1'999, EXPIRED, ACTOR, 1'000));
    cases.push_back({ "of equal time on, the last in key order", busy(), 401 });
    cases.back().spans.push_back(application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 2'000, EXPIRED, ACTOR, 401));
    // The extra lane is on for 8,000 ms and stays. The other 400 tie at 1,000 ms, so the last of
    // them in key order, buff 400, has to go.
    cases.push_back({ "a longer lane stays, the last shortest goes", busy(), 400 });
    cases.back().spans.push_back(application(ACTOR, FIGHT_S + 1'000, FIGHT_S + 9'000, EXPIRED, ACTOR, 1'000));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BuffTrack> result = lanes(c.spans);
        // Each case starts with 401 lanes. A result of exactly 400 without `left_out` means that
        // this lane, and no other, was dropped.
        ASSERT_EQ(result.size(), MAX_LANES);
        for (BuffTrack const& track : result)
            EXPECT_NE(track.id, c.left_out);
    }
}

TEST(FightBuffs, a_lane_keeps_its_first_four_hundred_pieces)
{
    std::vector<BuffSpan> spans;
    // Given latest first: the pieces are put in start order before the cut.
    for (std::int64_t i = 401; i >= 1; --i)
        spans.push_back(application(ACTOR, FIGHT_S + i * 10, FIGHT_S + i * 10 + 5));
    std::vector<BuffTrack> result = lanes(spans);
    ASSERT_EQ(result.size(), 1u);
    std::vector<std::string> pieces;
    std::string_view rest = result[0].segs;
    // Cuts the text at each semicolon. The last piece has none after it and is added after the
    // loop. `rest` only points into the text of result[0], so `result` must stay alive and
    // unchanged here.
    for (std::size_t at; (at = rest.find(';')) != std::string_view::npos; rest.remove_prefix(at + 1))
        pieces.emplace_back(rest.substr(0, at));
    pieces.emplace_back(rest);
    ASSERT_EQ(pieces.size(), MAX_SEGMENTS);
    EXPECT_EQ(pieces.front(), "10,15,1,1");
    EXPECT_EQ(pieces.back(), "4000,4005,1,1");
    // Time on counts every piece, the cut ones too.
    EXPECT_EQ(result[0].up, 401 * 5);
}

TEST(FightBuffs, an_empty_or_reversed_window_has_no_lanes)
{
    // The buff is on before and after these windows, so the empty result comes from the window
    // itself and not from a lack of records.
    std::vector<BuffSpan> spans { application(TARGET, FIGHT_S - 1'000, std::nullopt) };
    EXPECT_EQ(tracks_from_spans(TARGET, FIGHT_S, FIGHT_S, {}, spans, owners()), std::vector<BuffTrack> {});
    EXPECT_EQ(tracks_from_spans(TARGET, FIGHT_S, FIGHT_S - 1, {}, spans, owners()), std::vector<BuffTrack> {});
}

TEST(FightBuffs, times_at_the_ends_of_the_range_saturate)
{
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    // The window covers the whole 64-bit range, so its length does not fit and is held at MAX. The
    // first record gives one piece with code 0, because another entry follows it, and the entry of
    // -4 stacks adds nothing. The second record ends before it starts and gets no lane, which
    // leaves two of three.
    std::vector<BuffSpan> spans {
        with_stacks(application(TARGET, MIN, std::nullopt), { { MIN, 1 }, { MAX, -4 } }),
        with_stacks(application(TARGET, MAX - 1, MIN, EXPIRED, ACTOR, 2), { { MAX - 1, 3 }, { MIN, 1 } }),
        passive(application(TARGET, MIN, std::nullopt, EXPIRED, ACTOR, 3)),
    };
    std::vector<BuffTrack> result = tracks_from_spans(TARGET, MIN, MAX, {}, spans, owners());
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].segs, "0,9223372036854775807,1,0");
    EXPECT_EQ(result[0].up, MAX);
    EXPECT_TRUE(result[1].passive);
    EXPECT_EQ(result[1].up, MAX);
}

TEST(FightBuffs, the_stagger_span_widens_to_the_other_fights)
{
    EXPECT_EQ(widened_span(1'000, 5'000, {}), (std::pair<std::int64_t, std::int64_t> { 1'000, 5'000 }));
    EXPECT_EQ(widened_span(1'000, 5'000, { { 2'000, 3'000 } }), (std::pair<std::int64_t, std::int64_t> { 1'000, 5'000 }));
    // Start and end are widened independently: 400 comes from the first fight and 9,000 from the
    // second. A fight that lies inside the span changes nothing.
    EXPECT_EQ(widened_span(1'000, 5'000, { { 400, 3'000 }, { 2'000, 9'000 } }), (std::pair<std::int64_t, std::int64_t> { 400, 9'000 }));
}

// Gives the view tests one fight on TARGET, with hits at 1,000 and 3,500, and an earlier hit on
// another target at 500. That earlier hit is there to show up if another fight ever moved the
// start of the lanes.
class FightBuffsView : public testing::Test {
protected:
    void SetUp() override
    {
        world.hit({ .attacker = ACTOR, .target = TARGET, .skill = 12'340'000, .amount = 600, .at = 1'000 });
        world.hit({ .attacker = OTHER_ACTOR, .target = TARGET, .skill = 12'340'000, .amount = 400, .at = 3'500 });
        world.hit({ .attacker = ACTOR, .target = 7'200, .skill = 12'340'000, .amount = 10, .at = 500 });
    }

    test::MeterWorld world;
};

TEST_F(FightBuffsView, answers_for_a_target_with_a_record_and_none_without)
{
    auto calculator = world.calculator();
    EXPECT_EQ(calculator.fight_buffs(9'999, {}), std::nullopt);
    // The list of other fights mixes a known target, an unknown one and TARGET itself. The unknown
    // id must not turn the answer into none.
    std::optional<combat::FightBuffs> reply = calculator.fight_buffs(TARGET, { 7'200, 9'999, TARGET });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->target_id, static_cast<std::int32_t>(TARGET));
    // The lanes count from the target's own first hit, whatever the other fights.
    EXPECT_EQ(reply->start_time_ms, 1'000);
    // 3,500 - 1,000 = 2,500. Counting from the other fight's hit at 500 would give 3,000.
    EXPECT_EQ(reply->duration_ms, 2'500);
    // A target without a record is answered with the JSON text null, the counterpart of
    // std::nullopt above.
    EXPECT_EQ(combat::fight_buffs_reply(world.handles(), 9'999, {}), "null");
    EXPECT_EQ(combat::fight_buffs_reply(world.handles(), TARGET, {}), ky::json::to_text(*reply));
}

}
}

namespace ky::fight_buffs {
namespace {

// The stack-history example from the tracker's records to the lane: three instances of one
// buff on the boss (one, then three, all run out together) become two pieces.
TEST(FightBuffsFromTheTracker, three_instances_on_the_boss_become_two_pieces)
{
    constexpr std::int64_t AT = 1'750'000'000'000;
    constexpr EntityId BOSS = 300;
    combat::DataStorage store;
    auto at = [&](std::int64_t now, combat::AbnormalMessage const& record) { test::buffs_at(store, now, record); };
    // The record is reused with only its instance number changed. Buff, caster and holder stay the
    // same, so the three instances count as stacks in one lane.
    combat::AbnormalRecord on_boss { .entity = BOSS, .instance = 1, .abnormal = 500'100, .caster = ACTOR };
    at(AT + 1'000, combat::AbnormalApplied { on_boss });
    on_boss.instance = 2;
    at(AT + 4'000, combat::AbnormalApplied { on_boss });
    on_boss.instance = 3;
    at(AT + 4'000, combat::AbnormalApplied { on_boss });
    // All three instances go in one message, so the count falls from 3 to 0 at once, with no
    // pieces for 2 or 1 in between.
    at(AT + 6'000, combat::AbnormalRemoved { BOSS, { { 1, 1 }, { 2, 1 }, { 3, 1 } } });

    // The actor set is empty, yet the boss gets its lane because it is the target asked about.
    std::vector<BuffTrack> const lanes = buff_tracks(store, BOSS, AT, AT + 10'000, {});
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_EQ(lanes[0].on, static_cast<std::int32_t>(BOSS));
    EXPECT_EQ(lanes[0].by, static_cast<std::int32_t>(ACTOR));
    // The second and third instance arrive at the same millisecond, so no empty piece with 2
    // stacks appears between 1 and 3.
    EXPECT_EQ(lanes[0].segs, "1000,4000,1,0;4000,6000,3,1");
    EXPECT_EQ(lanes[0].up, 5'000);
}

}
}
