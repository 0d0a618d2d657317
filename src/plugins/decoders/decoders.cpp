/*
 * Compiles a plugin's decoder declaration and reads message payloads with it straight into JSON
 * text. compile_decoder validates first, then prepares what would otherwise be redone at each
 * message: the written member keys and the output order by name. read_object reads the fields in
 * wire order into slots and only afterwards writes them in output order. The text of lists waits
 * meanwhile in a scratch string for each depth, owned by the thread. read_fields is the way in: it
 * clears the scratch, reads the top object and picks out the "self" number.
 */
#include "plugins/decoders/decoders.h"

#include "base/parse_integer.h"
#include "base/text.h"
#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <limits>

namespace ky::plugins {

namespace {

constexpr std::size_t MAX_NAME_LENGTH = 40;

// The message kinds the meter never hands to plugins, in wire order.
constexpr std::array<std::array<std::uint8_t, 2>, 8> CLOSED_OPCODES { {
    { 0x1E, 0x37 },
    { 0x1F, 0x37 },
    { 0x20, 0x37 },
    { 0x28, 0x37 },
    { 0x29, 0x37 },
    { 0x2A, 0x37 },
    { 0x44, 0x36 },
    { 0x45, 0x36 },
} };

// The length is counted in bytes, which equal characters here because only ASCII is accepted. An
// empty name fails, although all_of alone would pass it.
bool is_plain_name(std::string_view name)
{
    if (name.empty() || name.size() > MAX_NAME_LENGTH)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::optional<FieldType> scalar_type(std::string_view type)
{
    if (type == "u8")
        return FieldType::U8;
    if (type == "u16")
        return FieldType::U16;
    if (type == "u32")
        return FieldType::U32;
    if (type == "u64")
        return FieldType::U64;
    if (type == "i32")
        return FieldType::I32;
    if (type == "varint")
        return FieldType::Varint;
    return std::nullopt;
}

// The accepted types are fewer than those read_count can read: u64 is refused as a list count.
std::optional<FieldType> list_count_type(std::optional<std::string> const& count)
{
    if (!count)
        return std::nullopt;
    if (*count == "u8")
        return FieldType::U8;
    if (*count == "u16")
        return FieldType::U16;
    if (*count == "u32")
        return FieldType::U32;
    if (*count == "varint")
        return FieldType::Varint;
    return std::nullopt;
}

constexpr std::string_view SKIP_PREFIX = "skip:";

bool is_skip(std::string_view type) { return type.size() >= SKIP_PREFIX.size() && type.starts_with(SKIP_PREFIX); }

// Needs a text that is_skip has accepted, since substr throws on one shorter than the prefix. The
// result is between 1 and MAX_SKIP, or nothing.
std::optional<std::uint16_t> skip_length(std::string_view type)
{
    auto const count = parse_integer<std::uint64_t>(type.substr(SKIP_PREFIX.size()), 10, LeadingPlus::Allowed);
    if (!count || *count < 1 || *count > MAX_SKIP)
        return std::nullopt;
    return static_cast<std::uint16_t>(*count);
}

// The fields an object writes, in byte order of their names; of two fields with
// one name the later one, whose value the object keeps.
std::vector<std::uint8_t> output_order(std::vector<CompiledField> const& fields)
{
    // For fields named b, a, b the list grows as [0], [0, 1], and then the third field takes over
    // the first place: [2, 1]. Sorting by name gives [1, 2], so "a" is written before the later
    // "b".
    std::vector<std::uint8_t> order;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].type == FieldType::Skip)
            continue;
        auto same = std::find_if(order.begin(), order.end(), [&](std::uint8_t earlier) { return fields[earlier].name == fields[i].name; });
        // Positions are stored as single bytes, so MAX_FIELDS must not exceed 256; validate_fields
        // enforces that limit before this runs.
        if (same != order.end())
            *same = static_cast<std::uint8_t>(i);
        else
            order.push_back(static_cast<std::uint8_t>(i));
    }
    std::sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) { return fields[a].name < fields[b].name; });
    return order;
}

// Builds the fields that validate_fields has passed.
std::vector<CompiledField> compile_fields(std::vector<FieldSpec> const& declarations)
{
    // Expects validated declarations: the fallbacks of value_or would otherwise quietly turn a bad
    // type into u8. Nested lists are compiled by recursion, whose depth validate_fields has
    // limited.
    std::vector<CompiledField> fields;
    fields.reserve(declarations.size());
    for (auto const& given : declarations) {
        CompiledField field;
        field.name = given.name.value_or(std::string());
        if (is_skip(given.type)) {
            field.type = FieldType::Skip;
            field.skip = skip_length(given.type).value_or(0);
            field.name.clear();
        } else if (given.type == "list") {
            field.type = FieldType::List;
            field.count = list_count_type(given.count).value_or(FieldType::U8);
            if (given.fields)
                field.entries = compile_fields(*given.fields);
            // The order holds positions within the entries, so it is computed once they are
            // complete.
            field.entry_order = output_order(field.entries);
        } else {
            field.type = scalar_type(given.type).value_or(FieldType::U8);
        }
        if (field.type != FieldType::Skip) {
            // The quoted name and its colon are built once at load, so writing a member later is a
            // plain append: a field hp has the key "hp": with its quotes.
            json::Writer writer(field.key);
            writer.string(field.name);
            field.key += ':';
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

// Takes one value and the name's bytes together, or leaves the budget untouched and refuses. It is
// called for each reading of a field, so names within list entries count once per entry.
bool take_budget(ReadBudget& budget, std::string const& name)
{
    if (budget.values == 0 || budget.name_bytes < name.size())
        return false;
    budget.values -= 1;
    budget.name_bytes -= static_cast<std::uint32_t>(name.size());
    return true;
}

// The low seven bits of each byte carry the value, lowest group first, and the top bit says that
// more follow. Bytes E5 8E 26 give 101 + (14 << 7) + (38 << 14) = 624485. A payload that ends
// early passes the reader's error on.
Result<std::uint64_t> read_varint(ByteReader& payload)
{
    std::uint64_t value = 0;
    for (unsigned index = 0; index < 10; ++index) {
        auto const byte = KY_TRY(payload.u8());
        if (index == 9) {
            // The tenth byte can only give bit 63; it may not ask for more.
            if (byte & 0x80)
                return Error("varint longer than ten bytes");
            // The first nine bytes cover 63 bits, so one bit of the tenth is used and the rest of
            // its value bits are dropped.
            return value | (static_cast<std::uint64_t>(byte & 0x01) << 63);
        }
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
        if (!(byte & 0x80))
            return value;
    }
    return value;
}

}

Result<void> check_decoder_count(std::size_t count)
{
    if (count > MAX_DECODERS)
        return Error(fmt::format("at most {} decoders", MAX_DECODERS));
    return {};
}

// Each token between white space must be one byte in hex: "44 36" gives two bytes, "100" is above
// 0xFF and gives nothing. An empty text gives an empty list rather than a failure, so the caller
// has to check the size.
std::optional<std::vector<std::uint8_t>> parse_opcode_hex(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    std::size_t index = 0;
    std::size_t token_start = 0;
    auto close_token = [&](std::size_t end) -> bool {
        if (end == token_start)
            return true;
        auto const value = parse_integer<std::uint64_t>(text.substr(token_start, end - token_start), 16, LeadingPlus::Allowed);
        if (!value || *value > 0xFF)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(*value));
        return true;
    };
    while (index < text.size()) {
        auto const character = decode_utf8_at(text, index);
        // A byte that is not valid UTF-8 counts as part of the token, and the scan moves on by one
        // so that it ends.
        std::size_t const length = character ? character->length : 1;
        if (character && is_white_space(character->code)) {
            if (!close_token(index))
                return std::nullopt;
            token_start = index + length;
        }
        index += length;
    }
    if (!close_token(text.size()))
        return std::nullopt;
    return bytes;
}

// Everything compile_fields and read_object take for granted is settled here: field count, list
// depth, names, count types and skip lengths. The depth starts at 0, so objects lie at depths 0 to
// MAX_LIST_DEPTH. A list may leave out its fields, and a name may occur twice.
Result<void> validate_fields(std::vector<FieldSpec> const& fields, std::size_t depth)
{
    if (fields.size() > MAX_FIELDS)
        return Error(fmt::format("more than {} fields", MAX_FIELDS));
    for (auto const& field : fields) {
        bool const named = field.name && !field.name->empty();
        if (scalar_type(field.type)) {
            if (!named)
                return Error(fmt::format("a {} field needs a name", field.type));
        } else if (field.type == "list") {
            if (depth >= MAX_LIST_DEPTH)
                return Error("lists nest too deep");
            if (!named)
                return Error("a list needs a name");
            if (!list_count_type(field.count))
                return Error("a list's count must be u8, u16, u32 or varint");
            if (field.fields)
                KY_TRY_VOID(validate_fields(*field.fields, depth + 1));
        } else if (is_skip(field.type)) {
            if (!skip_length(field.type))
                return Error(fmt::format("bad {}", field.type));
        } else {
            return Error(fmt::format("unknown field type {}", quoted_literal(field.type)));
        }
    }
    return {};
}

bool is_number_field(std::vector<FieldSpec> const& fields, std::string_view name)
{
    // Any field with the name and an unsigned type wider than u8 satisfies this, even when a later
    // field of the same name is something else.
    return std::any_of(fields.begin(), fields.end(), [&](FieldSpec const& field) {
        return field.name && *field.name == name
            && (field.type == "u16" || field.type == "u32" || field.type == "u64" || field.type == "varint");
    });
}

Result<CompiledDecoder> compile_decoder(DecoderSpec const& given)
{
    if (!is_plain_name(given.name))
        return Error(fmt::format("decoder name {}: lowercase letters, digits and '-' only", quoted_literal(given.name)));
    auto const bytes = parse_opcode_hex(given.opcode);
    // The opcode text is quoted because it failed to parse and may hold anything. The name has
    // passed its check by now.
    if (!bytes)
        return Error(fmt::format("decoder {}: opcode {} is not hex bytes", quoted_literal(given.name), quoted_literal(given.opcode)));
    if (bytes->size() != 2)
        return Error(fmt::format("decoder {}: opcode must be two bytes", given.name));
    std::array<std::uint8_t, 2> const opcode { (*bytes)[0], (*bytes)[1] };
    // Works on the parsed bytes, so the spacing of the declared text cannot get a closed kind
    // through.
    if (std::find(CLOSED_OPCODES.begin(), CLOSED_OPCODES.end(), opcode) != CLOSED_OPCODES.end())
        return Error(fmt::format("decoder {}: frames {} can't be read by plugins", given.name, given.opcode));
    if (auto valid = validate_fields(given.fields, 0); !valid)
        return Error(fmt::format("decoder {}: {}", given.name, valid.error().message()));
    if (given.self && !is_number_field(given.fields, *given.self))
        return Error(fmt::format("decoder {}: \"self\" must name one of its number fields", given.name));

    CompiledDecoder decoder;
    decoder.name = given.name;
    decoder.opcode = opcode;
    decoder.fields = compile_fields(given.fields);
    // Must follow compile_fields, because the order refers to positions in the compiled fields.
    decoder.order = output_order(decoder.fields);
    decoder.self = given.self;
    decoder.immediate = given.immediate;
    return decoder;
}

// Reads the unsigned types, for list counts and for scalar fields alike. The signed i32 is left to
// read_object, which has to keep its sign.
Result<std::uint64_t> read_count(FieldType type, ByteReader& payload)
{
    switch (type) {
    case FieldType::U8:
        return KY_TRY(payload.u8());
    case FieldType::U16:
        return KY_TRY(payload.u16_le());
    case FieldType::U32:
        return KY_TRY(payload.u32_le());
    case FieldType::U64:
        return KY_TRY(payload.u64_le());
    case FieldType::Varint:
        return read_varint(payload);
    case FieldType::I32:
    case FieldType::List:
    case FieldType::Skip:
        break;
    }
    return Error("not a count type");
}

namespace {

// One read value of an object: a number, or a list's text in the scratch text
// of its object's depth.
struct Slot {
    // Holds the magnitude only; the sign is kept apart so that the full u64 range and negative i32
    // values fit one slot.
    std::uint64_t number { 0 };
    bool negative { false };
    // Offsets rather than pointers, since the scratch text may move in memory as it grows.
    std::size_t begin { 0 };
    std::size_t end { 0 };
};

// Scratch text per depth of objects, kept by the capture thread between
// messages so that reading allocates little: an object's lists are written into
// the scratch of its depth before the object itself is written in name order.
using Scratch = std::array<std::string, MAX_LIST_DEPTH + 1>;

void append_number(std::string& out, Slot const& slot)
{
    // Room for the longest case, the 20 digits of the largest u64; to_chars adds no terminating
    // zero.
    char digits[24];
    std::to_chars_result written {};
    // Only i32 fields set the sign, so the magnitude is at most 2^31 and fits the signed type
    // before it is negated.
    if (slot.negative)
        written = std::to_chars(digits, digits + sizeof digits, -static_cast<std::int64_t>(slot.number));
    else
        written = std::to_chars(digits, digits + sizeof digits, slot.number);
    out.append(digits, written.ptr);
}

// For an entry of a list, the output is the scratch of the depth above, while its own lists go to
// the scratch of its own depth. The two must be different strings, or half-built lists would mix
// with the written object. On failure it returns at once and leaves the text as it is; read_fields
// clears it at the next call.
bool read_object(std::span<CompiledField const> fields, std::span<std::uint8_t const> order, ByteReader& payload, ReadBudget& budget,
    std::string& out, Scratch& scratch, std::size_t depth, std::array<Slot, MAX_FIELDS>* kept = nullptr)
{
    std::array<Slot, MAX_FIELDS> slots {};
    std::string& lists = scratch[std::min(depth, scratch.size() - 1)];
    // All list text of this object lies after this mark.
    std::size_t const mark = lists.size();
    for (std::size_t index = 0; index < fields.size() && index < MAX_FIELDS; ++index) {
        auto const& field = fields[index];
        if (field.type == FieldType::Skip) {
            if (!payload.skip(field.skip))
                return false;
            continue;
        }
        if (!take_budget(budget, field.name))
            return false;
        Slot& slot = slots[index];
        if (field.type == FieldType::I32) {
            auto const value = payload.i32_le();
            if (!value)
                return false;
            slot.negative = *value < 0;
            // Widened to 64 bits before negating, because -2147483648 has no positive counterpart
            // in 32 bits.
            slot.number = slot.negative ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(*value)) : static_cast<std::uint64_t>(*value);
        } else if (field.type == FieldType::List) {
            auto const count = read_count(field.count, payload);
            // The count comes from the message, so it is checked before the loop and before the
            // subtraction, which would otherwise wrap below zero.
            if (!count || *count > MAX_LIST_ENTRIES || *count > budget.values)
                return false;
            // Entries cost a value each besides their fields. For entries without fields this is
            // the only charge.
            budget.values -= static_cast<std::uint32_t>(*count);
            slot.begin = lists.size();
            lists += '[';
            for (std::uint64_t i = 0; i < *count; ++i) {
                if (i > 0)
                    lists += ',';
                // An entry without fields takes no bytes from the payload, so no recursion is
                // needed.
                if (field.entries.empty())
                    lists += "{}";
                else if (!read_object(field.entries, field.entry_order, payload, budget, lists, scratch, depth + 1))
                    return false;
            }
            lists += ']';
            slot.end = lists.size();
        } else {
            auto const value = read_count(field.type, payload);
            if (!value)
                return false;
            slot.number = *value;
        }
    }
    // Output starts only when all fields have been read, because the first name in order may
    // belong to the last field on the wire. Wire values b = 7, a = 5 come out as {"a":5,"b":7}.
    out += '{';
    bool first = true;
    for (std::uint8_t index : order) {
        if (!first)
            out += ',';
        first = false;
        auto const& field = fields[index];
        out += field.key;
        if (field.type == FieldType::List)
            out.append(lists, slots[index].begin, slots[index].end - slots[index].begin);
        else
            append_number(out, slots[index]);
    }
    out += '}';
    // Cuts the lists off after they have been copied out, so the next entry at this depth starts
    // from the same place.
    lists.resize(mark);
    // Only the top call asks for the slots. Their numbers stay good, but list offsets no longer
    // point at text after the cut above.
    if (kept)
        *kept = slots;
    return true;
}

}

std::optional<DecodedObject> read_fields(CompiledDecoder const& decoder, ByteReader& payload, ReadBudget& budget)
{
    // One set for each thread, so concurrent calls do not share text. Clearing is needed because a
    // failed read leaves its partial lists behind.
    thread_local Scratch scratch;
    for (auto& text : scratch)
        text.clear();
    std::array<Slot, MAX_FIELDS> slots {};
    DecodedObject object;
    if (!read_object(decoder.fields, decoder.order, payload, budget, object.json, scratch, 0, &slots))
        return std::nullopt;
    if (decoder.self) {
        // The member the object holds under that name is the later field's.
        for (std::uint8_t index : decoder.order) {
            auto const& field = decoder.fields[index];
            if (field.name != *decoder.self)
                continue;
            auto const& slot = slots[index];
            // A list can stand here when it repeats the name of an earlier number field. For a
            // list, a negative number or a value of 2^63 or more, the object is still returned,
            // just without a self value.
            if (field.type != FieldType::List && !slot.negative && slot.number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                object.self = static_cast<std::int64_t>(slot.number);
        }
    }
    return object;
}

}
