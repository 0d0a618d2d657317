// The frame-cutting side of the stream processor: frames, tunnels, nested and
// embedded bundles, the skill hint and the second pass's HP records.

#include "capture/messages/message_dispatcher.h"
#include "capture/messages/message_hook.h"
#include "capture/messages/outside_records.h"
#include "capture/stream/packet_accumulator.h"
#include "capture/stream/stream_processor.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/hp/hp_write.h"
#include "support/identity_records.h"
#include "support/message_recorder.h"
#include "support/store_builders.h"
#include "support/wire.h"

#include <gtest/gtest.h>

namespace ky::capture {
namespace {

using test::Bytes;

// Fills the fields with one repeated byte, so messages built with different tags can be told apart
// by comparing their bytes. The larger sizes used below leave room to cut a message in the middle.
Bytes plain_message(std::uint8_t tag, std::size_t size = 6)
{
    Bytes fields(size, tag);
    return test::message(0x3602, fields);
}

constexpr std::int64_t STREAM_TIME = 1'760'000'000'000;

std::shared_ptr<combat::DataStorage> new_store()
{
    return std::make_shared<combat::DataStorage>();
}

// A processor whose messages go through the message dispatcher.
StreamProcessor dispatching(std::shared_ptr<combat::DataStorage> store,
    std::shared_ptr<const i18n::SkillNames> names = std::make_shared<i18n::SkillNames>())
{
    auto dispatcher = std::make_unique<MessageDispatcher>(store, std::move(names));
    return StreamProcessor(std::move(dispatcher));
}

// Reads the HP map directly and returns nullopt when the entity has no entry, which lets a test
// tell a record that was refused from one that stored a value.
std::optional<std::int64_t> hp_of(combat::DataStorage& store, combat::EntityId entity)
{
    return store.read([&](combat::StorageState const& s) -> std::optional<std::int64_t> {
        auto found = s.hp.hp_now.find(entity);
        if (found == s.hp.hp_now.end())
            return std::nullopt;
        return found->second;
    });
}

// Entity 666 at 10,000 HP, as the game writes it outside whole messages.
Bytes const HP_RECORD { 0x8D, 0x9A, 0x05, 0x02, 0x01, 0x00, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };

// Records what the record readers outside whole messages are offered. Given a
// store, it keeps the spawn mentions the message side would take as new spawns.
class StoringSink : public MessageSink {
public:
    // Without a store no spawn mention is filtered, and their offsets are all kept.
    explicit StoringSink(std::shared_ptr<combat::DataStorage> store = nullptr)
        : m_store(std::move(store))
    {
    }

    void message(std::span<const std::uint8_t>, MessagePlace, std::int64_t) override { }
    void bundle_started() override { }
    void bundle_finished() override { }
    // The bytes are copied out of the span so that a test can compare them after the processor's
    // call has returned.
    void self_and_player_records(std::span<const std::uint8_t> bytes, std::int64_t) override { self_records.emplace_back(bytes.begin(), bytes.end()); }
    void party_roster(std::span<const std::uint8_t> bytes, std::int64_t) override { rosters.emplace_back(bytes.begin(), bytes.end()); }
    void spawn_mention(std::span<const std::uint8_t>, std::size_t offset, std::uint32_t key, std::optional<std::uint32_t> npc_code, std::int64_t) override
    {
        // The filter sits here and not in the processor: the mention is offered either way, and
        // the store decides whether the entity and NPC code count as new.
        if (!m_store || is_new_spawn(*m_store, key, npc_code))
            summon_offsets.push_back(offset);
    }
    void spawn_list_entry(std::span<const std::uint8_t>, SpawnListEntry const& entry, std::int64_t) override { spawn_lists.push_back(entry); }
    void hp_record(std::uint32_t entity, std::uint32_t hp) override { hp_records.emplace_back(entity, hp); }
    void character_list(std::span<const std::uint8_t> bytes, std::size_t) override { character_lists.emplace_back(bytes.begin(), bytes.end()); }
    void actor_record(std::span<const std::uint8_t>, std::size_t offset, std::int64_t) override { death_offsets.push_back(offset); }

    std::vector<Bytes> self_records;
    std::vector<Bytes> rosters;
    std::vector<std::size_t> summon_offsets;
    std::vector<std::size_t> death_offsets;
    std::vector<SpawnListEntry> spawn_lists;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hp_records;
    std::vector<Bytes> character_lists;

private:
    std::shared_ptr<combat::DataStorage> m_store;
};

// The return value covers the three complete frames and leaves the half frame out, so the caller
// knows those bytes are still unconsumed. Its HP record is stored all the same, because the second
// pass searches the tail that the frame cutter could not use.
TEST(StreamProcessor, three_frames_are_dispatched_and_a_half_frame_waits_for_the_second_pass)
{
    test::MessageRecorder recorder;
    auto store = new_store();
    StreamProcessor processor = dispatching(store);
    Bytes const a = plain_message(0x11), b = plain_message(0x22), c = plain_message(0x33);
    // The fourth frame announces 40 bytes and carries an HP record in its first part.
    Bytes half = test::varint(44);
    // Fourteen bytes follow the length, well short of the 40 announced, so the frame stays
    // incomplete for the whole test.
    half.insert(half.end(), HP_RECORD.begin(), HP_RECORD.end());
    Bytes const input = test::join({ a, b, c, half });

    EXPECT_EQ(processor.process_bytes(input, STREAM_TIME), a.size() + b.size() + c.size());
    auto const messages = recorder.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], a);
    EXPECT_EQ(messages[2], c);
    EXPECT_EQ(hp_of(*store, 666), 10'000);
}

// The same bytes are searched twice, once as a partial frame and again when the frame is complete.
// Setting the HP to 5 between the two feeds exposes a second application: the first record would
// put 10,000 back.
TEST(StreamProcessor, records_of_a_frame_still_arriving_are_applied_once)
{
    auto store = new_store();
    StreamProcessor processor = dispatching(store);
    PacketAccumulator accumulator;
    Bytes body { 0x02, 0x36 };
    body.insert(body.end(), HP_RECORD.begin(), HP_RECORD.end());
    Bytes second_record = HP_RECORD;
    // Bytes 6 to 9 hold the HP with the low byte first, so 20 27 00 00 reads as 0x2720, or 10,016.
    second_record[6] = 0x20; // 10,016 HP
    // The entity is a LEB128 number in bytes 1 and 2: 9A 05 gives 26 + 5 * 128 = 666, and 9A 06
    // gives 26 + 6 * 128 = 794.
    second_record[2] = 0x06; // entity 794
    body.insert(body.end(), second_record.begin(), second_record.end());
    Bytes const whole = test::frame(body);
    // The cut falls at 18 bytes, past the whole first record but before the second one is
    // complete, so the first feed can apply just one of them.
    std::size_t const cut = 2 + 2 + HP_RECORD.size();

    // The feed reports false because no frame was completed, although a record in the partial
    // bytes has already reached the store.
    EXPECT_FALSE(accumulator.feed(std::span(whole).first(cut), processor, STREAM_TIME));
    EXPECT_EQ(hp_of(*store, 666), 10'000);
    // The entity's HP changes by other means; the old record must not overwrite it.
    test::StoreSetup(*store).hp(666, 5);

    EXPECT_TRUE(accumulator.feed(std::span(whole).subspan(cut), processor, STREAM_TIME));
    EXPECT_EQ(hp_of(*store, 666), 5);
    EXPECT_EQ(hp_of(*store, 794), 10'016);
    EXPECT_TRUE(accumulator.buffer().empty());
}

// A spawn record inside a message of another kind, whole in one packet or cut
// 14 bytes into the message: its NPC code and HP maximum are stored once the
// rest has arrived, and the record is handed to its decoder once.
TEST(StreamProcessor, a_spawn_record_cut_at_a_packets_end_is_applied_when_its_rest_arrives)
{
    test::SummonSpawnFields spawn;
    spawn.npc_code = 12'345;
    spawn.max_hp = 50'000;
    Bytes const whole = test::message(0x4401, test::join({ { 0x10, 0x40, 0x36 }, test::summon_spawn_body(spawn), Bytes(8, 0x10) }));
    // The first cut equals the full size, so a single feed delivers everything and gives the
    // baseline. The second leaves the record unfinished after the first feed, and both must end in
    // the same state.
    for (std::size_t cut : { whole.size(), std::size_t { 14 } }) {
        SCOPED_TRACE(cut);
        auto store = new_store();
        StreamProcessor processor = dispatching(store);
        PacketAccumulator accumulator;
        accumulator.feed(std::span(whole).first(cut), processor, STREAM_TIME);
        if (cut < whole.size())
            accumulator.feed(std::span(whole).subspan(cut), processor, STREAM_TIME + 10);
        EXPECT_EQ(store->entities().mob_code_of(70'001), 12'345u);
        EXPECT_EQ(store->hp().spawn_max_hp_of(70'001), 50'000);
        // The processor owns its sink and exposes it by the base type. The cast to a reference
        // throws std::bad_cast if the sink were of another type, which fails the test instead of
        // reading a wrong object.
        KindTable& kinds = dynamic_cast<MessageDispatcher&>(processor.sink()).kinds();
        // The count must be 1 for the cut message too, where the start of the record has been
        // searched before its rest arrived.
        EXPECT_EQ(kinds.rows()[*kinds.index_of("spawn record")].counters.seen, 1u);
        EXPECT_TRUE(accumulator.buffer().empty());
    }
}

TEST(StreamProcessor, a_frame_split_across_tunnel_records_is_dispatched_once)
{
    test::MessageRecorder recorder;
    StreamProcessor processor = dispatching(new_store());
    PacketAccumulator accumulator;
    Bytes const first = plain_message(0x11), second = plain_message(0x22, 30), third = plain_message(0x33);
    // Wraps a payload as one short item inside one tunnel record. The payload need not be a whole
    // frame, which is what lets a frame be spread over two records.
    auto record = [](std::span<const std::uint8_t> payload) {
        return test::tunnel_record(test::tunnel_short_item(TunnelReader::PAYLOAD_TAG, payload));
    };
    std::span<const std::uint8_t> const split(second);
    // The stream is recognised by two records in a row; the second frame then waits
    // for the record that completes it.
    Bytes const records[] = { test::join({ record(first), record(split.first(10)) }), record(split.subspan(10)), record(third) };

    // The first feed completes one frame and holds 10 bytes of the second, the next completes that
    // one, and the last brings a frame of its own. A count that jumped ahead would mean a partial
    // or repeated dispatch.
    std::size_t const expected_counts[] = { 1, 2, 3 };
    for (std::size_t i = 0; i < 3; ++i) {
        accumulator.feed(records[i], processor, STREAM_TIME);
        EXPECT_EQ(recorder.count(), expected_counts[i]);
    }

    auto const messages = recorder.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], first);
    // The joined message must equal the unsplit original, with no tunnel framing left between its
    // two parts.
    EXPECT_EQ(messages[1], second);
    EXPECT_EQ(messages[2], third);
    EXPECT_TRUE(processor.tunnel().active());
}

TEST(StreamProcessor, a_restart_drops_the_tunnel_payload_of_a_frame_cut_by_the_gap)
{
    test::MessageRecorder recorder;
    StreamProcessor processor = dispatching(new_store());
    Bytes const first = plain_message(0x11), cut = plain_message(0x22, 30), third = plain_message(0x33), fourth = plain_message(0x44);
    auto record = [](std::span<const std::uint8_t> payload) {
        return test::tunnel_record(test::tunnel_short_item(TunnelReader::PAYLOAD_TAG, payload));
    };
    Bytes const before = test::join({ record(first), record(std::span<const std::uint8_t>(cut).first(10)) });
    // All bytes are consumed although one message is unfinished: the tunnel records are complete,
    // and the 10 bytes of the cut frame now wait in the tunnel's payload, not in the caller's
    // buffer.
    EXPECT_EQ(processor.process_bytes(before, STREAM_TIME), before.size());
    EXPECT_EQ(recorder.count(), 1u);

    // The rest of the cut frame was lost; the owner restarts the stream.
    processor.restart_stream();
    Bytes const after = test::join({ record(third), record(fourth) });
    EXPECT_EQ(processor.process_bytes(after, STREAM_TIME), after.size());
    auto const messages = recorder.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], third);
    EXPECT_EQ(messages[2], fourth);
    EXPECT_TRUE(processor.tunnel().payload().empty());
}

// Each bundle holds a plain message next to the following level, the outermost carrying tag 1. The
// message with tag 5 lies in the fifth bundle, beyond the depth limit, so four messages arrive, in
// order from the outside in.
TEST(StreamProcessor, bundles_are_expanded_four_levels_deep)
{
    test::MessageRecorder recorder;
    StreamProcessor processor = dispatching(new_store());
    Bytes level = test::bundle(plain_message(5));
    // The unsigned counter ends the loop on reaching 0. A condition of depth >= 0 would hold
    // forever, since the value would wrap to 255.
    for (std::uint8_t depth = 4; depth >= 1; --depth)
        level = test::bundle(test::join({ plain_message(depth), level }));

    // The outer frame counts as consumed in full even though its innermost bundle is left
    // unopened, so the excess depth does not hold up the stream.
    EXPECT_EQ(processor.process_bytes(level, STREAM_TIME), level.size());
    auto const messages = recorder.messages();
    ASSERT_EQ(messages.size(), 4u);
    for (std::uint8_t depth = 1; depth <= 4; ++depth)
        EXPECT_EQ(messages[depth - 1], plain_message(depth));
}

TEST(StreamProcessor, a_bundle_embedded_in_a_message_goes_to_the_record_readers)
{
    auto sink = std::make_unique<StoringSink>();
    // The pointer is taken before ownership moves into the processor and stays valid as long as
    // the processor lives.
    StoringSink const* decoders = sink.get();
    StreamProcessor processor(std::move(sink));
    Bytes const inner = plain_message(0x44, 120);
    Bytes const body = test::bundle_body(static_cast<std::uint32_t>(inner.size()), test::lz4_block(inner));
    Bytes fields { 0x05 }; // a byte below 0x80 ahead of the length
    // The length is written as four more than the bytes that follow it, the same convention as the
    // half frame above, where 44 announces 40 bytes.
    Bytes const length = test::varint(static_cast<std::uint32_t>(body.size() + 4));
    fields.insert(fields.end(), length.begin(), length.end());
    fields.insert(fields.end(), body.begin(), body.end());
    // Trailing bytes keep the bundle from ending where the message does, so its end has to come
    // from its own length.
    fields.insert(fields.end(), { 0x01, 0x02, 0x03 });
    Bytes const carrier = test::message(0x3603, fields);

    processor.process_bytes(carrier, STREAM_TIME);

    // Searches for the unpacked inner message among all the recorded calls, since the readers may
    // be offered other stretches of bytes as well.
    auto contains = [&](std::vector<Bytes> const& calls) { return std::find(calls.begin(), calls.end(), inner) != calls.end(); };
    EXPECT_TRUE(contains(decoders->self_records));
    EXPECT_TRUE(contains(decoders->rosters));
}

// The hint is read from the middle message of a bundle of three. It must be absent at the first
// message, present from the carrier onwards and gone once the bundle is finished, so that it
// cannot leak into unrelated messages.
TEST(StreamProcessor, skill_hint_of_a_bundle_reaches_its_later_messages)
{
    auto names = std::make_shared<i18n::SkillNames>();
    ASSERT_TRUE(names->load(R"({"11020000": "Slash"})"));
    struct Case {
        const char* name;
        std::uint8_t actor_low; // the LEB128 actor: low byte, then 05
        std::optional<PendingSkill> expected;
    };
    Case const cases[] = {
        { "actor 666", 0x9A, PendingSkill { 666, 11'020'000 } },
        { "actor 99 is too small", 0x63, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = new_store();
        auto owned = std::make_unique<MessageDispatcher>(store, names);
        MessageDispatcher const* dispatcher = owned.get();
        StreamProcessor processor(std::move(owned));
        std::vector<std::optional<PendingSkill>> seen;
        // The hook samples the dispatcher's pending skill at the moment each message passes
        // through. It captures locals by reference, so it must be removed before they go out of
        // scope.
        capture::set_message_hook(std::make_shared<const std::function<void(std::span<const std::uint8_t>)>>(
            [&](std::span<const std::uint8_t>) { seen.push_back(dispatcher->state().pending_skill); }));
        // In LEB128 a byte of 0x80 or more announces another one. 0x9A therefore needs the 05
        // after it to make 666, while 0x63 is complete by itself and makes 99.
        Bytes actor = c.actor_low == 0x9A ? Bytes { 0x9A, 0x05 } : Bytes { c.actor_low };
        Bytes fields { 0x08, 0x3D, 0x38, 0x00, 0x00, 0x07, 0x38 };
        fields.insert(fields.end(), actor.begin(), actor.end());
        fields.push_back(0x00);
        fields.insert(fields.end(), { 0xE0, 0x27, 0xA8 }); // 11,020,000 in 24 bits
        Bytes const bundle = test::bundle(test::join({ plain_message(1), test::message(0x3604, fields), plain_message(2) }));
        processor.process_bytes(bundle, STREAM_TIME);
        // Cleared ahead of the assertions, because a failing ASSERT returns at once and would
        // leave the hook pointing at dead locals.
        capture::set_message_hook(nullptr);

        ASSERT_EQ(seen.size(), 3u);
        EXPECT_FALSE(seen[0].has_value());
        // Index 1 is the carrier itself: the hint is already set when its own hook call runs.
        for (std::size_t i = 1; i < 3; ++i) {
            ASSERT_EQ(seen[i].has_value(), c.expected.has_value());
            if (c.expected) {
                EXPECT_EQ(seen[i]->entity, c.expected->entity);
                EXPECT_EQ(seen[i]->skill, c.expected->skill);
            }
        }
        EXPECT_FALSE(dispatcher->state().pending_skill.has_value());
    }
}

// An HP above 100,000,000 is refused unless a known spawn maximum makes it plausible. With the top
// byte at FF the record reads 0xFF002710, or 4,278,200,080, which is accepted under a maximum of
// 5,000,000,000 and dropped when no maximum is stored.
TEST(StreamProcessor, hp_records_respect_the_limit_and_the_spawn_maximum)
{
    struct Case {
        const char* name;
        std::uint8_t top_byte;
        std::optional<std::int64_t> spawn_max;
        std::optional<std::int64_t> expected;
    };
    Case const cases[] = {
        { "plain", 0x00, std::nullopt, 10'000 },
        { "above 100,000,000", 0xFF, std::nullopt, std::nullopt },
        { "spawn maximum larger", 0xFF, 5'000'000'000, 0xFF00'2710 },
        { "maximum not from a spawn", 0xFF, std::nullopt, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = new_store();
        if (c.spawn_max) {
            test::StoreSetup(*store).spawn_max_hp(666, *c.spawn_max);
        }
        StreamProcessor processor = dispatching(store);
        Bytes record = HP_RECORD;
        // Byte 9 is the highest of the four HP bytes, so changing it alone takes the value far
        // past the limit while the rest of the record stays intact.
        record[9] = c.top_byte;
        // The second pass searches the ranges it is given, and this single one covers the whole
        // record.
        std::vector<framing::ByteRange> const spans { { 0, record.size() } };
        processor.second_pass(record, spans, STREAM_TIME);
        EXPECT_EQ(hp_of(*store, 666), c.expected);
    }
}

TEST(StreamProcessor, spawn_mentions_the_store_does_not_know_go_to_the_summon_decoder)
{
    // An empty stored value means the store knows no entity. The two lists hold the expected
    // offsets, which point just past the two opcode bytes: with one byte ahead of the opcode that
    // is 3.
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<std::pair<combat::EntityId, std::uint32_t>> stored;
        std::vector<std::size_t> summons;
        std::vector<std::size_t> deaths;
    };
    // 40 36, entity 666 (9A 05), then the NPC code 0x123456 before 00 00 02.
    Bytes const spawn_with_code { 0x11, 0x40, 0x36, 0x9A, 0x05, 0x56, 0x34, 0x12, 0x00, 0x00, 0x02, 0x00 };
    // The marker starts one byte after the entity: no NPC code.
    Bytes const spawn_without_code { 0x11, 0x40, 0x36, 0x9A, 0x05, 0x07, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00 };
    // The large id C1 84 3D decodes to 65 + 4 * 128 + 61 * 16,384 = 1,000,001, or 0xF4241. Its low
    // 16 bits, 0x4241, give the key 16,961 under which the mob is stored, so the mention counts as
    // known. In the last row a zero byte ahead of the opcode keeps the bytes from being taken as a
    // record at all.
    Case const cases[] = {
        { "unknown entity", spawn_with_code, std::nullopt, { 3 }, {} },
        { "known with the same code", spawn_with_code, std::pair { 666u, 0x123456u }, {}, {} },
        { "known with another code", spawn_with_code, std::pair { 666u, 0x654321u }, { 3 }, {} },
        { "known, no code in the mention", spawn_without_code, std::pair { 666u, 0x654321u }, {}, {} },
        { "large id looked up by its short key", { 0x11, 0x41, 0x36, 0xC1, 0x84, 0x3D, 0x07, 0x00, 0x40, 0x02, 0x00, 0x00 }, std::pair { 16'961u, 5u }, {}, {} },
        { "death", { 0x11, 0x44, 0x36, 0x9A, 0x05, 0x00, 0x00, 0x00 }, std::nullopt, {}, { 3 } },
        { "opcode after a zero byte", { 0x00, 0x40, 0x36, 0x9A, 0x05, 0x00, 0x00, 0x00 }, std::nullopt, {}, {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = new_store();
        if (c.stored)
            test::StoreSetup(*store).mob(c.stored->first, c.stored->second);
        // The sink shares the store prepared above, so its filter sees the mob that the case has
        // put there.
        auto sink = std::make_unique<StoringSink>(store);
        StoringSink const* decoders = sink.get();
        StreamProcessor processor(std::move(sink));
        std::vector<framing::ByteRange> const spans { { 0, c.bytes.size() } };
        processor.second_pass(c.bytes, spans, STREAM_TIME);
        EXPECT_EQ(decoders->summon_offsets, c.summons);
        EXPECT_EQ(decoders->death_offsets, c.deaths);
    }
}

// The sink has no store, so nothing downstream can hide a repeated record: the counts show exactly
// what the processor hands on.
TEST(StreamProcessor, the_second_pass_hands_each_record_on_once_without_reading_a_store)
{
    auto sink = std::make_unique<StoringSink>();
    StoringSink const* decoders = sink.get();
    StreamProcessor processor(std::move(sink));
    Bytes const list = test::spawn_list_record(4'321, 700, 1'058, "Gale");
    // Filler bytes separate the two records, placing the spawn list at offset 1 and the HP record
    // one byte after the list's end.
    Bytes const bytes = test::join({ { 0x10 }, list, { 0x10 }, HP_RECORD });
    std::vector<framing::ByteRange> const spans { { 0, bytes.size() } };

    processor.second_pass(bytes, spans, STREAM_TIME);
    ASSERT_EQ(decoders->spawn_lists.size(), 1u);
    EXPECT_EQ(decoders->spawn_lists[0].entity, 4'321u);
    EXPECT_EQ(decoders->spawn_lists[0].second_id, 700u);
    EXPECT_EQ(decoders->spawn_lists[0].name, "Gale");
    EXPECT_EQ(decoders->hp_records, (std::vector<std::pair<std::uint32_t, std::uint32_t>> { { 666, 10'000 } }));
    // The character list reader gets the whole searched range in one call, not a single record cut
    // out of it.
    EXPECT_EQ(decoders->character_lists, std::vector<Bytes> { bytes });

    // Searched again with the spawn list already behind: only what lies after it
    // is handed on a second time.
    processor.second_pass(bytes, spans, STREAM_TIME, 1 + list.size());
    EXPECT_EQ(decoders->spawn_lists.size(), 1u);
    EXPECT_EQ(decoders->hp_records.size(), 2u);
    EXPECT_EQ(decoders->character_lists.size(), 2u);
}

}
}
