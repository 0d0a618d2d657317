#pragma once

#include "base/hash_map.h"
#include "capture/messages/decoder_state.h"
#include "capture/messages/kind_table.h"
#include "capture/messages/known_entities.h"
#include "capture/messages/message_hook.h"
#include "capture/stream/message_sink.h"
#include "combat/store/core/data_storage.h"
#include "i18n/skill_names.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace ky::capture {

// The single entry of every framed game message of one stream direction: the
// length gate, the plugins' message hook, the buff tracker's clock, then the
// kind table: the entry ledger's column and the rows in stage order (hits,
// buffs, spawns, names, the kinds of the table, the damage-over-time
// fallback); and of the
// records the second pass
// finds outside whole messages, applied by the rows made for them or by
// capture/messages/outside_records. Keeps the direction's decoder
// state: the bundle's skill hint, the embedded records already booked and the
// damage-over-time skill codes. Owned by the direction's stream processor and
// called on its thread; the store takes its own locks.
class MessageDispatcher final : public MessageSink {
public:
    // `kinds` may be shared by every dispatcher of one capture (one thread);
    // nullptr gives this dispatcher a standard table of its own.
    // `npc_table` tells monsters from summons in spawns; nullptr counts as an empty table.
    MessageDispatcher(std::shared_ptr<combat::DataStorage> store, std::shared_ptr<const i18n::SkillNames> skill_names,
        std::shared_ptr<KindTable> kinds = nullptr, ky::HashSet<std::uint32_t> dot_ids = {}, std::shared_ptr<const i18n::NpcTable> npc_table = nullptr);

    void message(std::span<const std::uint8_t> message, MessagePlace place, std::int64_t time_ms) override;
    void bundle_started() override;
    void bundle_finished() override;
    void actor_record(std::span<const std::uint8_t> bytes, std::size_t offset, std::int64_t time_ms) override;
    void spawn_mention(std::span<const std::uint8_t> bytes, std::size_t offset, std::uint32_t key, std::optional<std::uint32_t> npc_code,
        std::int64_t time_ms) override;
    void spawn_list_entry(std::span<const std::uint8_t> bytes, SpawnListEntry const& entry, std::int64_t time_ms) override;
    void hp_record(std::uint32_t entity, std::uint32_t hp) override;
    void character_list(std::span<const std::uint8_t> bytes, std::size_t fresh_from) override;
    void self_and_player_records(std::span<const std::uint8_t> bytes, std::int64_t time_ms) override;
    void party_roster(std::span<const std::uint8_t> bytes, std::int64_t time_ms) override;

    DecoderState& state() { return m_state; }
    DecoderState const& state() const { return m_state; }
    KindTable& kinds() { return *m_kinds; }

private:
    void run_outside_row(std::optional<std::size_t> row, std::span<const std::uint8_t> bytes, std::size_t offset, std::int64_t time_ms);

    std::shared_ptr<combat::DataStorage> m_store;
    std::shared_ptr<const i18n::SkillNames> m_skill_names;
    std::shared_ptr<KindTable> m_kinds;
    StoreEntities m_known;
    DecoderState m_state;
    CachedMessageHook m_hook;
    // The rows for records outside whole messages; a table without one skips it.
    std::optional<std::size_t> m_actor_row;
    std::optional<std::size_t> m_spawn_row;
    std::optional<std::size_t> m_self_records_row;
    std::optional<std::size_t> m_roster_row;
};

// The skill a bundle's inner message announces for the hits after it: after the
// marker 08 3B|3D 38 00 00, the first 38, an attacker varint of 100 or more, one
// byte, then a known skill code (u32, else 24 bits). Pure.
std::optional<PendingSkill> find_skill_hint(std::span<const std::uint8_t> message, KnownEntities const& known);

}
