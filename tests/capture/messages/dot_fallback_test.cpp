/*
 * Sends single damage-over-time messages through the dispatcher into a store and checks what each
 * one leaves behind: a damage entry, a heal entry, a damage number or nothing. Each row gets its
 * own store, dispatcher and log capture, so no row sees the bookings of another. The local player
 * and the damage-number switch are set before the message goes in, because the rows depend on
 * both. Afterwards the log, the damage numbers and the stored records are compared with the row.
 */
#include "capture/messages/message_dispatcher.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/damage_numbers/damage_numbers_write.h"
#include "support/hit_messages.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

namespace ky::capture {
namespace {

constexpr std::uint32_t DOT_LOCAL = 1001;
constexpr std::uint32_t DOT_MOB = 7001;

TEST(DotFallback, books_ticks_heals_and_player_hits)
{
    enum class Booked { Nothing,
        Damage,
        Heal,
        // No damage record is made, but one incoming damage number is.
        Number };
    struct Case {
        char const* name;
        test::DotTick tick;
        Booked booked;
        // The raw skill divided by 100 with the rest dropped: 1,234,599 gives 12,345.
        std::uint32_t skill;
        std::size_t bad_actor_lines;
    };
    Case const cases[] = {
        { "damage tick of a listed skill", { .target = DOT_MOB, .kind = 2, .source = DOT_LOCAL, .raw_skill = 1'234'599, .amount = 50 }, Booked::Damage, 12'345, 0 },
        { "raw skill 99 gives 0", { .target = DOT_MOB, .kind = 2, .source = DOT_LOCAL, .raw_skill = 99, .amount = 50 }, Booked::Nothing, 0, 0 },
        { "amount 0", { .target = DOT_MOB, .kind = 2, .source = DOT_LOCAL, .raw_skill = 1'234'500, .amount = 0 }, Booked::Nothing, 0, 0 },
        { "amount 100,000,000", { .target = DOT_MOB, .kind = 2, .source = DOT_LOCAL, .raw_skill = 1'234'500, .amount = 100'000'000 }, Booked::Nothing, 0, 0 },
        { "amount 99,999,999", { .target = DOT_MOB, .kind = 6, .source = DOT_LOCAL, .raw_skill = 1'234'500, .amount = 99'999'999 }, Booked::Damage, 12'345, 0 },
        { "heal on oneself", { .target = DOT_LOCAL, .kind = 11, .source = DOT_LOCAL, .raw_skill = 1'701'000'00, .amount = 70 }, Booked::Heal, 1'701'000, 0 },
        { "damage on oneself", { .target = DOT_MOB, .kind = 2, .source = DOT_MOB, .raw_skill = 1'234'500, .amount = 50 }, Booked::Nothing, 0, 1 },
        { "kind 3", { .target = DOT_MOB, .kind = 3, .source = DOT_LOCAL, .raw_skill = 1'234'500, .amount = 50 }, Booked::Nothing, 0, 0 },
        { "kind 12", { .target = DOT_MOB, .kind = 12, .source = DOT_LOCAL, .raw_skill = 1'234'500, .amount = 50 }, Booked::Nothing, 0, 0 },
        { "unlisted NPC skill on the local player", { .target = DOT_LOCAL, .kind = 2, .source = DOT_MOB, .raw_skill = 2'000'100'00, .amount = 40 }, Booked::Number, 2'000'100, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<combat::DataStorage>();
        test::StoreSetup(*store).local(DOT_LOCAL);
        store->damage_numbers().set_damage_numbers_on(true);
        // The listed skills hold 12,345 alone. The NPC skill 2,000,100 is not among them, and the
        // heal skill 1,701,000 is booked without being listed.
        MessageDispatcher dispatcher(store, std::make_shared<i18n::SkillNames>(), nullptr, { 12'345 });
        test::LogCapture log;
        dispatcher.message(test::dot_message(c.tick), MessagePlace::Stream, 5'000);
        // Just the tick whose source is its target expects this line. The other refused rows
        // expect none, so a bad kind, skill or amount must not be reported as a bad actor.
        EXPECT_EQ(log.count_containing("DOT: bad actor or self-damage"), c.bad_actor_lines);
        auto numbers = store->damage_numbers().take_damage_numbers();
        store->read([&](combat::StorageState const& s) {
            switch (c.booked) {
            case Booked::Nothing:
                EXPECT_TRUE(s.targets.records.empty());
                EXPECT_TRUE(s.targets.heals.empty());
                break;
            case Booked::Damage: {
                // The true in the key marks a damage-over-time entry, which is kept apart from
                // direct hits of the same skill.
                auto const& entry = s.targets.records.at(c.tick.target).actors.at(c.tick.source).skills.at({ c.skill, true });
                EXPECT_EQ(entry.total, static_cast<std::int32_t>(c.tick.amount));
                // One tick leaves one hit time, the 5,000 handed to the dispatcher.
                EXPECT_EQ(entry.hit_times, (std::vector<std::int64_t> { 5'000 }));
                break;
            }
            case Booked::Heal:
                EXPECT_EQ(s.targets.heals.at(c.tick.source).skills.at({ c.skill, true }).total, c.tick.amount);
                break;
            case Booked::Number:
                EXPECT_TRUE(s.targets.records.empty());
                // Guards the indexing below. Inside the lambda a failed ASSERT leaves the lambda,
                // and the loop goes on with the next row.
                ASSERT_EQ(numbers.size(), 1u);
                EXPECT_TRUE(numbers[0].dot);
                EXPECT_TRUE(numbers[0].incoming);
                EXPECT_EQ(numbers[0].skill, c.skill);
                break;
            }
        });
    }
}

}
}
