/*
 * Builds the document for a shared fight from its record and slice bytes. Skill rows are summed
 * into ranked participant slots, their distinct damage values are hashed into anchors, and the
 * slice contributes its size and digest. Numbers enter the hashes as little-endian bytes of fixed
 * width, so equal input gives equal hashes on any machine.
 */
#include "share/share_envelope.h"

#include "base/hash_tags.h"
#include "base/hex.h"
#include "share/slice_saving.h"
#include "json/indented.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <map>

namespace ky::share {

namespace {

// Lowest byte first: 0x0102 written in 4 bytes becomes 02 01 00 00.
void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::string dbid_ref(std::uint64_t dbid)
{
    std::vector<std::uint8_t> bytes;
    append_le(bytes, dbid, 8);
    return sha256_hex(bytes);
}

}

std::vector<ShareSlot> share_participants(combat::FightRecord const& record)
{
    // Summed by actor id; rows of an id missing from the actor list reach no slot.
    std::map<std::int32_t, std::int64_t> damage;
    for (auto const& row : record.details.skills)
        damage[row.actor_id] += row.dmg;
    // The floor of one millisecond keeps the rate finite for a zero or negative duration: 500
    // damage in 0 ms gives 500,000.
    double const seconds = std::max(static_cast<double>(record.duration_ms) / 1000.0, 0.001);
    std::vector<ShareSlot> slots;
    slots.reserve(record.actors.size());
    for (auto const& actor : record.actors) {
        ShareSlot slot;
        slot.job_id = actor.job_id;
        if (auto found = damage.find(actor.actor_id); found != damage.end())
            slot.damage = found->second;
        slot.dps = static_cast<double>(slot.damage) / seconds;
        if (actor.dbid != 0)
            slot.account_ref = dbid_ref(actor.dbid);
        if (actor.server_id != 0)
            slot.server_id = actor.server_id;
        slots.push_back(std::move(slot));
    }
    // Ties keep the record's actor order. Ranks are numbered only after this sort, as they follow
    // from the position.
    std::stable_sort(slots.begin(), slots.end(), [](ShareSlot const& a, ShareSlot const& b) { return a.damage > b.damage; });
    for (std::size_t i = 0; i < slots.size(); ++i)
        slots[i].slot = static_cast<std::uint32_t>(i + 1);
    return slots;
}

std::vector<std::string> fight_anchors(combat::FightRecord const& record)
{
    std::vector<std::int64_t> values;
    for (auto const& row : record.details.skills) {
        for (std::int64_t value : { static_cast<std::int64_t>(row.dmg), static_cast<std::int64_t>(row.max_dmg) }) {
            // Zero and negative values are left out, so the later cast to unsigned loses nothing.
            if (value > 0)
                values.push_back(value);
        }
    }
    std::sort(values.begin(), values.end(), std::greater<>());
    // unique drops only neighbouring repeats, so it relies on the sort above.
    values.erase(std::unique(values.begin(), values.end()), values.end());

    std::vector<std::string> anchors;
    for (std::size_t i = 0; i < MAX_ANCHORS; ++i) {
        // With 20 values the windows cover positions 0-15, 8-19 and 16-19; the fourth would start
        // at 24, so three anchors result.
        std::size_t const start = ANCHOR_STEP * i;
        if (start >= values.size())
            break;
        std::size_t const stop = std::min(start + ANCHOR_WINDOW, values.size());
        std::vector<std::uint8_t> input(hash_tags::ANCHOR.begin(), hash_tags::ANCHOR.end());
        // The zero byte separates the tag from the numbers. Tag, order and widths all shape the
        // hash, so changing one changes every anchor.
        input.push_back(0);
        append_le(input, static_cast<std::uint32_t>(record.mob_code), 4);
        for (std::size_t v = start; v < stop; ++v)
            append_le(input, static_cast<std::uint64_t>(values[v]), 8);
        anchors.push_back(sha256_hex(input));
    }
    return anchors;
}

ShareEnvelope build_envelope(combat::FightRecord const& record, std::span<const std::uint8_t> slice)
{
    ShareEnvelope envelope;
    envelope.app_version = record.app_version;
    envelope.client_start_ms = record.start_time_ms;
    envelope.duration_ms = record.duration_ms;
    envelope.mob_code = record.mob_code;
    envelope.dungeon_id = record.dungeon_id;
    envelope.is_train = record.is_train;
    envelope.total_damage = record.total_damage;
    envelope.boss_max_hp = record.details.max_hp;
    envelope.participants = share_participants(record);
    envelope.anchors = fight_anchors(record);
    // An empty slice is marked as not present with 0 bytes, yet still carries the digest of empty
    // input.
    envelope.evidence = { !slice.empty(), sha256_hex(slice), static_cast<std::uint64_t>(slice.size()) };
    return envelope;
}

std::string envelope_text(ShareEnvelope const& envelope) { return json::indented_text(json::to_text(envelope)); }

}
