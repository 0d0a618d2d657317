// Damage and heals over time (message 05 38) that no earlier stage claimed.

#include "capture/messages/hit_bytes.h"
#include "capture/stream/stream_processor.h"
#include "logging/log.h"

namespace ky::capture {

namespace {

bool is_heal_kind(std::uint8_t kind) { return kind == 1 || kind == 9 || kind == 11; }
bool is_damage_kind(std::uint8_t kind) { return kind == 2 || kind == 6 || kind == 10 || kind == 14; }

}

// Every check comes before the first store write, so false means nothing was recorded and true
// means the tick was booked.
bool StreamProcessor::dispatch_dot(std::span<const std::uint8_t> message)
{
    auto prefix = prefix_length(message);
    if (!prefix || !bytes_at(message, *prefix, 0x05, 0x38))
        return false;
    std::size_t position = *prefix + 2;

    auto target = read_varint_at(message, position);
    if (!target)
        return false;
    position += target->length;
    // The target's varint may end the message, and the kind is indexed directly, so the bound is
    // tested first.
    if (position >= message.size())
        return false;
    std::uint8_t const kind = message[position];
    position += 1;
    if (!is_heal_kind(kind) && !is_damage_kind(kind))
        return false;

    auto source = read_varint_at(message, position);
    // Only damage kinds reject a source equal to the target; a self-heal passes.
    if (!source || (is_damage_kind(kind) && source->value == target->value)) {
        KY_DEBUG("DOT: bad actor or self-damage");
        return false;
    }
    position += source->length;

    // The value is dropped, but its length varies, so it must be parsed to find where the skill
    // starts.
    auto unused = read_varint_at(message, position);
    if (!unused)
        return false;
    position += unused->length;

    auto raw_skill = read_u32_at(message, position);
    if (!raw_skill)
        return false;
    position += 4;
    // The signed cast turns a raw value with the top bit set negative, so it fails the lower
    // bound. Division truncates: 1234567 gives 12345, and anything below 100 gives 0 and is
    // rejected.
    std::int32_t const skill = static_cast<std::int32_t>(*raw_skill) / 100;
    if (skill < 1 || skill > 299'999'999)
        return false;

    auto amount = read_varint_at(message, position);
    if (!amount || amount->value < 1 || amount->value > 99'999'999)
        return false;

    combat::DataStorage& store = *m_storage;
    auto const skill_code = static_cast<std::uint32_t>(skill);
    std::int64_t const at = record_time();
    if (is_heal_kind(kind)) {
        store.record_heal(source->value, target->value, skill_code, amount->value, kind == 11, at);
        return true;
    }

    // Target comes before source here, the reverse of the heal and player hit calls.
    store.record_stagger_hit(target->value, source->value, skill_code, true);
    if (m_dot_ids.contains(skill_code)) {
        auto event = combat::DamageEvent::make_new();
        // Without a fixed clock the event keeps the time make_new gave it; `at` serves only the
        // heal and player hit paths.
        if (m_fixed_clock)
            event.time_ms = *m_fixed_clock;
        event.is_dot = true;
        event.attacker_id = source->value;
        event.target_id = target->value;
        event.skill_code = skill_code;
        event.amount = amount->value;
        store.record_damage(std::move(event));
    } else {
        KY_TRACE("DOT: skill {} not in dot_ids (set size={})", skill_code, m_dot_ids.size());
        store.record_player_hit(source->value, target->value, skill_code, amount->value, at);
    }
    return true;
}

}
