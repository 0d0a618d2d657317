#pragma once

#include "capture/stream/framing.h"
#include "capture/stream/message_sink.h"
#include "capture/stream/player_ids.h"
#include "capture/stream/tunnel.h"
#include "combat/store/data_storage.h"
#include "i18n/skill_names.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace ky::capture {

// Turns the ordered bytes of one stream direction into game messages: unwraps
// tunnel records, cuts frames, expands bundles (four levels at most), hands every
// message to its message sink, and searches the bytes outside frames a second
// time for records that do not come as whole messages. Every call carries the
// time of the packet being processed, which it hands on unchanged.
// Owned and called by one thread (the capture dispatcher's, or a replay's own
// thread), so it needs no lock; the store takes its own locks.
class StreamProcessor {
public:
    static constexpr int MAX_BUNDLE_DEPTH = 4;

    // `skill_names` names the skills of the local player's death recaps; without
    // them the recaps' skills stay unnamed.
    StreamProcessor(std::shared_ptr<combat::DataStorage> storage, std::unique_ptr<MessageSink> sink,
        std::shared_ptr<const i18n::SkillNames> skill_names = nullptr);

    // Offered a direction's whole receive buffer; gives how many leading bytes it is
    // finished with. Never fails: what cannot be read is skipped or left.
    std::size_t process_bytes(std::span<const std::uint8_t> input, std::int64_t time_ms);

    // Cuts and handles the frames of a bare frame stream; gives the bytes consumed.
    std::size_t process_frames(std::span<const std::uint8_t> buffer, std::int64_t time_ms);

    // Expands one bundle body (from its FF FF on) at nesting depth `depth` (1 for a
    // bundle of the stream itself) and handles what it holds.
    void process_compressed(std::span<const std::uint8_t> body, int depth, std::int64_t time_ms);

    // The search for records outside whole messages over `buffer` and its `spans`.
    // Records that end at or before `fresh_from` were applied when the same bytes were
    // searched before, and are not applied again.
    void second_pass(std::span<const std::uint8_t> buffer, std::span<const framing::ByteRange> spans, std::int64_t time_ms,
        std::size_t fresh_from = 0);

    // The bytes offered next do not continue those offered before (the owner dropped
    // its buffer): forget how far the bare stream had been searched, and drop the
    // tunnel payload still waiting for the rest of its frame.
    void restart_stream();

    // A summon's spawn named its owner and the name it carries: the name becomes
    // the owner's roster name, unless it is empty or the owner has a nickname or an
    // NPC code already. Any thread; the store takes its own locks.
    static void summon_spawn_owner(combat::DataStorage& store, combat::EntityId owner, std::string_view name);

    TunnelReader const& tunnel() const { return m_tunnel; }
    MessageSink& sink() { return *m_sink; }
    combat::DataStorage& storage() { return *m_storage; }

private:
    // Where a frame stream stands: the stream offset of the buffer's first byte and
    // how far the stream has been searched by the second pass. A frame still arriving
    // is searched once per call; records found in it are applied once.
    struct StreamPosition {
        std::uint64_t base { 0 };
        std::uint64_t high_water { 0 };
    };

    std::size_t process_frame_stream(std::span<const std::uint8_t> buffer, StreamPosition& position, std::int64_t time_ms);
    void scan_embedded_bundles(std::span<const std::uint8_t> frame, std::int64_t time_ms);
    void apply_spawn_lists(std::span<const std::uint8_t> span, std::size_t fresh_from, std::int64_t time_ms);
    void apply_own_death(std::span<const std::uint8_t> span, SpawnListEntry const& entry, std::int64_t time_ms);
    void name_recap_skills(combat::DeathRecap& recap) const;
    void apply_hp_records(std::span<const std::uint8_t> buffer, std::size_t fresh_from);
    void apply_character_list(std::span<const std::uint8_t> span, std::size_t fresh_from, std::string const& local_name);
    void apply_mentions(std::span<const std::uint8_t> span, std::size_t fresh_from, std::int64_t time_ms);

    std::shared_ptr<combat::DataStorage> m_storage;
    std::unique_ptr<MessageSink> m_sink;
    std::shared_ptr<const i18n::SkillNames> m_skill_names; // may be null
    TunnelReader m_tunnel;
    StreamPosition m_bare_position;
    StreamPosition m_tunnel_position;
};

}
