// Damage and heals over time (message 05 38) that no earlier stage claimed.

#include "capture/messages/dot_decoder.h"

#include "base/varint.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/stagger/stagger_write.h"
#include "logging/log.h"

namespace ky::capture {

namespace {

bool is_heal_kind(std::uint8_t kind) { return kind == 1 || kind == 9 || kind == 11; }
bool is_damage_kind(std::uint8_t kind) { return kind == 2 || kind == 6 || kind == 10 || kind == 14; }

}

// Expects the reader just behind the 05 38 bytes and reads the fields in wire order. It touches no
// store, so a message that fails halfway leaves nothing recorded.
Result<DotOutcome> decode_dot(ByteReader& reader)
{
    DotOutcome outcome;
    auto target = reader.varint31();
    if (!target)
        return Error("dot_truncated");
    outcome.target = *target;
    auto kind = reader.u8();
    if (!kind)
        return Error("dot_truncated");
    if (!is_heal_kind(*kind) && !is_damage_kind(*kind))
        return Error("dot_bad_kind");
    outcome.kind = *kind;

    auto source = reader.varint31();
    // Only damage is refused when source and target are the same; a heal on oneself passes.
    if (!source || (is_damage_kind(*kind) && *source == outcome.target))
        return Error("dot_bad_actor");
    outcome.source = *source;

    if (!reader.varint31()) // a value whose meaning is unknown
        return Error("dot_truncated");
    auto raw_skill = reader.u32_le();
    if (!raw_skill)
        return Error("dot_truncated");
    // The last two decimal digits are dropped: 1,100,001,050 gives 11,000,010. A raw value with
    // its top bit set turns negative and one below 100 turns 0, so both fail the range check.
    std::int32_t const skill = static_cast<std::int32_t>(*raw_skill) / 100;
    if (skill < 1 || skill > 299'999'999)
        return Error("dot_bad_skill");
    outcome.skill = static_cast<std::uint32_t>(skill);

    auto amount = reader.varint31();
    if (!amount || *amount < 1 || *amount > 99'999'999)
        return Error("dot_bad_amount");
    outcome.amount = *amount;
    return outcome;
}

void apply_dot(DotOutcome const& outcome, Context const& context, combat::DataStorage& store)
{
    if (outcome.is_heal()) {
        store.recording().record_heal(outcome.source, outcome.target, outcome.skill, outcome.amount, outcome.kind == 11, context.time_ms);
        return;
    }
    // Recorded for all damage, whether or not the skill is in `dot_ids`.
    store.stagger().record_stagger_hit(outcome.target, outcome.source, outcome.skill, true);
    ky::HashSet<std::uint32_t> const& dot_ids = context.state.dot_ids;
    // Known damage-over-time skills become a damage event marked `is_dot`; any other skill goes to
    // `record_player_hit` below.
    if (dot_ids.contains(outcome.skill)) {
        auto event = combat::DamageEvent::make_new();
        event.time_ms = context.time_ms;
        event.is_dot = true;
        event.attacker_id = outcome.source;
        event.target_id = outcome.target;
        event.skill_code = outcome.skill;
        event.amount = outcome.amount;
        store.recording().record_damage(event);
        return;
    }
    KY_TRACE("DOT: skill {} not in dot_ids (set size={})", outcome.skill, dot_ids.size());
    store.recording().record_player_hit(outcome.source, outcome.target, outcome.skill, outcome.amount, context.time_ms);
}

Result<void> decode_and_apply_dot(std::span<const std::uint8_t> message, Context const& context, combat::DataStorage& store)
{
    // Checked before anything is read, so a message whose record an earlier stage applied is not
    // booked twice.
    if (context.claimed)
        return Error("dot_claimed");
    auto const prefix = varint::message_prefix_length(message);
    ByteReader reader(message);
    // Passes over the length prefix and the two type bytes. The type is not compared here, so the
    // caller must hand in only 05 38 messages.
    if (!prefix || !reader.skip(*prefix + 2))
        return Error("dot_truncated");
    auto outcome = decode_dot(reader);
    if (!outcome) {
        // This error covers an unreadable source as well as damage to oneself.
        if (outcome.error().message() == "dot_bad_actor")
            KY_DEBUG("DOT: bad actor or self-damage");
        return outcome.error();
    }
    // Reached only with a fully checked outcome.
    apply_dot(*outcome, context, store);
    return {};
}

}
