/*
 * Checks how tracked buff pieces become the spans of the buff table. The first tests hand
 * hand-made pieces to buff_applications and convert a result with to_buff_span. The later ones
 * send decoded messages into a DataStorage and read the outcome from its table or from the tracker
 * behind it. Times are milliseconds counted from S, and messages go in by rising time, because
 * ends, windows and pruning all depend on when a message passes.
 */
#include "base/clock.h"
#include "combat/store/buffs/buff_applications.h"
#include "combat/store/buffs/buffs_write.h"
#include "combat/store/core/data_storage.h"
#include "support/buff_messages.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

constexpr std::int64_t S = 1'750'000'000'000;
constexpr std::uint32_t BOSS = 300;
constexpr std::uint32_t OWNER = 1001;
constexpr std::uint32_t SUMMON = 5001;
constexpr std::uint32_t BUFF = 500'100;

BuffEntry piece(std::uint32_t instance, std::int64_t start, std::optional<std::int64_t> ended_at, BuffEnd end = BuffEnd::of(BuffEndTag::Expired),
    std::uint32_t caster = OWNER)
{
    BuffEntry entry;
    entry.instance = instance;
    entry.start = start;
    entry.ended_at = ended_at;
    // Without an end time the end argument is ignored and the default BuffEnd stays, which the
    // open case below expects to read as StillOn.
    entry.end = ended_at ? end : BuffEnd {};
    entry.entity = BOSS;
    entry.abnormal = BUFF;
    entry.caster = caster;
    return entry;
}

using Pieces = std::vector<std::pair<std::int64_t, std::uint32_t>>;

TEST(BuffApplications, pieces_join_into_applications)
{
    HashMap<EntityId, EntityId> const owners { { SUMMON, OWNER } };
    BuffEntry stacked = piece(4, S + 100, S + 900);
    stacked.stacks = 3;
    stacked.category = 7;
    BuffEntry passive = piece(5, S + 200, S + 300);
    passive.passive = true;
    passive.stacks = 3;
    struct Case {
        char const* name;
        std::vector<BuffEntry> pieces;
        // Each pair is a time and the number of instances on from then; a final 0 closes the
        // application.
        std::vector<Pieces> counts; // of each application
        std::vector<bool> ended;
        std::vector<BuffEndTag> ends;
    };
    // With three overlapping instances the count rises to 3 at S + 2'000; two end together at S +
    // 3'000, giving a single step down to 1, and the last end gives 0. The application's end tag
    // is that of the piece ending last: Removed here, Gone for the summon. Touching pieces write
    // no step at S + 1'000 since the count stays 1, while a gap of one millisecond is enough to
    // split.
    Case const cases[] = {
        { "touching pieces form one application", { piece(1, S, S + 1'000, BuffEnd::of(BuffEndTag::Recast)), piece(1, S + 1'000, S + 2'000) },
            { { { S, 1 }, { S + 2'000, 0 } } }, { true }, { BuffEndTag::Expired } },
        { "a summon's pieces count as its owner's",
            { piece(1, S, S + 1'000, BuffEnd::of(BuffEndTag::Expired), SUMMON), piece(2, S + 500, S + 1'500, BuffEnd::of(BuffEndTag::Gone)) },
            { { { S, 1 }, { S + 500, 2 }, { S + 1'000, 1 }, { S + 1'500, 0 } } }, { true }, { BuffEndTag::Gone } },
        { "a zero-length piece adds nothing", { piece(1, S, S) }, {}, {}, {} },
        { "three overlapping instances count up and down",
            { piece(1, S, S + 3'000), piece(2, S + 1'000, S + 3'000), piece(3, S + 2'000, S + 4'000, BuffEnd::removed(4)) },
            { { { S, 1 }, { S + 1'000, 2 }, { S + 2'000, 3 }, { S + 3'000, 1 }, { S + 4'000, 0 } } }, { true }, { BuffEndTag::Removed } },
        { "a live entry keeps its application open", { piece(1, S, S + 1'000, BuffEnd::of(BuffEndTag::Recast)), piece(1, S + 1'000, std::nullopt) },
            { { { S, 1 } } }, { false }, { BuffEndTag::StillOn } },
        { "a gap starts a second application", { piece(1, S, S + 1'000), piece(2, S + 1'001, S + 2'000) },
            { { { S, 1 }, { S + 1'000, 0 } }, { { S + 1'001, 1 }, { S + 2'000, 0 } } }, { true, true }, { BuffEndTag::Expired, BuffEndTag::Expired } },
        { "an unrelated caster is its own application", { piece(1, S, S + 1'000), piece(2, S, S + 1'000, BuffEnd::of(BuffEndTag::Expired), 77) },
            { { { S, 1 }, { S + 1'000, 0 } }, { { S, 1 }, { S + 1'000, 0 } } }, { true, true }, { BuffEndTag::Expired, BuffEndTag::Expired } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const applications = buff_applications(c.pieces, owners);
        // A size mismatch ends the test here, since the loop reads the expected lists with the
        // same index.
        ASSERT_EQ(applications.size(), c.counts.size());
        for (std::size_t i = 0; i < applications.size(); ++i) {
            EXPECT_EQ(applications[i].pieces, c.counts[i]);
            EXPECT_EQ(applications[i].ended, c.ended[i]);
            EXPECT_EQ(applications[i].end.tag, c.ends[i]);
            EXPECT_EQ(applications[i].start, c.counts[i].front().first);
            // The last pair of an open application is a rise in the count, not an end, so there is
            // nothing to compare.
            if (c.ended[i])
                EXPECT_EQ(applications[i].end_time, c.counts[i].back().first);
        }
    }
    // The plain piece sets no stacks, category or passive flag, so the merged application must
    // gather them from the other two. Both carry 3 stacks, and the value is listed once.
    auto const merged = buff_applications(std::vector { piece(1, S, S + 1'000), stacked, passive }, owners);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].stack_values, (std::vector<std::uint32_t> { 3 }));
    EXPECT_TRUE(merged[0].passive);
    EXPECT_EQ(merged[0].category, 7);
    EXPECT_EQ(merged[0].caster, OWNER);
}

TEST(BuffApplications, spans_carry_the_end_tag_its_code_and_skill)
{
    struct Case {
        char const* name;
        BuffEnd end;
        std::uint8_t detail;
        std::vector<std::uint32_t> skills;
    };
    // A removal's code goes into end_detail and the skill that took a buff off into skill_codes;
    // whichever does not apply stays 0 or empty.
    Case const cases[] = {
        { "removed keeps its code", BuffEnd::removed(5), 5, {} },
        { "taken off names its skill", BuffEnd::taken_off(11'020'000), 0, { 11'020'000 } },
        { "expired has neither", BuffEnd::of(BuffEndTag::Expired), 0, {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const applications = buff_applications(std::vector { piece(1, S, S + 10, c.end) }, {});
        ASSERT_EQ(applications.size(), 1u);
        BuffSpan const span = to_buff_span(applications[0]);
        EXPECT_EQ(span.end_reason, static_cast<std::uint8_t>(c.end.tag));
        EXPECT_EQ(span.end_detail, c.detail);
        EXPECT_EQ(span.skill_codes, c.skills);
        EXPECT_EQ(span.holder, static_cast<std::int32_t>(BOSS));
        EXPECT_EQ(span.caster, static_cast<std::int32_t>(OWNER));
        EXPECT_TRUE(span.ended);
        EXPECT_EQ(span.end_time, S + 10);
    }
}

// The store's buff table over decoded records: the stack history of three
// instances that come and go, and who the table answers for.
TEST(BuffTable, answers_the_applications_of_the_wanted_entities)
{
    DataStorage store;
    test::StoreSetup(store).owner(SUMMON, OWNER);
    auto at = [&](std::int64_t now, AbnormalMessage const& record) { test::buffs_at(store, now, record); };
    AbnormalRecord on_boss { .entity = BOSS, .instance = 1, .abnormal = BUFF, .caster = OWNER };
    at(S + 1'000, AbnormalApplied { on_boss });
    on_boss.instance = 2;
    at(S + 4'000, AbnormalApplied { on_boss });
    on_boss.instance = 3;
    at(S + 4'000, AbnormalApplied { on_boss });
    at(S + 6'000, AbnormalRemoved { BOSS, { { 1, 1 }, { 2, 1 }, { 3, 1 } } });
    at(S + 7'000, AbnormalApplied { { .entity = SUMMON, .instance = 1, .abnormal = BUFF + 1, .caster = OWNER } });
    at(S + 7'500, AbnormalApplied { { .entity = 42, .instance = 1, .abnormal = BUFF + 2 } });

    std::vector<BuffSpan> const boss = store.buffs().table(S, S + 10'000, { BOSS });
    ASSERT_EQ(boss.size(), 1u);
    // Instances 2 and 3 arrive in the same millisecond, so the history steps from 1 straight to 3,
    // and the joint removal from 3 to 0.
    EXPECT_EQ(boss[0].stack_history, (std::vector<std::pair<std::int64_t, std::int32_t>> { { S + 1'000, 1 }, { S + 4'000, 3 }, { S + 6'000, 0 } }));
    EXPECT_TRUE(boss[0].ended);
    EXPECT_EQ(boss[0].end_time, S + 6'000);
    // Removal code 1 without a skill counts as Expired, whose tag value is 0.
    EXPECT_EQ(boss[0].end_reason, 0);
    // The records have no duration, and the tracker marks such buffs as passive.
    EXPECT_TRUE(boss[0].passive);

    std::vector<BuffSpan> const owner = store.buffs().table(S, S + 10'000, { OWNER });
    ASSERT_EQ(owner.size(), 1u) << "a summon's buffs belong to its owner";
    EXPECT_EQ(owner[0].holder, static_cast<std::int32_t>(SUMMON));
    EXPECT_FALSE(owner[0].ended);
    EXPECT_EQ(owner[0].end_reason, static_cast<std::uint8_t>(BuffEndTag::StillOn));

    EXPECT_TRUE(store.buffs().table(S + 6'001, S + 6'500, { BOSS }).empty());
    // An empty set of wanted entities matches nobody, not everybody.
    EXPECT_TRUE(store.buffs().table(S, S + 10'000, {}).empty());
}

TEST(BuffTable, passing_messages_prune_pieces_older_than_30_minutes_once_a_minute)
{
    DataStorage store;
    auto at = [&](std::int64_t now, std::optional<AbnormalMessage> const& record = std::nullopt) { test::buffs_at(store, now, record); };
    auto pieces = [&] { return store.buffs().with_tracker([](BuffTracker& buffs) { return buffs.segments().size(); }); };
    at(S, AbnormalApplied { { .entity = BOSS, .instance = 1, .abnormal = BUFF } });
    at(S + 10, AbnormalRemoved { BOSS, { { 1, 1 } } });
    // The cutoff is the passing time minus 1'800'000 ms, here S + 10, exactly the piece's end.
    // This prune also starts the minute's wait.
    at(S + 1'800'010);
    EXPECT_EQ(pieces(), 1u) << "an end exactly 30 minutes back stays";
    at(S + 1'800'011);
    EXPECT_EQ(pieces(), 1u) << "the last prune was less than a minute ago";
    // Exactly 60'000 ms after the prune at S + 1'800'010, so another may run; its cutoff of S +
    // 60'010 is well past the end at S + 10.
    at(S + 1'860'010);
    EXPECT_EQ(pieces(), 0u);
}

TEST(BuffTable, stack_limits_reach_the_tracker)
{
    DataStorage store;
    store.buffs().set_stack_limits({ { BUFF, 2 }, { BUFF + 1, 0 } });
    store.buffs().with_tracker([](BuffTracker& buffs) {
        // The limit of 0 is kept as an entry, not dropped.
        EXPECT_EQ(buffs.max_stacks().size(), 2u);
        EXPECT_EQ(buffs.max_stacks().at(BUFF), 2u);
    });
}

}
}
