#pragma once

#include "base/hash_map.h"
#include "capture/messages/spawn_decoders.h"
#include "capture/stream/framing.h"
#include "capture/stream/tunnel.h"
#include "combat/entity_id.h"
#include "combat/store/data_storage.h"
#include "i18n/skill_names.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>

namespace ky::capture {

// The skill a compressed bundle announced for its inner frames: (attacker, skill code).
struct PendingSkill {
    combat::EntityId entity { 0 };
    std::uint32_t skill { 0 };
};

// Turns the ordered bytes of one stream direction into game messages: unwraps
// tunnel records, cuts frames, expands bundles (four levels at most), hands every
// message to the decoders and they to the combat store, and searches the bytes
// outside frames a second time for records that do not come as whole messages.
// Owned and called by one thread (the capture dispatcher's, or a replay's own
// thread), so it needs no lock; the store takes its own locks.
class StreamProcessor {
public:
    static constexpr int MAX_BUNDLE_DEPTH = 4;

    StreamProcessor(std::shared_ptr<combat::DataStorage> storage, std::shared_ptr<const i18n::SkillNames> skill_names,
        std::shared_ptr<SpawnDecoders> spawn_decoders = nullptr);

    // Offered a direction's whole receive buffer; gives how many leading bytes it is
    // finished with. Never fails: what cannot be read is skipped or left.
    std::size_t process_bytes(std::span<const std::uint8_t> input);

    // Cuts and handles the frames of a bare frame stream; gives the bytes consumed.
    std::size_t process_frames(std::span<const std::uint8_t> buffer);

    // Expands one bundle body (from its FF FF on) at nesting depth `depth` (1 for a
    // bundle of the stream itself) and handles what it holds.
    void process_compressed(std::span<const std::uint8_t> body, int depth);

    // The search for records outside whole messages over `buffer` and its `spans`.
    // Records that end at or before `fresh_from` were applied when the same bytes were
    // searched before, and are not applied again.
    void second_pass(std::span<const std::uint8_t> buffer, std::span<const framing::ByteRange> spans, std::size_t fresh_from = 0);

    // The bytes offered next do not continue those offered before (the owner dropped
    // its buffer): forget how far the bare stream had been searched, and drop the
    // tunnel payload still waiting for the rest of its frame.
    void restart_stream();

    TunnelReader const& tunnel() const { return m_tunnel; }

    // Runs one framed message (starting at its length prefix) through every stage.
    void dispatch_message(std::span<const std::uint8_t> message);

    // The hit decoder for message 04 38 and the 04 38 records embedded in other
    // messages. True when at least one record was decoded to its end.
    bool dispatch_combat(std::span<const std::uint8_t> message, bool scan_embedded, bool embedded);

    // The time that stamps every record of the message being decoded: the fixed
    // clock when set, else the event clock.
    std::int64_t record_time() const;

    combat::DataStorage& storage() { return *m_storage; }
    i18n::SkillNames const& skill_names() const { return *m_skill_names; }

    void set_fixed_clock(std::optional<std::int64_t> unix_ms) { m_fixed_clock = unix_ms; }
    std::optional<std::int64_t> fixed_clock() const { return m_fixed_clock; }

    void set_dot_ids(ky::HashSet<std::uint32_t> ids) { m_dot_ids = std::move(ids); }
    ky::HashSet<std::uint32_t> const& dot_ids() const { return m_dot_ids; }

    void set_pending_skill(std::optional<PendingSkill> pending) { m_pending_skill = pending; }
    std::optional<PendingSkill> pending_skill() const { return m_pending_skill; }

    // How many embedded windows are remembered (at most SEEN_EMBEDDED_LIMIT).
    std::size_t seen_embedded_count() const { return m_seen_embedded_order.size(); }
    static constexpr std::size_t SEEN_EMBEDDED_LIMIT = 16'384;

private:
    // Where a frame stream stands: the stream offset of the buffer's first byte and
    // how far the stream has been searched by the second pass. A frame still arriving
    // is searched once per call; records found in it are applied once.
    struct StreamPosition {
        std::uint64_t base { 0 };
        std::uint64_t high_water { 0 };
    };

    std::size_t process_frame_stream(std::span<const std::uint8_t> buffer, StreamPosition& position);
    void scan_embedded_bundles(std::span<const std::uint8_t> frame);
    std::optional<PendingSkill> find_skill_hint(std::span<const std::uint8_t> frame) const;
    void apply_hp_records(std::span<const std::uint8_t> buffer, std::size_t fresh_from);
    void apply_mentions(std::span<const std::uint8_t> span, std::size_t fresh_from);

    enum class RecordEnd {
        Decoded, // the record reached its outcome; the loop goes on
        Stop, // the call ends with what was decoded before this record
    };

    RecordEnd decode_hit_record(std::span<const std::uint8_t> message, std::size_t& position, bool embedded);
    bool scan_embedded(std::span<const std::uint8_t> message);
    void remember_embedded(std::string key);
    // The damage-over-time fallback for 05 38; true when a tick was recorded.
    bool dispatch_dot(std::span<const std::uint8_t> message);
    bool run_name_stages(std::span<const std::uint8_t> message);

    std::shared_ptr<combat::DataStorage> m_storage;
    std::shared_ptr<const i18n::SkillNames> m_skill_names;
    std::shared_ptr<SpawnDecoders> m_spawn_decoders;
    std::optional<std::int64_t> m_fixed_clock;
    ky::HashSet<std::uint32_t> m_dot_ids;
    std::optional<PendingSkill> m_pending_skill;
    TunnelReader m_tunnel;
    StreamPosition m_bare_position;
    StreamPosition m_tunnel_position;
    std::deque<std::string> m_seen_embedded_order;
    std::unordered_set<std::string> m_seen_embedded;
};

}
