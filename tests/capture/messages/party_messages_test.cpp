/*
 * Covers party messages from raw bytes to what the dispatcher does with them: a member leaving, a
 * member joining, and whole rosters. The decoders are first called on their own with one field
 * changed at a time, which marks the limits of each field. The same bytes then go through a
 * MessageDispatcher or a StreamProcessor, where the row counters or the debug log show that they
 * arrived. Joins and rosters share the member fields, so a limit shown for one, such as a first
 * figure of 0, is also used to spoil a member of the other.
 */
#include "capture/messages/message_dispatcher.h"
#include "capture/messages/name_spans.h"
#include "capture/messages/party_join.h"
#include "capture/messages/party_roster.h"
#include "capture/stream/stream_processor.h"
#include "combat/store/core/data_storage.h"
#include "support/log_capture.h"
#include "support/world_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;
using test::PartyMemberFields;

constexpr std::int64_t PARTY_TIME = 1'765'000'000'000;

// The slot also goes into the character key, so members of one roster have different keys as long
// as their slots differ.
PartyMemberFields member(std::string name, std::uint8_t slot)
{
    PartyMemberFields fields;
    fields.name = std::move(name);
    fields.slot = slot;
    fields.key = test::character_key(1'003, slot);
    return fields;
}

// Keeps the order of the roster, which the comparisons rely on.
std::vector<std::string> roster_names(PartyRoster const& roster)
{
    std::vector<std::string> names;
    for (auto const& [name, entry] : roster.members)
        names.push_back(name);
    return names;
}

struct Party {
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    MessageDispatcher dispatcher { store, std::make_shared<i18n::SkillNames>() };

    // Adds up all rows of that name, since the table may hold more than one. A name that no row
    // has gives 0 and no failure, so a misspelt one would satisfy a check for 0.
    std::uint64_t decoded(std::string_view name)
    {
        std::uint64_t total = 0;
        for (KindRow const& row : dispatcher.kinds().rows())
            total += row.name == name ? row.counters.decoded : 0;
        return total;
    }
};

TEST(PartyMessages, party_left_is_the_opcode_and_two_zeros_alone)
{
    struct Case {
        char const* name;
        Bytes message;
        std::uint64_t decoded;
    };
    // The opcode goes out low byte first, so 0x9213 is sent as 13 92. Both opcodes need a body of
    // exactly two bytes, both zero.
    Case const cases[] = {
        { "13 92 00 00", test::party_left_message(0x9213), 1 },
        { "1D 97 00 00", test::party_left_message(0x971D), 1 },
        { "a fifth byte", test::message(0x9213, Bytes { 0x00, 0x00, 0x00 }), 0 },
        { "not zeros", test::message(0x971D, Bytes { 0x00, 0x01 }), 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Party party;
        party.dispatcher.message(c.message, MessagePlace::Stream, PARTY_TIME);
        EXPECT_EQ(party.decoded("party left"), c.decoded);
    }
}

TEST(PartyMessages, party_join_fields)
{
    // Changes a fresh set of default fields, so that a case differs from the plain one just in
    // what its lambda sets.
    auto with = [](auto change) {
        PartyMemberFields fields;
        change(fields);
        return fields;
    };
    struct Case {
        char const* name;
        PartyMemberFields fields;
        std::optional<std::string> joined; // the name kept, none when refused
        std::uint8_t class_index { 6 };
    };
    Case const cases[] = {
        { "plain", {}, "Alda" },
        { "slot 0", with([](auto& f) { f.slot = 0; }), std::nullopt },
        { "slot 12", with([](auto& f) { f.slot = 12; }), "Alda" },
        { "slot 13", with([](auto& f) { f.slot = 13; }), std::nullopt },
        { "Ab Cd! becomes AbCd", with([](auto& f) { f.name = "Ab Cd!"; }), "AbCd" },
        { "only punctuation", with([](auto& f) { f.name = "!?."; }), std::nullopt },
        { "40 bytes", with([](auto& f) { f.name = std::string(40, 'a'); }), std::string(40, 'a') },
        { "41 bytes", with([](auto& f) { f.name = std::string(41, 'a'); }), std::nullopt },
        { "letters of any script, no copyright sign", with([](auto& f) { f.name = "\xC2\xA9\xC3\x89lan\xEA\xB0\x80"; }),
            "\xC3\x89lan\xEA\xB0\x80" },
        { "bytes that are not UTF-8", with([](auto& f) { f.name = "Al\xFF"; }), std::nullopt },
        { "class code 8", with([](auto& f) { f.class_code = 8; }), "Alda", 0 },
        { "class code 21", with([](auto& f) { f.class_code = 21; }), "Alda", 6 },
        { "class code 37", with([](auto& f) { f.class_code = 37; }), "Alda", 255 },
        { "a server id outside 1000..2999", with([](auto& f) { f.key = test::character_key(3'000); }), std::nullopt },
        { "first figure 0", with([](auto& f) { f.first_figure = 0; }), std::nullopt },
        { "first figure 200", with([](auto& f) { f.first_figure = 200; }), "Alda" },
        { "second figure 1,000,001", with([](auto& f) { f.second_figure = 1'000'001; }), std::nullopt },
        { "a figure above 100,000,000", with([](auto& f) { f.figure = 100'000'001; }), std::nullopt },
        { "the server id 10 bytes after the figures", with([](auto& f) { f.gap = Bytes(10, 0x09); }), "Alda" },
        { "a plausible server field in its place", with([](auto& f) {
             // The server field no longer holds the id from the key, so searching for that id
             // fails and the field is accepted for looking plausible. The join still has to report
             // the server of the key and not 2,001.
             f.gap = Bytes(3, 0x09);
             f.server_field = 2'001;
         }),
            "Alda" },
        { "no plausible server field", with([](auto& f) {
             // The same field with another marker no longer counts as plausible. With neither way
             // to place the figure, the join is refused.
             f.gap = Bytes(3, 0x09);
             f.server_field = 2'001;
             f.marker = 5;
         }),
            std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const join = decode_party_join(make_message(test::party_join_message(c.fields)));
        // Has to hold before the fields are read: a refused join has none, and an accepted one
        // needs an expected name.
        ASSERT_EQ(join.has_value(), c.joined.has_value());
        if (!join)
            continue;
        EXPECT_EQ(join->name, *c.joined);
        EXPECT_EQ(join->class_index, c.class_index);
        EXPECT_EQ(join->figure_at_server_field, c.fields.figure);
        // The server id is the top 16 bits of the character key.
        EXPECT_EQ(join->server_id, c.fields.key >> 48);
    }
}

TEST(PartyMessages, a_join_becomes_the_stores_party_entry)
{
    PartyMemberFields fields;
    fields.slot = 4;
    fields.key = test::character_key(1'003, 99);
    fields.first_figure = 45;
    fields.second_figure = 3'210;
    fields.figure = 123'456;
    auto const join = decode_party_join(make_message(test::party_join_message(fields)));
    ASSERT_TRUE(join);
    // The unnamed figures get their meaning here: first_figure becomes the level, second_figure
    // the gear score and figure the combat power. The whole key becomes the account id, and the
    // server is taken from its top bits.
    combat::RosterEntry const entry = roster_entry(*join);
    EXPECT_EQ(entry.combat_power, 123'456);
    EXPECT_EQ(entry.account_id, test::character_key(1'003, 99));
    EXPECT_EQ(entry.gear_score, 3'210);
    EXPECT_EQ(entry.level, 45);
    EXPECT_EQ(entry.party_slot, 4);
    EXPECT_EQ(entry.class_index, 6);
    EXPECT_EQ(entry.server, 1'003);

    // The same bytes once more through the dispatcher, to show that the table leads them to the
    // join decoder.
    Party party;
    party.dispatcher.message(test::party_join_message(fields), MessagePlace::Stream, PARTY_TIME);
    EXPECT_EQ(party.decoded("party join"), 1u);
}

TEST(PartyMessages, find_server_id_stays_inside_the_message)
{
    // EB 03 is 1,003 with its low byte first, and it stands at 1. The EB at the end has no second
    // byte, so a search from 2 finds nothing, although its reach of 10 goes past the end of the
    // message.
    Bytes const bytes { 0x00, 0xEB, 0x03, 0x00, 0xEB };
    EXPECT_EQ(find_server_id(bytes, 0, 10, 1'003), 1u);
    EXPECT_EQ(find_server_id(bytes, 2, 10, 1'003), std::nullopt);
    EXPECT_EQ(find_server_id(Bytes { 0xEB }, 0, 10, 1'003), std::nullopt);
}

TEST(PartyMessages, roster_records)
{
    struct Case {
        char const* name;
        Bytes span;
        std::vector<std::vector<std::string>> members; // per roster
        std::vector<bool> complete;
    };
    // Members are joined by the caller and the count is given apart from them, so a case can make
    // the two disagree.
    auto roster = [](std::uint32_t count, Bytes members, std::uint32_t party_id = 9'001) {
        return test::roster_record({ .party_id = party_id, .count = count, .members = std::move(members) });
    };
    Bytes const three = roster(3, test::join({ test::roster_member(member("Alda", 1)), test::roster_member(member("Bren", 2)), test::roster_member(member("Cora", 3)) }));
    PartyMemberFields unreadable = member("Bren", 2);
    // A first figure of 0 is refused for a roster member just as for a join.
    unreadable.first_figure = 0;
    // An empty slot counts towards the member count, so two members and one empty slot still make
    // a complete roster of three. An unreadable member leaves the roster in the result with
    // complete set to false and the members read before it. Counts of 0 and 13 give no roster at
    // all.
    Case const cases[] = {
        { "three members", three, { { "Alda", "Bren", "Cora" } }, { true } },
        { "an empty slot between",
            roster(3, test::join({ test::roster_member(member("Alda", 1)), test::roster_empty_slot(2), test::roster_member(member("Cora", 3)) })),
            { { "Alda", "Cora" } }, { true } },
        { "a member count of 0", roster(0, test::roster_member(member("Alda", 1))), {}, {} },
        { "a member count of 13", roster(13, test::roster_member(member("Alda", 1))), {}, {} },
        { "a span of 31 bytes", Bytes(three.begin(), three.begin() + 31), {}, {} },
        { "a second member that cannot be read",
            roster(2, test::join({ test::roster_member(member("Alda", 1)), test::roster_member(unreadable) })), { { "Alda" } }, { false } },
        { "two rosters", test::join({ three, Bytes(5, 0x00), roster(1, test::roster_member(member("Dain", 1)), 9'002) }),
            { { "Alda", "Bren", "Cora" }, { "Dain" } }, { true, true } },
        { "a message around a roster", test::frame(three), { { "Alda", "Bren", "Cora" } }, { true } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PartyRoster> const rosters = parse_party_roster(c.span);
        // Stops here on a mismatch, because the loop below uses one index for the rosters and for
        // both lists of the case.
        ASSERT_EQ(rosters.size(), c.members.size());
        for (std::size_t i = 0; i < rosters.size(); ++i) {
            EXPECT_EQ(roster_names(rosters[i]), c.members[i]);
            EXPECT_EQ(rosters[i].complete, c.complete[i]);
        }
    }
}

TEST(PartyMessages, a_roster_carries_its_ids_the_entries_and_the_name_spans)
{
    PartyMemberFields bren = member("Bren", 2);
    bren.class_code = 30;
    bren.first_figure = 50;
    // Three bytes ahead of the roster make its offsets differ from those in the span, so name
    // spans counted from the roster's start would be caught.
    Bytes const span = test::join({ Bytes(3, 0x07),
        test::roster_record({ .party_id = 77, .dungeon = 301'000'123, .count = 2, .members = test::join({ test::roster_member(member("Alda", 1)), test::roster_member(bren) }) }) });
    std::vector<PartyRoster> const rosters = parse_party_roster(span);
    ASSERT_EQ(rosters.size(), 1u);
    PartyRoster const& roster = rosters.front();
    EXPECT_EQ(roster.party_id, 77u);
    EXPECT_EQ(roster.dungeon_id, 301'000'123u);
    ASSERT_EQ(roster.members.size(), 2u);
    combat::RosterEntry const& second = roster.members[1].second;
    EXPECT_EQ(second.party_slot, 2);
    // Class code 30 maps to index 5.
    EXPECT_EQ(second.class_index, 5);
    EXPECT_EQ(second.level, 50);
    EXPECT_EQ(second.account_id, test::character_key(1'003, 2));
    ASSERT_EQ(roster.name_spans.size(), 2u);
    // Spans and members go by the same index, so the text under each span has to be the name of
    // the member at that place.
    for (std::size_t i = 0; i < 2; ++i) {
        NameSpan const span_of_name = roster.name_spans[i];
        EXPECT_EQ(std::string(span.begin() + static_cast<std::ptrdiff_t>(span_of_name.start), span.begin() + static_cast<std::ptrdiff_t>(span_of_name.end)),
            roster.members[i].first);
    }
    // The evidence's name search finds the same spans.
    std::vector<NameSpan> const spans = name_spans(test::frame(span));
    // The frame puts one length byte in front of the span, so each range lies one further along
    // than in the roster. Other spans may be found too; only these have to be among them.
    for (NameSpan const& member_span : roster.name_spans)
        EXPECT_NE(std::find(spans.begin(), spans.end(), NameSpan { member_span.start + 1, member_span.end + 1 }), spans.end());
}

TEST(PartyMessages, the_roster_handler_logs_and_applies_each_roster)
{
    test::LogCapture log;
    Party party;
    Bytes const span = test::roster_record({ .dungeon = 301'000'123, .count = 1, .members = test::roster_member(member("Alda", 1)) });
    party.dispatcher.party_roster(span, PARTY_TIME);
    // Forty equal bytes hold no roster. They must neither raise the decoded count nor add a line
    // to the log, and both checks below would show it.
    party.dispatcher.party_roster(Bytes(40, 0x02), PARTY_TIME);
    EXPECT_EQ(party.decoded("party roster"), 1u);
    EXPECT_EQ(log.messages(logging::Level::Debug), std::vector<std::string> { "Party roster: 1 members (complete=true, dungeon=301000123)" });
}

TEST(PartyMessages, a_roster_message_in_the_stream_reaches_the_roster_handler)
{
    test::LogCapture log;
    auto store = std::make_shared<combat::DataStorage>();
    auto names = std::make_shared<i18n::SkillNames>();
    StreamProcessor processor { std::make_unique<MessageDispatcher>(store, names) };
    // Another message comes first, so the roster has to be reached by walking the stream from
    // message to message.
    Bytes const bytes = test::join({ test::message(0x3611, Bytes(4, 1)),
        test::roster_message({ .dungeon = 301'000'123, .count = 1, .members = test::roster_member(member("Alda", 1)) }) });
    // One range over all the bytes, handed to the second pass as a single stretch to go through.
    std::vector<framing::ByteRange> const spans { { 0, bytes.size() } };
    processor.second_pass(bytes, spans, PARTY_TIME);
    // The processor owns the dispatcher, so the log line stands in for its counters as proof that
    // the handler ran.
    EXPECT_EQ(log.messages(logging::Level::Debug), std::vector<std::string> { "Party roster: 1 members (complete=true, dungeon=301000123)" });
}

TEST(PartyMessages, member_records_and_empty_slots_are_found_by_slot)
{
    // Four zero bytes put the member record at offset 4, and the empty slot closes the span.
    Bytes const span = test::join({ Bytes(4, 0x00), test::roster_member(member("Alda", 2)), test::roster_empty_slot(3) });
    EXPECT_EQ(find_member_record(span, 0, 48, 2), 4u);
    // A search that reaches no further than 3 stops short of the record at 4.
    EXPECT_EQ(find_member_record(span, 0, 3, 2), std::nullopt);
    // Slot 3 is there but empty, and an empty slot is not reported as a member record.
    EXPECT_EQ(find_member_record(span, 0, 48, 3), std::nullopt);
    // An empty slot takes 11 bytes, so this is where it begins. The check needs the exact offset
    // and the right slot: one byte further on, or slot 2 at the same place, is refused.
    std::size_t const empty = span.size() - 11;
    EXPECT_TRUE(is_empty_slot(span, empty, 3));
    EXPECT_FALSE(is_empty_slot(span, empty, 2));
    EXPECT_FALSE(is_empty_slot(span, empty + 1, 3));
}

}
}
