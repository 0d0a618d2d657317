/*
 * Sends whole messages through a MessageDispatcher and checks what reaches the message hook, the
 * store and the counters of the kind table's rows. DispatchFixture joins a fresh store to the
 * standard table with three decoders swapped for scripted ones, so a test fills the script first
 * and then sends a message. The tests of the table itself work on KindTable directly, either on
 * the standard rows or on a small set built by hand. Several checks rest on the store's
 * generation, which is 0 until a hit or tick is booked.
 */
#include "base/varint.h"
#include "capture/messages/kind_table.h"
#include "capture/messages/message_dispatcher.h"
#include "capture/messages/message_hook.h"
#include "capture/messages/spawn_decoders.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/names/names_write.h"
#include "support/hit_messages.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

// Installs a hook that keeps every message it sees, and clears the slot after.
class RecordingHook {
public:
    // The installed function holds this, so the recorder has to stay where it was built until its
    // destructor empties the slot.
    RecordingHook()
    {
        capture::set_message_hook(std::make_shared<const std::function<void(std::span<const std::uint8_t>)>>(
            [this](std::span<const std::uint8_t> bytes) { m_seen.emplace_back(bytes.begin(), bytes.end()); }));
    }
    ~RecordingHook() { capture::set_message_hook(nullptr); }
    std::vector<Bytes> const& seen() const { return m_seen; }

private:
    std::vector<Bytes> m_seen;
};

constexpr std::int64_t DISPATCH_TIME = 1'700'000'000'000;

// What the name and summon-ownership decoders find, by script, to drive the
// dispatcher's name stages through the real rows and their apply steps.
struct Script {
    std::vector<NameListEntry> names;
    std::vector<NameListEntry> players;
    std::optional<SummonOwner> summon_owner;
};

// Starts from the standard table and swaps three decoders by row name, so opcodes, stages and
// chains stay the real ones. The new decoders keep a reference to the script: it has to outlive
// the table, and a test may still fill it after the table is built.
std::shared_ptr<KindTable> scripted_table(Script const& script)
{
    auto table = std::make_shared<KindTable>(KindTable::standard());
    // Whether a name was applied decides between success and rejection, and a success here keeps
    // the player list row from running.
    table->replace("name list", [&script](Message const&, Context&, combat::DataStorage& store) -> Result<void> {
        if (apply_name_list(script.names, store))
            return {};
        return Error("none_found");
    });
    table->replace("player list", [&script](Message const&, Context&, combat::DataStorage& store) -> Result<void> {
        if (apply_player_list(script.players, store))
            return {};
        return Error("none_found");
    });
    table->replace("summon ownership", [&script](Message const& message, Context&, combat::DataStorage& store) -> Result<void> {
        if (!script.summon_owner)
            return Error("none_found");
        // The outcome of the apply step is not looked at: with an owner in the script the row
        // counts as decoded even when the summon was not linked.
        apply_summon_owner(*script.summon_owner, message.bytes, store);
        return {};
    });
    return table;
}

// The order of the members matters: the dispatcher's initializer uses the store and binds the
// table to the script, so both have to be declared before it. A copied fixture would still read
// the script of the first one.
struct DispatchFixture {
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    Script script;
    MessageDispatcher dispatcher { store, std::make_shared<i18n::SkillNames>(), scripted_table(script) };
};

TEST(MessageDispatch, length_gate_keeps_short_messages_from_the_hook)
{
    struct Case {
        char const* name;
        Bytes message;
        std::size_t seen;
    };
    // The limit lies between two and three bytes, with the length prefix counted in. Six bytes of
    // 80 are a varint that never ends, yet the hook still gets them, so it does not depend on a
    // readable prefix.
    Case const cases[] = {
        { "empty", {}, 0 },
        { "two bytes", { 0x03, 0x04 }, 0 },
        { "three bytes", { 0x03, 0x04, 0x38 }, 1 },
        { "unterminated prefix", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x80 }, 1 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchFixture f;
        // A new recorder for each case, so the count starts from zero.
        RecordingHook hook;
        f.dispatcher.message(c.message, MessagePlace::Stream, DISPATCH_TIME);
        ASSERT_EQ(hook.seen().size(), c.seen);
        if (c.seen) {
            EXPECT_EQ(hook.seen().front(), c.message);
        }
    }
}

TEST(MessageDispatch, hit_messages_reach_the_store)
{
    DispatchFixture f;
    f.dispatcher.message(test::hit_message({ test::HitRecord {} }), MessagePlace::Stream, DISPATCH_TIME);
    // A store without a booking reads 0, so 1 shows that the default hit record was booked.
    EXPECT_EQ(f.store->generation(), 1u);
}

TEST(MessageDispatch, kind_table_matches_every_row_of_a_kind)
{
    struct Case {
        char const* name;
        Bytes message;
        std::vector<std::string> kinds;
    };
    // test::message takes the opcode with its low byte first on the wire: 0x561B is sent as 1B 56.
    // The bytes 86 80 80 80 80 00 are the value 6 stretched to a six-byte varint, a prefix that
    // three kinds accept before their opcode; one more 80 makes it seven bytes, and no kind takes
    // it.
    Case const cases[] = {
        { "1B 56 goes to inventory and item totals", test::message(0x561B, Bytes { 0x01 }), { "inventory changes", "item totals" } },
        { "00 8D goes to flight power and life values", test::message(0x8D00, Bytes { 0x01 }), { "flight power", "life values" } },
        { "party left needs exactly two zero bytes", test::message(0x9213, Bytes { 0x00, 0x00 }), { "party left" } },
        { "party left with more bytes", test::message(0x9213, Bytes { 0x00, 0x00, 0x01 }), {} },
        { "login started at bytes 1 and 2 of 8", { 0x08, 0x63, 0xE2, 0, 0, 0, 0, 0 }, { "login started" } },
        { "loot roll range", test::message(0x572B, Bytes { 0x01 }), { "loot roll" } },
        { "reward cards", test::message(0x570A, Bytes { 0x00, 0x00 }), { "reward cards" } },
        { "unknown kind", test::message(0xEEEE, Bytes { 0x01 }), {} },
        { "a six-byte prefix before 01 91 goes to the actor row", { 0x86, 0x80, 0x80, 0x80, 0x80, 0x00, 0x01, 0x91, 0x01 }, { "actor row" } },
        { "a six-byte prefix before 55 8D goes to the recent entry", { 0x86, 0x80, 0x80, 0x80, 0x80, 0x00, 0x55, 0x8D, 0x01 }, { "recent entry" } },
        { "a six-byte prefix before 56 E2 goes to the supply boards", { 0x86, 0x80, 0x80, 0x80, 0x80, 0x00, 0x56, 0xE2, 0x01 }, { "supply boards" } },
        { "a six-byte prefix is no other kind's", { 0x86, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00, 0x8D, 0x01 }, {} },
        { "a seven-byte prefix is nobody's", { 0x86, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x01, 0x91, 0x01 }, {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Message message = make_message(c.message);
        std::vector<std::string> matched;
        KindTable const table = KindTable::standard();
        for (KindRow const& kind : table.rows()) {
            // Rows of another place are skipped, because one that accepts any message would turn
            // up in every list.
            if (kind.place == Place::Message && kind.matches(message))
                matched.emplace_back(kind.name);
        }
        // Compares the order too, so the names in a case have to stand in table order.
        EXPECT_EQ(matched, c.kinds);
    }
}

// The table offers a message only to the rows that list its opcode and those
// that list none: a row whose test passes an opcode it does not list would never
// see those messages.
TEST(MessageDispatch, kind_table_rows_list_every_opcode_their_test_passes)
{
    KindTable const table = KindTable::standard();
    // These point into the table's own rows, so the table has to stay alive and unchanged while
    // they are used.
    std::vector<KindRow const*> listing;
    for (KindRow const& row : table.rows()) {
        // A row without a list is offered every message, so it has nothing to leave out.
        if (!row.opcodes.empty())
            listing.push_back(&row);
    }
    // With no listing row the sweep below would pass without checking anything.
    ASSERT_FALSE(listing.empty());
    // Some tests look at the bytes after the opcode as well. Party left, for one, wants exactly
    // two zeros, so with another body its test would refuse every opcode and a gap in its list
    // would go unnoticed.
    Bytes bodies[] = {
        test::message(0, Bytes { 0x00, 0x00 }),
        test::message(0, Bytes { 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), // a spawn's stagger tail
    };
    for (Bytes& bytes : bodies) {
        // The opcode starts right after the length prefix. Overwriting it leaves the length alone,
        // so one buffer with one prefix serves all 65,536 opcodes.
        std::size_t const at = *varint::message_prefix_length(bytes);
        for (std::uint32_t opcode = 0; opcode <= 0xFFFF; ++opcode) {
            // The first byte on the wire is the high one here, as in the rows' lists: opcode
            // 0x1B56 is written as 1B 56. This is the reverse of the argument of test::message,
            // where the same bytes are 0x561B.
            bytes[at] = static_cast<std::uint8_t>(opcode >> 8);
            bytes[at + 1] = static_cast<std::uint8_t>(opcode & 0xFF);
            Message const message = make_message(bytes);
            for (KindRow const* row : listing) {
                if (row->matches(message) && std::find(row->opcodes.begin(), row->opcodes.end(), opcode) == row->opcodes.end())
                    ADD_FAILURE() << row->name << " passes " << std::hex << opcode;
            }
        }
    }
}

// Rows passed over for their opcode find nothing: an Else row still runs when the
// first row of its chain was passed over, and is left out only while a row of its
// own chain found something.
TEST(MessageDispatch, kind_table_keeps_chains_across_rows_passed_over_for_their_opcode)
{
    auto decoded = [](Message const&, Context&, combat::DataStorage&) -> Result<void> { return {}; };
    auto rejected = [](Message const&, Context&, combat::DataStorage&) -> Result<void> { return Error("no"); };
    // Two chains, each opened by an Also row: A with A else, and B with B else and B else else. A,
    // B and B else list one opcode each and are passed over for others, while the two Every rows
    // list none and are offered every message.
    std::vector<KindRow> rows;
    rows.push_back({ 1, Chain::Also, Claim::Leaves, Place::Message, "A", [](Message const& m) { return m.has_opcode(0x01, 0x02); }, decoded, {},
        { opcode_key(0x01, 0x02) } });
    rows.push_back({ 1, Chain::Else, Claim::Leaves, Place::Every, "A else", any_message, decoded, {} });
    rows.push_back({ 2, Chain::Also, Claim::Leaves, Place::Message, "B", [](Message const& m) { return m.has_opcode(0x03, 0x04); }, rejected, {},
        { opcode_key(0x03, 0x04) } });
    rows.push_back({ 2, Chain::Else, Claim::Leaves, Place::Message, "B else", [](Message const& m) { return m.has_opcode(0x03, 0x04); }, decoded, {},
        { opcode_key(0x03, 0x04) } });
    rows.push_back({ 2, Chain::Else, Claim::Leaves, Place::Every, "B else else", any_message, decoded, {} });

    struct Case {
        char const* name;
        Bytes message;
        std::vector<std::string> seen;
        std::uint64_t unknown;
    };
    // For 03 04, A is passed over, so A else runs; B runs and rejects, B else finds, and that
    // leaves out B else else. For 05 06 both Every rows decode the message, but that does not make
    // its kind known, so unknown is 1. The last case is too short to hold an opcode and ends the
    // same way.
    Case const cases[] = {
        { "01 02: A found, so its Else row is left out", test::message(0x0201, Bytes { 0x01 }), { "A", "B else else" }, 0 },
        { "03 04: A passed over, B rejects, B else finds", test::message(0x0403, Bytes { 0x01 }),
            { "A else", "B", "B else" }, 0 },
        { "05 06: no row lists it", test::message(0x0605, Bytes { 0x01 }), { "A else", "B else else" }, 1 },
        { "no opcode", Bytes { 0x01 }, { "A else", "B else else" }, 1 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, so that no counts carry over from the case before.
        KindTable table(rows);
        combat::DataStorage store;
        DecoderState state;
        i18n::SkillNames const skill_names;
        StoreEntities known(store, skill_names);
        Context context { DISPATCH_TIME, state, known };
        table.run(make_message(c.message), context, store);
        std::vector<std::string> seen;
        for (KindRow const& row : table.rows()) {
            // A row counts as seen once its decoder ran, whatever it answered, which is why the
            // rejecting B is listed for 03 04.
            if (row.counters.seen > 0)
                seen.emplace_back(row.name);
        }
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(table.unknown(), c.unknown);
    }
}

TEST(MessageDispatch, kind_table_runs_in_stage_order)
{
    KindTable const table = KindTable::standard();
    int last = 0;
    for (KindRow const& kind : table.rows()) {
        // Outside rows take no part in the order, so their stage may be lower than that of the row
        // before them.
        if (kind.place == Place::Outside)
            continue;
        EXPECT_GE(kind.stage, last) << kind.name;
        EXPECT_NE(kind.stage, 30);
        EXPECT_NE(kind.stage, 42);
        last = kind.stage;
    }
    // Pins both ends of the order: hits come first, and since stages do not fall from row to row,
    // the last one is also the highest. A row added behind stage 46 needs this number changed.
    EXPECT_EQ(table.rows().front().name, "hits");
    EXPECT_EQ(last, 46);
}

TEST(MessageDispatch, name_list_keeps_the_longest_name_of_an_entity)
{
    // Each case ends in one of two places: nickname is the name given at once, pending the one
    // kept back for the entity. The other has to stay empty.
    struct Case {
        char const* name;
        std::vector<NameListEntry> entries;
        bool in_combat;
        std::optional<std::string> nickname;
        std::optional<std::string> pending;
    };
    // The figures after the name are the start and end of its range. 10 to 12 covers two bytes and
    // 20 to 24 four, so the second entry wins there; 10 to 14 and 20 to 24 cover four each, and
    // the first stays. The CJK name takes six bytes for its two characters, hence 10 to 16.
    Case const cases[] = {
        { "single plain name waits for a first hit", { { 900, "Alda", 10, 14 } }, false, std::nullopt, "Alda" },
        { "single CJK name is a roster name", { { 900, "검성", 10, 16 } }, false, "검성", std::nullopt },
        { "single name of a fighter is a roster name", { { 900, "Alda", 10, 14 } }, true, "Alda", std::nullopt },
        { "longer range wins", { { 900, "Al", 10, 12 }, { 900, "Alda", 20, 24 } }, false, std::nullopt, "Alda" },
        { "equal ranges keep the first", { { 900, "Alda", 10, 14 }, { 900, "Bren", 20, 24 } }, false, std::nullopt, "Alda" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchFixture f;
        f.script.names = c.entries;
        // A roster name goes only to an entity the store knows.
        test::StoreSetup(*f.store).player(900);
        // With the entity also a target, the same plain name that would wait becomes a nickname
        // straight away.
        if (c.in_combat)
            test::StoreSetup(*f.store).target(900);
        // The scripted decoders do not read the body; the message only has to bring the name rows
        // to run.
        f.dispatcher.message(test::message(0x0177, Bytes { 0x00 }), MessagePlace::Stream, DISPATCH_TIME);
        EXPECT_EQ(f.store->names().nickname_of(900), c.nickname);
        auto pending = f.store->read([](combat::StorageState const& s) -> std::optional<std::string> {
            auto found = s.entities.pending_names.find(900);
            return found == s.entities.pending_names.end() ? std::nullopt : std::optional(found->second);
        });
        EXPECT_EQ(pending, c.pending);
    }
}

TEST(MessageDispatch, player_list_runs_only_when_no_roster_name_was_given)
{
    DispatchFixture f;
    // 902 is known to the store as well, so its missing name can only come from the player list
    // being left out, not from an unknown entity.
    test::StoreSetup(*f.store).player(900).player(901).player(902);
    f.script.names = { { 900, "Alda", 10, 14 }, { 901, "Bren", 20, 24 } };
    f.script.players = { { 902, "Cato", 0, 4 } };
    f.dispatcher.message(test::message(0x0177, Bytes { 0x00 }), MessagePlace::Stream, DISPATCH_TIME);
    EXPECT_EQ(f.store->names().nickname_of(900), "Alda");
    EXPECT_FALSE(f.store->names().nickname_of(902).has_value());

    // With no names in the script the name list row rejects the message, and the player list row
    // gets its turn.
    DispatchFixture g;
    test::StoreSetup(*g.store).player(902);
    g.script.players = { { 902, "Cato", 0, 4 } };
    g.dispatcher.message(test::message(0x0177, Bytes { 0x00 }), MessagePlace::Stream, DISPATCH_TIME);
    EXPECT_EQ(g.store->names().nickname_of(902), "Cato");
}

TEST(MessageDispatch, summon_owner_relinks_only_linked_summons)
{
    struct Case {
        char const* name;
        bool linked_before;
        combat::EntityId owner_after;
    };
    // An owner of 0 stands for a summon without a link. In the second case 500 starts out linked
    // to 400 and has to end at 401.
    Case const cases[] = {
        { "not linked: nothing", false, 0 },
        { "linked: the message's owner takes it", true, 401 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchFixture f;
        if (c.linked_before)
            f.store->entities().confirm_summon(500, 400);
        f.script.summon_owner = SummonOwner { .summon = 500, .owner = 401 };
        f.dispatcher.message(test::message(0x8D04, Bytes { 0x00 }), MessagePlace::Stream, DISPATCH_TIME);
        // A missing link is read as 0, so that it can be compared with the case's owner.
        auto owner = f.store->read([](combat::StorageState const& s) { return s.entities.owners.contains(500) ? s.entities.owners.at(500) : 0u; });
        EXPECT_EQ(owner, c.owner_after);
    }
}

TEST(MessageDispatch, dot_fallback_runs_only_for_unclaimed_messages)
{
    test::DotTick tick;
    tick.raw_skill = 1'103'000'00; // skill 1,103,000
    Bytes plain = test::dot_message(tick);

    DispatchFixture f;
    // The tick's raw skill is 110,300,000, the skill id times 100; the list holds the plain id
    // 1,103,000.
    f.dispatcher.state().dot_ids = { 1'103'000 };
    f.dispatcher.message(plain, MessagePlace::Stream, DISPATCH_TIME);
    EXPECT_EQ(f.store->generation(), 1u);

    // A 05 38 message that carries a hit record is claimed by the hit decoder.
    DispatchFixture g;
    g.dispatcher.state().dot_ids = { 1'103'000 };
    test::HitRecord record;
    record.raw_skill = 3'050'000;
    record.result = 1;
    record.target = 5555;
    // The hit record sits behind two filler bytes and its own 04 38, so it is found inside the
    // body and not as the message's own opcode.
    Bytes carrier = test::message(0x3805, test::join({ { 0x01, 0x02 }, { 0x04, 0x38 }, test::hit_record(record) }));
    g.dispatcher.message(carrier, MessagePlace::Stream, DISPATCH_TIME);
    // A single record, that of target 5555, shows that the bytes were not booked a second time as
    // a tick for another target.
    g.store->read([](combat::StorageState const& s) {
        EXPECT_TRUE(s.targets.records.contains(5555));
        EXPECT_EQ(s.targets.records.size(), 1u);
    });

    // So is one whose name stages found a name.
    DispatchFixture h;
    h.dispatcher.state().dot_ids = { 1'103'000 };
    h.script.players = { { 902, "Cato", 0, 4 } };
    h.dispatcher.message(plain, MessagePlace::Stream, DISPATCH_TIME);
    // The same tick gave generation 1 above; 0 here means it was not booked, and also that the
    // found name does not move the generation.
    EXPECT_EQ(h.store->generation(), 0u);
}

TEST(MessageDispatch, kind_table_counts_seen_decoded_and_rejected_by_name)
{
    auto store = std::make_shared<combat::DataStorage>();
    // Kept outside the dispatcher as well, so that the counters can be read after the messages
    // ran.
    auto table = std::make_shared<KindTable>(KindTable::standard());
    MessageDispatcher dispatcher(store, std::make_shared<i18n::SkillNames>(), table, { 1'103'000 });
    test::HitRecord unknown_target;
    unknown_target.target = 50; // an id below 100 that no spawn announced
    test::DotTick tick;
    tick.raw_skill = 1'103'000'00;
    Bytes const messages[] = {
        test::hit_message({ test::HitRecord {} }),
        test::hit_message({ unknown_target }),
        test::dot_message(tick),
        test::message(0xEEEE, Bytes { 0x01 }),
        test::message(0x921B, Bytes { 0x01 }),
    };
    // All five go through one dispatcher, so the counts below are sums over the whole run.
    for (Bytes const& message : messages)
        dispatcher.message(message, MessagePlace::Stream, DISPATCH_TIME);

    struct Case {
        char const* row;
        std::uint64_t seen;
        std::uint64_t decoded;
        std::vector<std::pair<std::string, std::uint64_t>> rejected;
    };
    // In each case seen equals decoded plus the rejections: hits have 2 = 1 + 1, where the default
    // record is booked and the one with target 50 refused. The player records and player list rows
    // see all five messages, since nothing claims a message away from them.
    Case const cases[] = {
        { "hits", 2, 1, { { "hit_unknown_target", 1 } } },
        { "embedded hits", 3, 0, { { "hit_not_found", 3 } } },
        { "damage over time", 1, 1, {} },
        { "hp update", 1, 0, { { "entity_out_of_range", 1 } } },
        { "party join", 0, 0, {} },
        // Rows that answer with a fixed name count it the same way.
        { "player records", 5, 0, { { "none_found", 5 } } },
        { "player list", 5, 0, { { "none_found", 5 } } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.row);
        auto row = std::find_if(table->rows().begin(), table->rows().end(), [&](KindRow const& r) { return r.name == c.row; });
        // Stops the case when a row was renamed or removed; going on would read through the end
        // iterator.
        ASSERT_NE(row, table->rows().end());
        EXPECT_EQ(row->counters.seen, c.seen);
        EXPECT_EQ(row->counters.decoded, c.decoded);
        EXPECT_EQ(row->counters.rejected, c.rejected);
    }
    // EE EE and nothing else is of a kind no row knows.
    EXPECT_EQ(table->unknown(), 1u);
    EXPECT_NE(table->counters_text().find("hits: seen 2, decoded 1, rejected hit_unknown_target=1\n"), std::string::npos);
}

TEST(MessageDispatch, row_counters_add_up_fixed_and_built_names_alike)
{
    RowCounters counters;
    // A count keyed on the address of the text would list none_found twice.
    std::string const built(NONE_FOUND); // the same text at another address
    counters.count_fixed_rejection(NONE_FOUND);
    counters.count_rejection(built);
    counters.count_fixed_rejection("no_owner");
    counters.count_fixed_rejection(NONE_FOUND);
    counters.count_rejection("no_owner");
    using Counts = std::vector<std::pair<std::string, std::uint64_t>>;
    // none_found is counted twice as a fixed name and once as a built one, which makes 3; no_owner
    // once each way, which makes 2. The order is part of the check and is not alphabetical.
    EXPECT_EQ(counters.rejected, (Counts { { "none_found", 3 }, { "no_owner", 2 } }));

    // Once the list is emptied, a fixed name has to start a new entry at 1. Nothing remembered
    // about its old place in the list may be used after that.
    counters.rejected.clear();
    counters.count_fixed_rejection(NONE_FOUND);
    EXPECT_EQ(counters.rejected, (Counts { { "none_found", 1 } }));
}

}
}
