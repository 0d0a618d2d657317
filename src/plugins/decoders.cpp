/*
 * Turns a plugin's decoder declaration into a compiled decoder and reads message payloads with it
 * into JSON objects. compile_decoder checks the name, the opcode, the fields and the "self" name
 * in that order and gives the first error. compile_fields leans on the checks of validate_fields,
 * so it must run after them. read_fields then walks the compiled fields in wire order and calls
 * itself for the entries of a list. The reader and the budget go through that recursion by
 * reference, so nested entries use up the same bytes and the same allowance.
 */
#include "plugins/decoders.h"

#include "base/parse_integer.h"
#include "base/text.h"

#include <algorithm>
#include <fmt/format.h>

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

// A text as a string literal in a message: in double quotes, with quotes and
// backslashes escaped and control characters written as escapes.
std::string string_literal(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                out += fmt::format("\\u{{{:x}}}", byte);
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

bool is_plain_name(std::string_view name)
{
    if (name.empty() || name.size() > MAX_NAME_LENGTH)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Gives nothing for "list" and for skips, which is how validate_fields tells the single-value
// types from the others.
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

// Narrower than scalar_type: u64 and i32 are no count types, and a missing count gives nothing as
// well.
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

std::optional<std::uint16_t> skip_length(std::string_view type)
{
    // The caller must have passed is_skip, because substr throws when the text is shorter than the
    // prefix. "skip:4" gives 4, and "skip:0" gives nothing.
    auto const count = parse_integer<std::uint64_t>(type.substr(SKIP_PREFIX.size()), 10, LeadingPlus::Allowed);
    if (!count || *count < 1 || *count > MAX_SKIP)
        return std::nullopt;
    return static_cast<std::uint16_t>(*count);
}

// Builds the fields that validate_fields has passed.
std::vector<CompiledField> compile_fields(std::vector<FieldSpec> const& declarations)
{
    // The fallbacks of value_or below do not come into play for validated declarations. The
    // recursion ends because validate_fields has limited how deep lists nest.
    std::vector<CompiledField> fields;
    fields.reserve(declarations.size());
    for (auto const& given : declarations) {
        CompiledField field;
        field.name = given.name.value_or(std::string());
        if (is_skip(given.type)) {
            field.type = FieldType::Skip;
            field.skip = skip_length(given.type).value_or(0);
            // A skip may be declared with a name, but it writes no member, so the name is dropped.
            field.name.clear();
        } else if (given.type == "list") {
            field.type = FieldType::List;
            field.count = list_count_type(given.count).value_or(FieldType::U8);
            // A list without declared fields keeps no entry fields; each of its entries then reads
            // no bytes and becomes an empty object.
            if (given.fields)
                field.entries = compile_fields(*given.fields);
        } else {
            field.type = scalar_type(given.type).value_or(FieldType::U8);
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

// Charges one value and the length of its name, or nothing at all when either allowance is too
// small. The name is charged at each reading, so a field inside a list pays once per entry.
bool take_budget(ReadBudget& budget, std::string const& name)
{
    if (budget.values == 0 || budget.name_bytes < name.size())
        return false;
    budget.values -= 1;
    budget.name_bytes -= static_cast<std::uint32_t>(name.size());
    return true;
}

// Seven bits per byte, lowest group first, with the top bit set while more bytes follow. The bytes
// AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300.
Result<std::uint64_t> read_varint(ByteReader& payload)
{
    std::uint64_t value = 0;
    for (unsigned index = 0; index < 10; ++index) {
        auto const byte = KY_TRY(payload.u8());
        if (index == 9) {
            // The tenth byte can only give bit 63; it may not ask for more.
            if (byte & 0x80)
                return Error("varint longer than ten bytes");
            // Nine bytes have filled bits 0 to 62, so only the lowest bit of this one still fits;
            // its other value bits are dropped.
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

// Splits at white space and reads each token as one byte in hex: "1F 37" gives 0x1F and 0x37,
// while "1F37" is a single token above 0xFF and gives nothing. Text of white space alone gives an
// empty list, which compile_decoder refuses by its size.
std::optional<std::vector<std::uint8_t>> parse_opcode_hex(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    std::size_t index = 0;
    std::size_t token_start = 0;
    auto close_token = [&](std::size_t end) -> bool {
        // Leading, trailing and repeated white space make empty tokens, which add no byte.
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
        // A byte that does not decode as UTF-8 is stepped over singly and stays in its token, so
        // the hex parse gets to judge it.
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

// The depth is 0 for a decoder's own fields and grows by one inside each list; a list met at
// MAX_LIST_DEPTH is refused. Repeated names are accepted, and read_fields then keeps the later
// value.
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
            return Error(fmt::format("unknown field type {}", string_literal(field.type)));
        }
    }
    return {};
}

bool is_number_field(std::vector<FieldSpec> const& fields, std::string_view name)
{
    // The types u8 and i32 do not qualify, nor does a list. With repeated names, one matching
    // number field is enough.
    return std::any_of(fields.begin(), fields.end(), [&](FieldSpec const& field) {
        return field.name && *field.name == name
            && (field.type == "u16" || field.type == "u32" || field.type == "u64" || field.type == "varint");
    });
}

Result<CompiledDecoder> compile_decoder(DecoderSpec const& given)
{
    // A refused name is shown as an escaped literal, since it may hold control characters.
    // Messages after this check can print the name plainly.
    if (!is_plain_name(given.name))
        return Error(fmt::format("decoder name {}: lowercase letters, digits and '-' only", string_literal(given.name)));
    auto const bytes = parse_opcode_hex(given.opcode);
    if (!bytes)
        return Error(fmt::format("decoder {}: opcode {} is not hex bytes", string_literal(given.name), string_literal(given.opcode)));
    if (bytes->size() != 2)
        return Error(fmt::format("decoder {}: opcode must be two bytes", given.name));
    std::array<std::uint8_t, 2> const opcode { (*bytes)[0], (*bytes)[1] };
    // The parsed bytes are compared, not the text, so extra spaces in the declaration make no
    // difference.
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
    decoder.self = given.self;
    decoder.immediate = given.immediate;
    return decoder;
}

// Serves both list counts and the unsigned scalar fields; read_fields handles i32 itself because
// the result here is unsigned.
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

// Gives nothing as soon as one field fails, leaving the reader and the budget where they stood at
// that point. Bytes left over after the last field are no failure. An empty field list gives an
// empty object.
std::optional<nlohmann::json> read_fields(std::span<CompiledField const> fields, ByteReader& payload, ReadBudget& budget)
{
    auto object = nlohmann::json::object();
    for (auto const& field : fields) {
        if (field.type == FieldType::Skip) {
            if (!payload.skip(field.skip))
                return std::nullopt;
            continue;
        }
        // The charge comes before the read, so an exhausted budget stops the object without
        // touching the field's bytes.
        if (!take_budget(budget, field.name))
            return std::nullopt;
        if (field.type == FieldType::I32) {
            auto const value = payload.i32_le();
            if (!value)
                return std::nullopt;
            object[field.name] = *value;
        } else if (field.type == FieldType::List) {
            auto const count = read_count(field.count, payload);
            // Both limits are checked before anything is reserved, so a huge count in a message
            // cannot cause a huge allocation. The second one also keeps the subtraction below from
            // wrapping round.
            if (!count || *count > MAX_LIST_ENTRIES || *count > budget.values)
                return std::nullopt;
            // Entries are charged on top of their fields: a list of 3 entries with 2 fields each
            // costs 1 + 3 + 6 = 10 values.
            budget.values -= static_cast<std::uint32_t>(*count);
            auto entries = nlohmann::json::array();
            entries.get_ref<nlohmann::json::array_t&>().reserve(static_cast<std::size_t>(*count));
            for (std::uint64_t i = 0; i < *count; ++i) {
                auto entry = read_fields(field.entries, payload, budget);
                if (!entry)
                    return std::nullopt;
                entries.push_back(std::move(*entry));
            }
            object[field.name] = std::move(entries);
        } else {
            auto const value = read_count(field.type, payload);
            if (!value)
                return std::nullopt;
            // Assigning through the name means a later field of the same name replaces the earlier
            // value, although the bytes of both are read.
            object[field.name] = *value;
        }
    }
    return object;
}

}
