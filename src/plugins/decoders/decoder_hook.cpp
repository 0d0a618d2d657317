/*
 * Runs the plugins' decoders over each game message and queues what they read.
 * install_decoder_hook builds an immutable DecoderTable and hands the message hook a closure that
 * shares its ownership. run_decoders then parses the frame header, drops opcodes that no decoder
 * reads, and tries the matching decoders in load order. Each success becomes one event in the
 * shared queue.
 */
#include "plugins/decoders/decoder_hook.h"

#include "base/clock.h"
#include "capture/messages/message_hook.h"

#include <algorithm>

namespace ky::plugins {

namespace {

// The length prefix ahead of the opcode: one to five bytes, the last with its
// top bit clear. Only its length matters here.
constexpr std::size_t MAX_LENGTH_FIELD_BYTES = 5;

// The first wire byte is the low half: bytes 1E 37 give 0x371E. The table's constructor and
// run_decoders must build keys alike, or lookups miss.
std::uint16_t opcode_key(std::uint8_t first, std::uint8_t second) { return static_cast<std::uint16_t>(first | (second << 8)); }

}

DecoderTable::DecoderTable(DecoderHookSources sources)
    : m_sources(std::move(sources))
{
    for (auto const& plugin : m_sources.plugins) {
        for (auto const& decoder : plugin.decoders) {
            m_opcodes.set(opcode_key(decoder.opcode[0], decoder.opcode[1]));
            ++m_decoder_count;
        }
    }
}

void run_decoders(DecoderTable const& table, std::span<std::uint8_t const> message)
{
    std::size_t length_bytes = 0;
    while (true) {
        // Tested before the index below, so an empty message or a prefix that never ends returns
        // without reading past the end.
        if (length_bytes == message.size() || length_bytes == MAX_LENGTH_FIELD_BYTES)
            return;
        if (!(message[length_bytes++] & 0x80))
            break;
    }
    if (message.size() < length_bytes + 2)
        return;
    std::uint8_t const first = message[length_bytes];
    std::uint8_t const second = message[length_bytes + 1];
    // Most of the work is behind this test: the turned-off ids are not even copied for an opcode
    // nobody reads.
    if (!table.reads_opcode(opcode_key(first, second)))
        return;
    auto const payload = message.subspan(length_bytes + 2);

    auto const& sources = table.sources();
    std::vector<std::string> const turned_off = sources.turned_off_ids ? sources.turned_off_ids() : std::vector<std::string> {};
    // The outer optional tells whether the entity was asked for, the inner one whether it is
    // known. An unknown answer is thus remembered too, and every decoder of this message compares
    // against the same id.
    std::optional<std::optional<std::int64_t>> local; // read once, at the first decoder that asks
    for (auto const& plugin : sources.plugins) {
        if (std::find(turned_off.begin(), turned_off.end(), plugin.id) != turned_off.end())
            continue;
        for (auto const& decoder : plugin.decoders) {
            if (decoder.opcode[0] != first || decoder.opcode[1] != second)
                continue;
            // Each decoder starts at the payload's first byte with a full budget, so neither a
            // failure nor a long read affects the next one.
            ByteReader reader(payload);
            ReadBudget budget;
            auto object = read_fields(decoder, reader, budget);
            if (!object)
                continue;
            if (decoder.self) {
                if (!local)
                    local = sources.local_entity ? sources.local_entity() : std::nullopt;
                // A value of 2^63 or more is no entity id: read_fields gives none for it.
                if (!*local || !object->self || *object->self != **local)
                    continue;
            }
            if (!sources.queue)
                continue;
            // The queue works with the monotonic clock, which clock changes do not move; the
            // event's own time below is wall-clock time.
            std::uint64_t const now = monotonic_ms();
            QueuedEvent event;
            event.plugin = plugin.id;
            event.event = "decoded:" + decoder.name;
            event.queued = now;
            event.data_json = std::move(object->json);
            event.at = static_cast<std::int64_t>(unix_time_ms());
            event.hold = !decoder.immediate && plugin.holds_character;
            sources.queue->push(std::move(event), now);
        }
    }
}

void install_decoder_hook(DecoderHookSources sources)
{
    auto table = std::make_shared<DecoderTable const>(std::move(sources));
    if (table->empty()) {
        capture::set_message_hook(nullptr);
        return;
    }
    // The hook shares the table with the dispatcher's cached copy until both let go.
    capture::set_message_hook(std::make_shared<std::function<void(std::span<std::uint8_t const>)> const>(
        [table](std::span<std::uint8_t const> message) { run_decoders(*table, message); }));
}

}
