// The hit message 04 38 and the 04 38 records other messages carry inside them.

#include "capture/messages/hit_bytes.h"
#include "capture/messages/hit_tail.h"
#include "capture/messages/skill_checks.h"
#include "capture/stream/stream_processor.h"

#include <algorithm>
#include <limits>

namespace ky::capture {

namespace {

// Hits with this code skip the structured tail parsers, and it is the one code that a pending
// bundle skill may replace.
constexpr std::uint32_t SUBSTITUTED_SKILL = 99'745'942;

// Any seven-digit code. Hits with such a code are accepted only from an attacker with a mob code
// against a player, and they set no entity tag and no stagger hit.
bool is_band_code(std::uint32_t code) { return code >= 1'000'000 && code <= 9'999'999; }

// The raw skill code as the records carry it, mapped to the code the tables use.
std::optional<std::uint32_t> normalise_skill(std::uint32_t raw)
{
    std::uint32_t code = raw;
    // Raw 3,012,345 becomes 30,123,451. Left as it is, a code from this range would count as a
    // band code and be held to the band rules.
    if (raw >= 3'000'000 && raw <= 3'099'999)
        code = raw * 10 + 1;
    else if (raw < 1 || raw > 299'999'999)
        return std::nullopt;
    // Moves codes ending in 7 into the next block of ten thousand with a last digit of 0:
    // 17,041,237 becomes 17,051,230.
    if (code >= 17'040'000 && code <= 17'049'999 && code % 10 == 7)
        code += 9'993;
    return code;
}

// Speciality options 1 to 5 from the decimal digits of (code mod 10,000) / 10;
// any digit outside 1..5 means none.
std::array<bool, 5> specs_of(std::uint32_t code)
{
    std::array<bool, 5> specs {};
    // The 30 million range has to be left out because the digits there are not options: 30,123,451
    // would otherwise read as options 3, 4 and 5.
    if ((code >= 30'000'000 && code <= 30'999'999) || code % 10'000 < 10)
        return specs;
    std::uint32_t digits = (code % 10'000) / 10;
    std::array<bool, 5> found {};
    while (digits > 0) {
        std::uint32_t digit = digits % 10;
        // Returns the untouched array, not the partly filled one, so a single bad digit discards
        // them all. A code ending in 1350 gives options 1, 3 and 5; one ending in 1050 gives none.
        if (digit < 1 || digit > 5)
            return specs;
        found[digit - 1] = true;
        digits /= 10;
    }
    return found;
}

}

// True when at least one record was decoded to its end. The embedded scan calls back in here with
// scanning off, so the search goes only one level deep.
bool StreamProcessor::dispatch_combat(std::span<const std::uint8_t> message, bool scan_embedded_records, bool embedded)
{
    auto prefix = prefix_length(message);
    if (!prefix || message.size() < *prefix + 2)
        return false;
    if (!bytes_at(message, *prefix, 0x04, 0x38)) {
        if (scan_embedded_records && message.size() >= 6)
            return scan_embedded(message);
        return false;
    }

    bool decoded = false;
    std::size_t position = *prefix + 2;
    while (position < message.size()) {
        if (bytes_at(message, position, 0x01, 0x00))
            position += 2;
        else if (decoded)
            return true; // a record after the first must follow a 01 00 separator
        // A separator may be the last thing in the message; without this check the next read would
        // start at the end.
        if (position >= message.size())
            break;
        // Stop ends the whole message, since the start of a next record is then unknown, but
        // records decoded before it still count.
        if (decode_hit_record(message, position, embedded) == RecordEnd::Stop)
            return decoded;
        decoded = true;
    }
    return decoded;
}

// Reads one record and moves `position` along with it. After Stop the position may lie in the
// middle of a record, so only Decoded allows the caller to read on. Stop is also the normal end of
// a hit without damage, which is stored before returning.
StreamProcessor::RecordEnd StreamProcessor::decode_hit_record(std::span<const std::uint8_t> message, std::size_t& position, bool embedded)
{
    combat::DataStorage& store = *m_storage;
    // Ids 1 to 99 count only if the store has seen them spawn, which keeps stray small numbers
    // from passing as entities.
    auto entity_ok = [&](std::uint32_t id) { return id != 0 && (id > 99 || store.is_spawned_small_id(id)); };

    auto target = read_varint_at(message, position);
    if (!target || !entity_ok(target->value))
        return RecordEnd::Stop;
    position += target->length;

    auto kind_field = read_varint_at(message, position);
    if (!kind_field)
        return RecordEnd::Stop;
    std::uint32_t const kind = kind_field->value;
    // Lets through low nibbles 0, 2 and 4 to 7, whatever the higher bits are: 0x34 passes, 0x08
    // and 0x01 stop.
    if ((kind & 0x0C) != 4 && (kind & 0x0D) != 0)
        return RecordEnd::Stop;
    position += kind_field->length;

    auto unused = read_varint_at(message, position);
    if (!unused)
        return RecordEnd::Stop;
    position += unused->length;

    auto attacker = read_varint_at(message, position);
    if (!attacker || !entity_ok(attacker->value))
        return RecordEnd::Stop;
    position += attacker->length;

    auto raw_skill = read_u32_at(message, position);
    if (!raw_skill)
        return RecordEnd::Stop;
    position += 4;
    auto code = normalise_skill(*raw_skill);
    if (!code)
        return RecordEnd::Stop;
    bool const band = is_band_code(*code);
    if (band && !(store.has_mob_code(attacker->value) && store.is_player_entity(target->value)))
        return RecordEnd::Stop;

    // One byte whose meaning is unknown; the record must go on after it.
    if (position + 1 >= message.size())
        return RecordEnd::Stop;
    position += 1;

    auto result = read_varint_at(message, position);
    if (!result)
        return RecordEnd::Stop;
    position += result->length;
    std::uint32_t const result_code = result->value;
    bool const self_hit = attacker->value == target->value;

    // Records without block and amount report a hit without damage.
    if ((kind & 0x0D) == 0) {
        if (kind == 0) {
            if (band)
                return RecordEnd::Stop;
            // Runs before the embedded and self-hit checks, so those records confirm a stagger
            // entry too, though they record no target event.
            store.confirm_stagger_entry(target->value, attacker->value, *code);
            if (embedded || self_hit)
                return RecordEnd::Stop;
        } else if (embedded || self_hit || band) {
            return RecordEnd::Stop;
        }
        int event_kind;
        if (result_code == 1)
            event_kind = 0;
        else if (result_code == 6)
            event_kind = 1;
        else
            return RecordEnd::Stop;
        (void)store.record_target_event(target->value, attacker->value, canonical_code(*m_skill_names, *code), event_kind);
        return RecordEnd::Stop;
    }

    // The block: its size follows the kind's low nibble.
    std::size_t block_size = 8;
    // Nibble 4 keeps the default of 8 bytes. Other nibbles cannot get here.
    switch (kind & 0x0F) {
    case 5:
        block_size = 12;
        break;
    case 6:
        block_size = 10;
        break;
    case 7:
        block_size = 14;
        break;
    default:
        break;
    }
    std::vector<std::uint8_t> flags;
    if ((kind & 0x02) != 0) {
        // Flag byte F, a varint, then the byte G; the varint widens the block.
        auto flag_byte = message.size() > position ? std::optional<std::uint8_t>(message[position]) : std::nullopt;
        auto inner = read_varint_at(message, position + 1);
        if (!flag_byte || !inner)
            return RecordEnd::Stop;
        // The base size already counts one byte for the varint, so a two-byte varint turns 10 into
        // 11.
        block_size += inner->length - 1;
        // Must come before G is read: a block that fits also holds the byte at `position + 1 +
        // inner->length`.
        if (message.size() - position < block_size)
            return RecordEnd::Stop;
        flags = flag_codes(*flag_byte);
        std::uint8_t g = message[position + 1 + inner->length];
        if (g == 1)
            flags.push_back(0);
        else if (g == 2)
            flags.push_back(6);
    } else if (message.size() - position < block_size) {
        return RecordEnd::Stop;
    }
    if ((result_code & 0xFF) == 3)
        flags.push_back(1);
    position += block_size;
    if (position >= message.size())
        return RecordEnd::Stop;

    // Lead value and amount; a zero lead value is followed by the real amount.
    auto lead = read_varint_at(message, position);
    if (!lead)
        return RecordEnd::Stop;
    position += lead->length;
    auto amount_field = read_varint_at(message, position);
    if (!amount_field)
        return RecordEnd::Stop;
    position += amount_field->length;
    std::uint32_t lead_value = lead->value;
    std::uint32_t amount = amount_field->value;
    // The fields 0, 5,000, 12,000 give lead value 5,000 and amount 12,000. If no third value can
    // be read, the lead stays 0 and the second value stays the amount.
    if (lead_value == 0) {
        if (auto again = read_varint_at(message, position)) {
            lead_value = amount;
            amount = again->value;
            position += again->length;
        }
    }
    if (!band && lead_value >= 1'000 && lead_value <= 200'000)
        store.add_entity_tag(attacker->value, static_cast<std::int32_t>(lead_value));

    // The tail: a structured one where the kind allows it, else the heuristic one.
    std::optional<HitTail> tail;
    std::uint32_t const nibble = kind & 0x0F;
    // Nibbles 5 and 7 and the placeholder skill go straight to the heuristic tail.
    if ((nibble == 4 || nibble == 6) && *code != SUBSTITUTED_SKILL) {
        tail = parse_hit_tail(message, position, nibble, kind, amount);
        // A nibble 4 record that does not fit its own layout gets a second try with the layout of
        // nibble 6.
        if (!tail && nibble == 4)
            tail = parse_hit_tail(message, position, 6, kind, amount);
        if (tail && amount > MAX_HIT_AMOUNT)
            return RecordEnd::Stop;
    }
    if (!tail) {
        tail = parse_heuristic_tail(message, position, kind, amount);
        if (!tail)
            return RecordEnd::Stop;
    }
    position = tail->end;
    std::uint32_t const read_amount = tail->amount;
    // The parts are taken out of the amount only when it is larger than their sum. An amount of
    // 1,000 with three parts totalling 300 is stored as 700 plus 300; with parts totalling 1,000
    // the full amount stays.
    std::uint64_t const extra = (read_amount > tail->part_sum && tail->part_sum > 0 && tail->parts > 0) ? tail->part_sum : 0;

    // The skill a bundle announced stands in for the placeholder skill.
    std::uint32_t event_skill = 0;
    std::uint32_t event_amount = 0;
    std::uint32_t spec_code = *code;
    if (m_pending_skill && m_pending_skill->entity == attacker->value && *code == SUBSTITUTED_SKILL && tail->hint >= 2
        && tail->part_sum > 0 && read_amount > tail->part_sum) {
        event_skill = m_pending_skill->skill;
        event_amount = static_cast<std::uint32_t>(read_amount - tail->part_sum);
        spec_code = m_pending_skill->skill;
        // One announcement renames one hit; the next placeholder hit needs a new one.
        m_pending_skill.reset();
    } else {
        // Only the event's skill is made canonical; `spec_code` keeps the normalised code, whose
        // digits carry the options.
        event_skill = canonical_code(*m_skill_names, *code);
        event_amount = static_cast<std::uint32_t>(read_amount - extra);
    }

    // A main hit and parts that add up past the i32 range are a misparse.
    if (static_cast<std::uint64_t>(event_amount) + tail->part_sum > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return RecordEnd::Stop;

    std::uint32_t trailer = 0;
    // The trailer is optional. A value out of range is dropped, but its bytes are still passed
    // over so that the next record starts in the right place.
    if (bytes_at(message, position, 0x03, 0x00)) {
        position += 2;
        if (auto value = read_varint_at(message, position)) {
            position += value->length;
            if (value->value >= 1 && value->value <= 9'999'999)
                trailer = value->value;
        }
    }

    // The scan tries every 04 38 byte pair, which may be chance data, so an embedded record must
    // meet stricter rules before any heal, stagger hit or damage is recorded.
    if (embedded) {
        std::uint32_t low = result_code & 0xFF;
        if (self_hit || low < 1 || low > 3 || event_amount == 0 || !is_known_skill(*m_skill_names, event_skill))
            return RecordEnd::Stop;
    }

    // Not recorded, yet reported as decoded so that the records behind it are still read.
    if (is_resource_skill(*code))
        return RecordEnd::Decoded;
    // A hit on oneself never becomes damage: above 1 on a player it is a heal, otherwise it is
    // dropped.
    if (self_hit) {
        if (event_amount > 1 && store.is_player_entity(target->value))
            store.record_heal(target->value, 0, event_skill, event_amount, false, record_time());
        return RecordEnd::Decoded;
    }
    if (!band)
        store.record_stagger_hit(target->value, attacker->value, *code, false);

    auto event = combat::DamageEvent::make_new();
    if (m_fixed_clock)
        event.time_ms = *m_fixed_clock;
    event.attacker_id = attacker->value;
    event.target_id = target->value;
    event.amount = event_amount;
    event.skill_code = event_skill;
    event.result_code = result_code;
    event.multi_hits = tail->parts;
    event.multi_hit_damage = static_cast<std::uint32_t>(tail->part_sum);
    event.trailer_value = trailer;
    event.specs = specs_of(spec_code);
    event.flags = std::move(flags);
    // The hex covers the whole message, so all records of one message carry the same text; for an
    // embedded record it starts at the written prefix.
    event.raw_hex = hex_text(message, 0, message.size());
    store.record_damage(std::move(event));
    return RecordEnd::Decoded;
}

bool StreamProcessor::scan_embedded(std::span<const std::uint8_t> message)
{
    bool found = false;
    // A length prefix of 255 in front of the embedded record makes it a message of its
    // own. One copy of the message, shifted by the prefix's two bytes, serves every
    // record: the prefix is written just before the record and put back afterwards,
    // so a message full of 04 38 costs no copy of its rest per candidate.
    std::vector<std::uint8_t> shifted(message.size() + 2);
    std::copy(message.begin(), message.end(), shifted.begin() + 2);
    for (std::size_t i = 0; i + 1 < message.size();) {
        if (!bytes_at(message, i, 0x04, 0x38)) {
            ++i;
            continue;
        }
        // The key ends at the message end if fewer than 64 bytes remain.
        std::string key = hex_text(message, i, std::min(i + 64, message.size()));
        if (m_seen_embedded.contains(key)) {
            ++i;
            continue;
        }
        std::uint8_t const kept[2] = { shifted[i], shifted[i + 1] };
        // FF 01 is the varint for 255 (127 + 128). Message byte i sits at `shifted[i + 2]`, so the
        // prefix ends right before 04 38.
        shifted[i] = 0xFF;
        shifted[i + 1] = 0x01;
        bool const decoded = dispatch_combat(std::span<const std::uint8_t>(shifted).subspan(i), false, true);
        shifted[i] = kept[0];
        shifted[i + 1] = kept[1];
        // A failed window is not remembered, so the same bytes can succeed later, for example once
        // a small id has spawned.
        if (!decoded) {
            ++i;
            continue;
        }
        remember_embedded(std::move(key));
        found = true;
        // Steps over the 04 38 only, not the whole record, so a record that starts inside this one
        // is still tried.
        i += 2;
    }
    return found;
}

void StreamProcessor::remember_embedded(std::string key)
{
    // A second copy in the queue would later evict the key from the set while it is still queued.
    if (m_seen_embedded.contains(key))
        return;
    if (m_seen_embedded_order.size() >= SEEN_EMBEDDED_LIMIT) {
        m_seen_embedded.erase(m_seen_embedded_order.front());
        m_seen_embedded_order.pop_front();
    }
    m_seen_embedded.insert(key);
    m_seen_embedded_order.push_back(std::move(key));
}

}
