/*
 * Sends whole messages, length and opcode included, through a DecoderTable and checks the events
 * that reach the queue. World holds the settings and the queue; its sources() builds two plugins
 * around them, and run() makes a table, feeds it one message and drains the queue into lines of
 * text. The tests on times and on installing skip run(), because they need the events themselves
 * or the hook that capture calls. The callbacks in the sources point back at the World, so it has
 * to outlive every table made from it.
 */
#include "plugins/decoders/decoder_hook.h"

#include "base/clock.h"
#include "base/hex.h"
#include "capture/messages/message_hook.h"
#include "json/json.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

// Blanks are only there for reading and are dropped before decoding. Text that is not hex makes
// value() throw, which fails the test.
std::vector<std::uint8_t> bytes_of(std::string_view spaced)
{
    std::string hex;
    for (char c : spaced) {
        if (c != ' ')
            hex += c;
    }
    return decode_hex(hex).value();
}

// A declaration that is refused is reported with its text, and the test goes on with an empty
// decoder.
CompiledDecoder decoder_of(std::string_view declaration)
{
    auto given = ky::json::read_text<DecoderSpec>(declaration);
    EXPECT_TRUE(given.has_value()) << declaration;
    auto decoder = compile_decoder(given.value_or(DecoderSpec {}));
    EXPECT_TRUE(decoder.has_value()) << declaration;
    return decoder.value_or(CompiledDecoder {});
}

// Plugin a: "empty" on 1b 92 with no fields, "ten" on 1b 92 needing ten bytes,
// "who" on 21 37 with self. Plugin b: "empty" on 1b 92 as well, immediate.
struct World {
    std::vector<std::string> turned_off;
    std::optional<std::int64_t> local;
    // Copied into the plugins when sources() is called, so a test has to set it first. The two
    // members above are read through callbacks each time they are asked for.
    bool holds_character { false };
    // Shared with each table, so events can still be taken after the table is gone.
    std::shared_ptr<EventQueue> queue { std::make_shared<EventQueue>() };

    DecoderHookSources sources()
    {
        DecoderHookSources sources;
        sources.plugins.push_back(PluginDecoders { "a", holds_character,
            {
                decoder_of(R"({"name":"empty","opcode":"1b 92","fields":[]})"),
                decoder_of(R"({"name":"ten","opcode":"1b 92","fields":[{"name":"a","type":"u64"},{"name":"b","type":"u16"}]})"),
                decoder_of(R"({"name":"who","opcode":"21 37","fields":[{"name":"id","type":"varint"},{"name":"v","type":"u8"}],"self":"id"})"),
                decoder_of(R"({"name":"one","opcode":"0a 0b","fields":[{"type":"skip:1"}]})"),
            } });
        sources.plugins.push_back(PluginDecoders { "b", holds_character,
            { decoder_of(R"({"name":"empty","opcode":"1b 92","fields":[],"immediate":true})") } });
        // Captures this: moving or copying a World after this call would leave the callbacks
        // looking at the old object.
        sources.turned_off_ids = [this] { return turned_off; };
        sources.local_entity = [this] { return local; };
        sources.queue = queue;
        return sources;
    }

    // Every queued event as "plugin event data hold".
    std::vector<std::string> run(std::string_view message)
    {
        // A new table for each call, while the queue stays the same. take_all() empties it, so a
        // second run() does not show the events of the first.
        DecoderTable const table(sources());
        run_decoders(table, bytes_of(message));
        std::vector<std::string> lines;
        for (auto const& event : queue->take_all())
            lines.push_back(fmt::format("{} {} {}{}", event.plugin, event.event, event.data_json, event.hold ? " held" : ""));
        return lines;
    }
};

using Lines = std::vector<std::string>;

TEST(DecoderHook, messages_give_the_events_of_their_decoders)
{
    struct Case {
        char const* name;
        std::string_view message;
        Lines events;
    };
    // A message is a varint length, two opcode bytes and the payload. The length is passed over
    // but not compared with the size: 0E stands before both nine and ten payload bytes. It may
    // take up to five bytes, and a fifth that still continues gives no events. Decoder "ten" needs
    // 8 + 2 bytes, so nine leave it silent without stopping the others. Events come in the order
    // of the plugins, then of their decoders.
    Case const cases[] {
        { "length and one byte", "05 1B", {} },
        { "empty payload", "05 1B 92", { "a decoded:empty {}", "b decoded:empty {}" } },
        { "nine payload bytes", "0E 1B 92 01 02 03 04 05 06 07 08 09", { "a decoded:empty {}", "b decoded:empty {}" } },
        { "ten payload bytes", "0E 1B 92 01 00 00 00 00 00 00 00 02 00",
            { "a decoded:empty {}", R"(a decoded:ten {"a":1,"b":2})", "b decoded:empty {}" } },
        { "five length bytes", "80 80 80 80 00 1B 92", { "a decoded:empty {}", "b decoded:empty {}" } },
        { "five length bytes all continuing", "80 80 80 80 80 1B 92", {} },
        { "length runs out", "80 80", {} },
        { "opcode cut", "80 01 1B", {} },
        { "empty", "", {} },
        { "other opcode", "05 92 1B", {} },
        { "skip over an empty payload", "05 0A 0B", {} },
        { "skip over one byte", "05 0A 0B 00", { "a decoded:one {}" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        EXPECT_EQ(world.run(c.message), c.events);
    }
}

TEST(DecoderHook, self_lets_through_only_the_local_player)
{
    struct Case {
        char const* name;
        std::optional<std::int64_t> local;
        std::string_view message;
        Lines events;
    };
    // The bytes 96 01 are the varint 150 (0x16 + 128), followed by v = 7. Nine bytes of 80 and
    // then 01 give 2 to the power 63, which no signed entity can equal, so it is dropped even with
    // a local entity of 0. The largest signed value still matches.
    Case const cases[] {
        { "local player unknown", std::nullopt, "05 21 37 96 01 07", {} },
        { "another entity", 151, "05 21 37 96 01 07", {} },
        { "the local player", 150, "05 21 37 96 01 07", { R"(a decoded:who {"id":150,"v":7})" } },
        { "top bit of 64", 0, "05 21 37 80 80 80 80 80 80 80 80 80 01 07", {} },
        { "largest entity", 9223372036854775807, "05 21 37 FF FF FF FF FF FF FF FF 7F 07",
            { R"(a decoded:who {"id":9223372036854775807,"v":7})" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.local = c.local;
        EXPECT_EQ(world.run(c.message), c.events);
    }
}

TEST(DecoderHook, turned_off_plugins_hear_nothing)
{
    World world;
    world.turned_off = { "a" };
    EXPECT_EQ(world.run("05 1B 92"), (Lines { "b decoded:empty {}" }));
    world.turned_off = { "a", "b" };
    EXPECT_EQ(world.run("05 1B 92"), Lines {});
}

TEST(DecoderHook, plugins_with_the_character_hold_decoded_events_unless_immediate)
{
    World world;
    world.holds_character = true;
    // Both plugins hold the character, but b's decoder is declared immediate, so only the event of
    // a is held.
    EXPECT_EQ(world.run("05 1B 92"), (Lines { "a decoded:empty {} held", "b decoded:empty {}" }));
}

TEST(DecoderHook, events_carry_the_clock_of_their_reading)
{
    World world;
    // Fixes the clock until the end of the test, so both times of an event can be compared
    // exactly.
    ScopedReplayTime const time(1'700'000'000'123);
    DecoderTable const table(world.sources());
    run_decoders(table, bytes_of("05 1B 92"));
    auto events = world.queue->take_all();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].at, 1'700'000'000'123);
    EXPECT_EQ(events[0].queued, 1'700'000'000'123u);
}

TEST(DecoderHook, installed_only_while_some_plugin_decodes)
{
    World world;
    install_decoder_hook(world.sources());
    auto hook = capture::message_hook();
    ASSERT_NE(hook, nullptr);
    auto message = bytes_of("05 1B 92");
    (*hook)(message);
    // One "empty" event from each plugin; "ten" finds no payload to read.
    EXPECT_EQ(world.queue->take_all().size(), 2u);

    DecoderHookSources none;
    // A plugin without decoders does not count as decoding, so this install removes the hook. It
    // also keeps the hook from outliving the World its callbacks point at.
    none.plugins.push_back(PluginDecoders { "a", false, {} });
    none.queue = world.queue;
    install_decoder_hook(std::move(none));
    EXPECT_EQ(capture::message_hook(), nullptr);
    // The handle taken before the swap still runs its own table safely.
    (*hook)(message);
    // The old table still has both plugins and the same queue, so its events arrive here.
    EXPECT_EQ(world.queue->take_all().size(), 2u);
}

}
}
