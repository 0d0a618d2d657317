#include "support/every_kind_capture.h"

#include "support/character_messages.h"
#include "support/identity_records.h"
#include "support/loot_messages.h"
#include "support/progress_messages.h"
#include "support/world_messages.h"

namespace ky::test {

namespace {

using C = EveryKindCapture;

constexpr std::int64_t at(std::int64_t offset) { return C::START_MS + offset; }

// One message that the inventory reads as slot changes and the loot log as item
// totals: a leading count of 1, then records whose bytes satisfy both layouts
// (the byte after the stack's first middle byte is 0, as the totals want), each
// but the last followed by 14 bytes, so that the next record starts 37 bytes
// after the one before.
Bytes inventory_and_totals(std::vector<std::pair<std::uint8_t, StackFields>> const& records)
{
    Bytes body { static_cast<std::uint8_t>(records.size()) };
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            body = join({ body, Bytes(14, 0x00) });
        body = join({ body, stack_change(records[i].first, records[i].second) });
    }
    return message(0x561B, body);
}

StackFields stack(std::uint32_t slot, std::uint32_t item, std::int64_t count, std::uint8_t place, std::optional<std::int64_t> expires = std::nullopt)
{
    return StackFields { .slot = slot, .item = item, .count = count, .place = place, .expires = expires, .middle = 0x0007 };
}

// The figures of the day and week, the inventory and the character's tables.
void add_character(std::vector<TimedMessage>& out)
{
    // A whole content board starts the day's figures afresh and leaves the owner
    // unknown until the self record that follows.
    out.push_back({ 3'300, content_board_message({}, 2, { content_count(60'000'001, 120, 40), content_count(600, 1, 0) }) });
    // The dungeon the loot comes in: its map and its run state.
    out.push_back({ 3'350, map_load_message(C::DUNGEON_MAP) });
    out.push_back({ 3'360, dungeon_state_message({ .dungeon = C::DUNGEON_MAP, .state = 2, .at = at(3'360), .deadline = at(3'603'360) }) });
    out.push_back({ 3'400,
        frame(self_record({ .entity = C::LOCAL, .name = C::LOCAL_NAME, .server = 1'003, .class_code = 6, .level = 45, .gear_score = 3'210, .gear_score_again = 3'210, .combat_power = 50'000 })) });
    out.push_back({ 3'500, summon_spawn_message({ .entity = C::MOB, .kind = 0x00, .npc_code = C::MOB_CODE }) });
    // Away from the Abyss Points report, which would make the power one of a login.
    out.push_back({ 3'600, combat_power_message(54'321, 60'000) });
    out.push_back({ 3'700, gear_score_message(3'300, 4'000) });

    out.push_back({ 4'000,
        content_counts_message(3,
            { content_count(601, 2, 1), content_time(701, at(3'600'000)),
                content_entry({ .kind = 3, .id = 702, .time = at(7'200'000), .added = at(-600'000) }) }) });
    out.push_back({ 4'100, membership_message({ { 1, static_cast<std::uint64_t>(at(30 * 86'400'000LL)) }, { 2, static_cast<std::uint64_t>(at(60 * 86'400'000LL)) } }) });
    out.push_back({ 4'200, duty_board_message({ .offers = { { 1, 5'001, 0, 1 }, { 2, 5'002, 7, 2 } }, .time = C::NEXT_DAY_MS }) });
    out.push_back({ 4'300, duty_taken_message(1, 5'001, 8) });
    out.push_back({ 4'400, duty_given_up_message(7) });
    out.push_back({ 4'500, craft_counts_message({ { { 301, 4 }, { 302, 1 } } }) });
    out.push_back({ 4'600, craft_count_message(301, 2, 3) });
    // The second limit reset before the capture: it shows nothing bought.
    out.push_back({ 4'700, shop_limits_message({ { 11, 1, C::NEXT_DAY_MS }, { 12, 2, 1'760'000'000'000 } }) });
    out.push_back({ 4'800, shop_limit_message({ 11, 3, C::NEXT_DAY_MS }) });
    out.push_back({ 4'900, kinah_message(true, 1'000, static_cast<std::uint64_t>(at(4'900))) });
    out.push_back({ 5'000, kinah_message(false, 5'000, static_cast<std::uint64_t>(at(5'000))) });
    out.push_back({ 5'100, abyss_points_message(false, 1'200, 5'000) });
    out.push_back({ 5'200, abyss_points_message(true, 1'300, 5'000) });

    out.push_back({ 5'500, skill_levels_message({ {}, { .skill = 11'030'000, .level = 7, .base_level = 4, .x = 2, .y = 1 } }) });
    out.push_back({ 5'600, specialities_message({ { 12'340'000, { { 1, 12'345'678 }, { 2, 0 } } } }) });
    GenusFields genus;
    genus.insights = { { 3, 12, 3'400, { { 1, { { 0, 3, 17, 40, true }, { 1, 2, 18, 25, false } } } } } };
    out.push_back({ 5'700, genus_message(genus) });

    // The bag: a stack in the bag, one in the warehouse that expires, one in the
    // Server Storage.
    out.push_back({ 6'000,
        bag_message({ item_stack(stack(1, 100'000'101, 3, 1)), item_stack(stack(2, 100'000'102, 1, 15, 1'766'000'000'000)),
            item_stack(stack(3, 100'000'103, 20, 2)) }) });
    out.push_back({ 6'100, inventory_and_totals({ { 0, stack(4, 100'000'104, 2, 1) } }) });
    out.push_back({ 6'200, inventory_and_totals({ { 1, stack(4, 100'000'104, 6, 1) }, { 2, stack(3, 100'000'103, 0, 2) } }) });
}

// The loot, loot-roll and black-market messages.
void add_loot(std::vector<TimedMessage>& out)
{
    out.push_back({ 6'300, gathering_started_message(55, 4) });
    out.push_back({ 6'400, gathering_done_message({}) });
    out.push_back({ 6'500, drops_message({ { .source = C::MOB, .item = 100'000'105, .count = 2, .kind = 2, .looter = C::LOCAL } }) });
    RewardCardFields card;
    card.tokens = { 40 };
    out.push_back({ 6'600, reward_cards_message({ card }) });
    out.push_back({ 6'700, loot_roll_message(0x21, { .item = 100'000'106, .count = 1, .ends_at = at(36'700) }) });
    out.push_back({ 6'800, loot_roll_message(0x23, { .roll = 77 }) });
    out.push_back({ 6'900, loot_roll_message(0x26, { .item = 100'000'106, .roll = 45, .server = 1'004, .name = "Gale" }) });
    out.push_back({ 7'000, loot_roll_message(0x28, { .item = 100'000'106, .server = 1'003, .name = C::LOCAL_NAME }) });
    out.push_back({ 7'100, loot_roll_message(0x2B, { .item = 100'000'106, .server = 1'004, .name = "Gale" }) });
    out.push_back({ 7'200,
        black_market_message({ .goods = { { .goods_id = 11, .item_id = 100'000'107, .count = 1, .tier = 1, .original_price = 1'000, .price = 800 },
                                   { .goods_id = 12, .item_id = 100'000'108, .count = 5, .tier = 3, .original_price = 2'000, .price = 1'000 } },
            .refresh_at = at(3'600'000) }) });
}

// The world tables: actor rows, recent entries, the Abyss siege and the supply
// boards. Their six-byte length prefix never reaches the kind table from a
// stream, whose frame lengths end within five bytes, so the capture has none.
void add_tables(std::vector<TimedMessage>& out)
{
    out.push_back({ 7'300, actor_row_message(7, 42, { { 0, 5'001, at(-60'000) } }) });
    out.push_back({ 7'400, actor_row_message(8, 43, { { 1, 5'002, at(-120'000) } }) });
    // A recent-entry list naming the local player leaves the local player as it is.
    out.push_back({ 7'500, recent_entries_message(3, 4, { { .text1 = "Alda" } }, at(7'500)) });
    out.push_back({ 7'700, abyss_siege_message({ 101, at(-3'600'000), std::nullopt }, { { 101, 1 } }) });
    out.push_back({ 7'800, abyss_levels_message({ { 102, at(-7'200'000), at(3'600'000) } }, { { 102, 5 } }) });
    out.push_back({ 7'900, supply_boards_message({ { .id = 77, .tab = 1, .start = at(-3'600'000), .end = at(82'800'000) } }) });
    out.push_back({ 8'000,
        supply_boards_message({ { .id = 78, .tab = 2, .start = at(-3'600'000), .end = at(82'800'000), .requests = { { 100'000'109 }, { 100'000'110 } } } }) });
}

// The local player's flight power: a report with the maximum, a rise about a
// second later (the refill rate), a fall (flying, the drain), then a rise more
// than 1.2 s after the fall, which ends the flight. The second and the fourth
// message carry life values as well.
void add_flight(std::vector<TimedMessage>& out)
{
    out.push_back({ 9'000, flight_power_message(C::LOCAL, 1, { { 6, 9'000 }, { 13, 10'000 } }) });
    out.push_back({ 10'000, life_values_message(C::LOCAL, 3, { { 0, 8'000 } }, { { 6, 9'400 } }) });
    out.push_back({ 10'200, flight_power_message(C::LOCAL, 1, { { 6, 9'350 } }) });
    out.push_back({ 10'300, life_values_message(C::LOCAL, 2, { { 0, 7'900 }, { 7, 9'000 } }) });
    out.push_back({ C::LAST_OFFSET_MS, flight_power_message(C::LOCAL, 1, { { 6, 9'750 } }) });
}

}

std::vector<TimedMessage> every_kind_messages()
{
    std::vector<TimedMessage> out;
    add_character(out);
    add_loot(out);
    add_tables(out);
    add_flight(out);
    return out;
}

bool write_every_kind_capture(std::filesystem::path const& path, std::string* error)
{
    return write_server_capture(path, C::START_MS, every_kind_messages(), error);
}

}
