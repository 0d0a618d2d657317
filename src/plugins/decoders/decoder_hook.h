#pragma once

#include "plugins/decoders/decoders.h"
#include "plugins/decoders/event_queue.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ky::plugins {

// One loaded plugin as its decoders see it.
struct PluginDecoders {
    std::string id;
    // The manifest's permissions hold "events:character": its decoded events are
    // held half a second unless the decoder is immediate.
    bool holds_character { false };
    std::vector<CompiledDecoder> decoders; // manifest order
};

// Everything the message hook reads. The plugins are a copy taken at load (their
// decoders never change after it); the rest is read live at each message.
struct DecoderHookSources {
    std::vector<PluginDecoders> plugins; // load order
    // Copies the ids of the plugins the user turned off, under their read lock.
    std::function<std::vector<std::string>()> turned_off_ids;
    // The local player's entity id, under the combat store's read lock; nothing
    // while it is unknown or the store is not available.
    std::function<std::optional<std::int64_t>()> local_entity;
    // The host's pending events; shared by the host and every hook built on it.
    std::shared_ptr<EventQueue> queue;
};

// The decoders of one plugin load, ready to run on the capture thread. Read-only
// after construction; any thread.
class DecoderTable {
public:
    explicit DecoderTable(DecoderHookSources sources);

    // True when no plugin declares a decoder.
    bool empty() const { return m_decoder_count == 0; }
    DecoderHookSources const& sources() const { return m_sources; }
    // True when some decoder reads messages of this opcode (first wire byte low).
    bool reads_opcode(std::uint16_t opcode) const { return m_opcodes.test(opcode); }

private:
    DecoderHookSources m_sources;
    std::bitset<65536> m_opcodes;
    std::size_t m_decoder_count { 0 };
};

// The message hook's body: one framed game message (length varint, two opcode
// bytes, payload). Runs every matching decoder of every plugin not turned off and
// queues each result as "decoded:{name}" for its plugin. Malformed frames and
// failing decoders give nothing and no log line. Capture thread.
void run_decoders(DecoderTable const& table, std::span<std::uint8_t const> message);

// Installs run_decoders over `sources` as the message hook when some plugin
// declares a decoder, and clears the hook otherwise; the previous hook is
// released either way. Any thread.
void install_decoder_hook(DecoderHookSources sources);

}
