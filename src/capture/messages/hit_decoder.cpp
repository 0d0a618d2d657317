// The hit message 04 38 and the 04 38 records other messages carry inside them.

#include "capture/messages/hit_decoder.h"

#include "base/byte_reader.h"
#include "base/varint.h"
#include "capture/messages/hit_bytes.h"
#include "capture/messages/hit_tail.h"
#include "capture/messages/known_entities.h"
#include "capture/messages/skill_checks.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/stagger/stagger_write.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <set>
#include <string>

namespace ky::capture {

namespace {

constexpr std::uint32_t SUBSTITUTED_SKILL = 99'745'942;

bool is_band_code(std::uint32_t code) { return code >= 1'000'000 && code <= 9'999'999; }

Error rejected(std::string_view name) { return Error(std::string(name)); }

// A record's rejection name as one that lives as long as the program: the
// names decode_hit gives are listed; any other is kept once, for good.
std::string_view lasting_name(std::string_view name)
{
    static constexpr std::string_view KNOWN[] = {
        "hit_truncated",
        "hit_unknown_target",
        "hit_bad_kind",
        "hit_unknown_attacker",
        "hit_bad_skill",
        "hit_band_code_not_npc",
        "hit_band_code_without_amount",
        "hit_self_without_amount",
        "hit_embedded_without_amount",
        "hit_bad_result",
        "hit_amount_too_large",
    };
    for (std::string_view known : KNOWN) {
        if (known == name)
            return known;
    }
    static std::mutex others_lock;
    static std::set<std::string, std::less<>> others;
    std::lock_guard guard(others_lock);
    return *others.emplace(name).first;
}

// The raw skill code as the records carry it, mapped to the code the tables use.
std::optional<std::uint32_t> normalise_skill(std::uint32_t raw)
{
    std::uint32_t code = raw;
    if (raw >= 3'000'000 && raw <= 3'099'999)
        code = raw * 10 + 1;
    else if (raw < 1 || raw > 299'999'999)
        return std::nullopt;
    if (code >= 17'040'000 && code <= 17'049'999 && code % 10 == 7)
        code += 9'993;
    return code;
}

// Speciality options 1 to 5 from the decimal digits of (code mod 10,000) / 10;
// any digit outside 1..5 means none.
std::array<bool, 5> specs_of(std::uint32_t code)
{
    std::array<bool, 5> specs {};
    if ((code >= 30'000'000 && code <= 30'999'999) || code % 10'000 < 10)
        return specs;
    std::uint32_t digits = (code % 10'000) / 10;
    std::array<bool, 5> found {};
    while (digits > 0) {
        std::uint32_t digit = digits % 10;
        if (digit < 1 || digit > 5)
            return specs;
        found[digit - 1] = true;
        digits /= 10;
    }
    return found;
}

// Every way the field can fail reads as a truncated record. The varint is read
// in place rather than through the reader's own error, which the name replaces.
Result<std::uint32_t> field(ByteReader& reader)
{
    std::optional<varint::Varint> const value = varint::message_field(reader.rest());
    if (!value)
        return rejected("hit_truncated");
    (void)reader.skip(value->length); // the varint was read from these bytes
    return value->value;
}

// Entity ids 1 to 99 are used only for what a spawn announced.
Result<combat::EntityId> entity(ByteReader& reader, KnownEntities const& known, std::string_view unknown)
{
    std::uint32_t const id = KY_TRY(field(reader));
    if (id == 0 || (id <= 99 && !known.is_spawned_small_id(id)))
        return rejected(unknown);
    return id;
}

// Records without block and amount report a hit without damage: a miss or a resist.
Result<HitOutcome> decode_without_amount(HitOutcome outcome, std::uint32_t kind, std::uint32_t result_code, HitInput const& input,
    KnownEntities const& known)
{
    bool const self_hit = outcome.attacker == outcome.target;
    if (kind == 0) {
        if (outcome.band)
            return rejected("hit_band_code_without_amount");
        outcome.confirm_stagger_entry = true;
        if (input.embedded || self_hit) {
            outcome.stop = input.embedded ? "hit_embedded_without_amount" : "hit_self_without_amount";
            return outcome;
        }
    } else if (input.embedded || self_hit || outcome.band) {
        return rejected(input.embedded ? "hit_embedded_without_amount"
                : self_hit             ? "hit_self_without_amount"
                                       : "hit_band_code_without_amount");
    }
    if (result_code != 1 && result_code != 6) {
        if (!outcome.confirm_stagger_entry)
            return rejected("hit_bad_result");
        outcome.stop = "hit_bad_result";
        return outcome;
    }
    outcome.target_event = result_code == 1 ? 0 : 1;
    outcome.figures.skill_code = known.canonical_code(outcome.code);
    // The message ends here, with what was decoded before this record.
    outcome.stop = "hit_event_ends_message";
    return outcome;
}

// The block after the result: its size follows the kind's low nibble; kinds with
// bit 0x02 open it with the flag byte F, a varint that widens it, and the byte G.
Result<std::vector<std::uint8_t>> read_block(ByteReader& reader, std::uint32_t kind, std::uint32_t result_code)
{
    std::size_t block_size = 8;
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
        auto flag_byte = reader.peek(0);
        ByteReader inner_reader = reader;
        (void)inner_reader.skip(1); // the flag byte, when present; checked just above
        auto inner = inner_reader.varint31();
        if (!flag_byte || !inner)
            return rejected("hit_truncated");
        std::size_t const inner_length = inner_reader.position() - reader.position() - 1;
        block_size += inner_length - 1;
        if (reader.remaining() < block_size)
            return rejected("hit_truncated");
        flags = flag_codes(*flag_byte);
        std::uint8_t const g = *reader.peek(1 + inner_length); // inside the block, whose size was checked
        if (g == 1)
            flags.push_back(0);
        else if (g == 2)
            flags.push_back(6);
    } else if (reader.remaining() < block_size) {
        return rejected("hit_truncated");
    }
    if ((result_code & 0xFF) == 3)
        flags.push_back(1);
    (void)reader.skip(block_size); // the size was checked above
    return flags;
}

// The tail: a structured one where the kind allows it, else the heuristic one.
// `amount` is the amount as read from the record.
Result<HitTail> read_tail(ByteReader& reader, std::uint32_t kind, std::uint32_t code, std::uint32_t amount)
{
    std::optional<HitTail> tail;
    std::uint32_t const nibble = kind & 0x0F;
    if ((nibble == 4 || nibble == 6) && code != SUBSTITUTED_SKILL) {
        tail = parse_hit_tail(reader, nibble, kind, amount);
        if (!tail && nibble == 4)
            tail = parse_hit_tail(reader, 6, kind, amount);
        if (tail && amount > MAX_HIT_AMOUNT)
            return rejected("hit_amount_too_large");
    }
    if (!tail) {
        tail = parse_heuristic_tail(reader, kind, amount);
        if (!tail)
            return rejected("hit_amount_too_large");
    }
    (void)reader.skip(tail->end); // the tail read these bytes from a copy of the reader
    return *tail;
}

// The optional trailer 03 00 and a value of 1..9,999,999.
std::uint32_t read_trailer(ByteReader& reader)
{
    // Most records end their message: no failed read is made for them.
    if (reader.remaining() < 2)
        return 0;
    auto first = reader.peek(0);
    auto second = reader.peek(1);
    if (!first || !second || *first != 0x03 || *second != 0x00)
        return 0;
    (void)reader.skip(2); // both bytes were just seen
    auto value = reader.varint31();
    if (value && *value >= 1 && *value <= 9'999'999)
        return *value;
    return 0;
}

}

namespace {

// What the fields before the block decide.
struct RecordHead {
    std::uint32_t kind { 0 };
    std::uint32_t result_code { 0 };
};

// Target, kind, an unused value, attacker, skill code, an unused byte and the result.
Result<RecordHead> read_head(ByteReader& reader, KnownEntities const& known, HitOutcome& outcome)
{
    RecordHead head;
    outcome.target = KY_TRY(entity(reader, known, "hit_unknown_target"));
    head.kind = KY_TRY(field(reader));
    if ((head.kind & 0x0C) != 4 && (head.kind & 0x0D) != 0)
        return rejected("hit_bad_kind");
    (void)KY_TRY(field(reader)); // a value whose meaning is unknown
    outcome.attacker = KY_TRY(entity(reader, known, "hit_unknown_attacker"));

    auto raw_skill = reader.u32_le();
    if (!raw_skill)
        return rejected("hit_truncated");
    auto code = normalise_skill(*raw_skill);
    if (!code)
        return rejected("hit_bad_skill");
    outcome.code = *code;
    outcome.band = is_band_code(*code);
    if (outcome.band && !(known.has_mob_code(outcome.attacker) && known.is_player_entity(outcome.target)))
        return rejected("hit_band_code_not_npc");

    // One byte whose meaning is unknown; the record must go on after it.
    if (reader.remaining() < 2)
        return rejected("hit_truncated");
    (void)reader.skip(1);

    head.result_code = KY_TRY(field(reader));
    return head;
}

struct LeadAndAmount {
    std::uint32_t lead { 0 };
    std::uint32_t amount { 0 };
};

// Lead value and amount; a zero lead value is followed by the real amount.
Result<LeadAndAmount> read_lead_and_amount(ByteReader& reader)
{
    LeadAndAmount values;
    values.lead = KY_TRY(field(reader));
    values.amount = KY_TRY(field(reader));
    if (values.lead == 0) {
        ByteReader again = reader;
        if (auto value = again.varint31()) {
            values.lead = values.amount;
            values.amount = *value;
            reader = again;
        }
    }
    return values;
}

// The main hit's skill and amount. The skill a bundle announced stands in for the
// placeholder skill; it is weighed against `amount` as the record wrote it, before
// the equal-parts rewrite. Gives the code the specs are read from.
std::uint32_t settle_main_hit(HitOutcome& outcome, HitTail const& tail, std::uint32_t amount, HitInput const& input, KnownEntities const& known)
{
    HitFigures& figures = outcome.figures;
    if (input.pending_skill && input.pending_skill->entity == outcome.attacker && outcome.code == SUBSTITUTED_SKILL && tail.hint >= 2
        && tail.part_sum > 0 && amount > tail.part_sum) {
        figures.skill_code = input.pending_skill->skill;
        figures.amount = static_cast<std::uint32_t>(amount - tail.part_sum);
        outcome.used_pending_skill = true;
        return input.pending_skill->skill;
    }
    std::uint32_t const rewritten = tail.amount;
    std::uint64_t const extra = (rewritten > tail.part_sum && tail.part_sum > 0 && tail.parts > 0) ? tail.part_sum : 0;
    figures.skill_code = known.canonical_code(outcome.code);
    figures.amount = static_cast<std::uint32_t>(rewritten - extra);
    return outcome.code;
}

// Why an embedded record ends the message; empty when it may be booked.
std::string_view embedded_stop(HitOutcome const& outcome, std::uint32_t result_code, KnownEntities const& known)
{
    std::uint32_t const low = result_code & 0xFF;
    if (outcome.attacker == outcome.target)
        return "hit_embedded_self";
    if (low < 1 || low > 3)
        return "hit_embedded_bad_result";
    if (outcome.figures.amount == 0)
        return "hit_embedded_zero_amount";
    if (!known.is_known_skill(outcome.figures.skill_code))
        return "hit_embedded_unknown_skill";
    return {};
}

}

Result<HitOutcome> decode_hit(ByteReader& reader, KnownEntities const& known, HitInput const& input)
{
    HitOutcome outcome;
    RecordHead const head = KY_TRY(read_head(reader, known, outcome));
    if ((head.kind & 0x0D) == 0)
        return decode_without_amount(std::move(outcome), head.kind, head.result_code, input, known);

    std::vector<std::uint8_t> flags = KY_TRY(read_block(reader, head.kind, head.result_code));
    if (reader.at_end())
        return rejected("hit_truncated");
    LeadAndAmount const values = KY_TRY(read_lead_and_amount(reader));
    if (!outcome.band && values.lead >= 1'000 && values.lead <= 200'000)
        outcome.entity_tag = static_cast<std::int32_t>(values.lead);

    // From here on the tag stands whatever ends the record.
    auto tail = read_tail(reader, head.kind, outcome.code, values.amount);
    if (!tail) {
        outcome.stop = "hit_amount_too_large";
        return outcome;
    }
    std::uint32_t const spec_code = settle_main_hit(outcome, *tail, values.amount, input, known);

    // A main hit and parts that add up past the i32 range are a misparse.
    HitFigures& figures = outcome.figures;
    if (static_cast<std::uint64_t>(figures.amount) + tail->part_sum > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        outcome.stop = "hit_amount_overflow";
        return outcome;
    }
    figures.trailer_value = read_trailer(reader);
    if (input.embedded) {
        outcome.stop = embedded_stop(outcome, head.result_code, known);
        if (!outcome.stop.empty())
            return outcome;
    }

    figures.result_code = head.result_code;
    figures.multi_hits = tail->parts;
    figures.multi_hit_damage = static_cast<std::uint32_t>(tail->part_sum);
    figures.specs = specs_of(spec_code);
    figures.flags = std::move(flags);
    if (is_resource_skill(outcome.code))
        outcome.booking = HitBooking::Resource;
    else if (outcome.attacker == outcome.target)
        outcome.booking = HitBooking::SelfHit;
    else
        outcome.booking = HitBooking::Damage;
    return outcome;
}

void apply_hit(HitOutcome const& outcome, Context& context, combat::DataStorage& store)
{
    if (outcome.confirm_stagger_entry)
        store.stagger().confirm_stagger_entry(outcome.target, outcome.attacker, outcome.code);
    if (outcome.target_event)
        (void)store.recording().record_target_event(outcome.target, outcome.attacker, outcome.figures.skill_code, *outcome.target_event); // booked or not, the message ends here
    if (outcome.entity_tag)
        store.entities().add_entity_tag(outcome.attacker, *outcome.entity_tag);
    if (outcome.used_pending_skill)
        context.state.pending_skill.reset();
    if (!outcome.booking)
        return;

    HitFigures const& figures = outcome.figures;
    switch (*outcome.booking) {
    case HitBooking::Resource:
        return;
    case HitBooking::SelfHit:
        if (figures.amount > 1 && store.entities().is_player_entity(outcome.target))
            store.recording().record_heal(outcome.target, 0, figures.skill_code, figures.amount, false, context.time_ms);
        return;
    case HitBooking::Damage:
        break;
    }
    if (!outcome.band)
        store.stagger().record_stagger_hit(outcome.target, outcome.attacker, outcome.code, false);
    auto event = combat::DamageEvent::make_new();
    event.time_ms = context.time_ms;
    event.attacker_id = outcome.attacker;
    event.target_id = outcome.target;
    event.amount = figures.amount;
    event.skill_code = figures.skill_code;
    event.result_code = figures.result_code;
    event.multi_hits = figures.multi_hits;
    event.multi_hit_damage = figures.multi_hit_damage;
    event.trailer_value = figures.trailer_value;
    event.specs = figures.specs;
    event.flags = figures.flags;
    store.recording().record_damage(event);
}

namespace {

// The records of one 04 38 message from `body` on. A record after the first must
// follow a 01 00 separator; without one the message is done.
HitMessageResult decode_records(std::span<const std::uint8_t> message, std::size_t body, Context& context, combat::DataStorage& store,
    bool embedded)
{
    ByteReader reader(message);
    (void)reader.skip(body); // the caller saw the opcode end at `body`
    HitMessageResult result { false, "hit_empty" };
    while (!reader.at_end()) {
        if (bytes_at(reader.rest(), 0, 0x01, 0x00))
            (void)reader.skip(2); // the separator just seen
        else if (result.decoded)
            return result;
        if (reader.at_end())
            break;
        auto outcome = decode_hit(reader, context.known, HitInput { embedded, context.state.pending_skill });
        if (!outcome) {
            if (!result.decoded)
                result.rejection = lasting_name(outcome.error().message());
            return result;
        }
        apply_hit(*outcome, context, store);
        if (!outcome->stop.empty()) {
            if (!result.decoded)
                result.rejection = outcome->stop;
            return result;
        }
        result = { true, {} };
    }
    return result;
}

HitMessageResult scan_embedded(std::span<const std::uint8_t> message, Context& context, combat::DataStorage& store)
{
    HitMessageResult result { false, "hit_not_found" };
    // A length prefix of 255 in front of the embedded record makes it a message of its
    // own. One copy of the message, shifted by the prefix's two bytes, serves every
    // record: the prefix is written just before the record and put back afterwards,
    // so a message full of 04 38 costs no copy of its rest per candidate.
    std::vector<std::uint8_t> shifted;
    // The search hops from one 04 to the next.
    std::size_t i = 0;
    while (auto const start = find_byte(message, i, 0x04)) {
        i = *start;
        if (i + 1 >= message.size())
            break;
        if (message[i + 1] != 0x38) {
            ++i;
            continue;
        }
        std::string key = EmbeddedMemory::key_at(message, i);
        if (context.state.seen_embedded.contains(key)) {
            ++i;
            continue;
        }
        if (shifted.empty()) {
            shifted.resize(message.size() + 2);
            std::copy(message.begin(), message.end(), shifted.begin() + 2);
        }
        std::uint8_t const kept[2] = { shifted[i], shifted[i + 1] };
        shifted[i] = 0xFF;
        shifted[i + 1] = 0x01;
        std::span<const std::uint8_t> const candidate = std::span<const std::uint8_t>(shifted).subspan(i);
        HitMessageResult const found = decode_records(candidate, 4, context, store, true);
        shifted[i] = kept[0];
        shifted[i + 1] = kept[1];
        if (!found.decoded) {
            if (!result.decoded)
                result.rejection = found.rejection;
            ++i;
            continue;
        }
        context.state.seen_embedded.remember(std::move(key));
        result = { true, {} };
        i += 2;
    }
    return result;
}

}

HitMessageResult decode_and_apply_hits(std::span<const std::uint8_t> message, Context& context, combat::DataStorage& store)
{
    auto prefix = varint::message_prefix_length(message);
    if (!prefix || message.size() < *prefix + 2)
        return { false, "hit_no_opcode" };
    if (bytes_at(message, *prefix, 0x04, 0x38))
        return decode_records(message, *prefix + 2, context, store, false);
    if (message.size() >= 6)
        return scan_embedded(message, context, store);
    return { false, "hit_not_found" };
}

}
