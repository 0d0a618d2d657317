/*
 * Checks the way from a decoder's declaration to the JSON read from a payload, one stage at a
 * time. The declaration text is read into a DecoderSpec, compile_decoder accepts it or gives a
 * refusal text, and read_fields then takes values from a ByteReader while it spends a ReadBudget.
 * The helper decode() runs all the stages and returns plain text, so a table case is just fields,
 * payload and expected object. The last tests cover the limits: values and name bytes for a
 * message, the types a count may have and the number of decoders.
 */
#include "plugins/decoders/decoders.h"

#include "base/hex.h"
#include "json/json.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

// Drops the blanks and decodes the rest. Bad hex is reported with its text and gives an empty
// payload, so the remaining cases of a table still run.
std::vector<std::uint8_t> bytes_of(std::string_view spaced)
{
    std::string hex;
    for (char c : spaced) {
        if (c != ' ')
            hex += c;
    }
    auto bytes = decode_hex(hex);
    EXPECT_TRUE(bytes.has_value()) << spaced;
    return bytes.value_or(std::vector<std::uint8_t> {});
}

// For declarations that must be readable, even where compiling them is expected to fail. A reading
// error is reported here with its message, so it can't be mistaken for a refusal by
// compile_decoder.
DecoderSpec declared(std::string_view text)
{
    auto given = ky::json::read_text<DecoderSpec>(text);
    EXPECT_TRUE(given.has_value()) << text << ": " << (given ? "" : given.error().message());
    return given.value_or(DecoderSpec {});
}

// "{...}" text of the object a decoder with these fields reads from the payload,
// or "none".
std::string decode(std::string_view fields, std::vector<std::uint8_t> const& payload)
{
    // The doubled braces are single ones in the result; only the last pair is replaced, by the
    // JSON array of fields.
    auto given = declared(fmt::format(R"({{"name":"d","opcode":"1b 92","fields":{}}})", fields));
    auto decoder = compile_decoder(given);
    if (!decoder)
        return "refused: " + decoder.error().message();
    ByteReader reader(payload);
    // Each call starts with a full default budget, so cases do not use up each other's share.
    ReadBudget budget;
    auto object = read_fields(*decoder, reader, budget);
    return object ? object->json : "none";
}

// A list of `fields` fields of u8 named a, b, c, … whose payload holds `count` entries.
std::string wide_list(std::size_t fields)
{
    // Names are single letters counted up from 'a', so this works for at most 26 fields. Two
    // fields give a u16 count and entries such as {"a":1,"b":1}.
    std::string entries;
    for (std::size_t i = 0; i < fields; ++i)
        entries += fmt::format(R"({}{{"name":"{}","type":"u8"}})", i ? "," : "", static_cast<char>('a' + i));
    return fmt::format(R"([{{"name":"l","type":"list","count":"u16","fields":[{}]}}])", entries);
}

std::string many_fields(std::size_t count)
{
    // Skips need no name, which makes them the shortest valid fields; only how many there are
    // matters to the tests.
    std::string fields;
    for (std::size_t i = 0; i < count; ++i)
        fields += fmt::format(R"({}{{"type":"skip:1"}})", i ? "," : "");
    return "[" + fields + "]";
}

TEST(Decoders, opcode_texts_give_their_bytes_or_nothing)
{
    struct Case {
        char const* name;
        std::string_view text;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    Case const cases[] {
        { "two bytes", "1b 92", std::vector<std::uint8_t> { 0x1B, 0x92 } },
        { "tab and blanks around", " \t1B\t92 ", std::vector<std::uint8_t> { 0x1B, 0x92 } },
        { "plus and leading zeros", "+1b 092", std::vector<std::uint8_t> { 0x1B, 0x92 } },
        { "unicode white space", "1b\u30009\u00a02", std::vector<std::uint8_t> { 0x1B, 0x09, 0x02 } },
        { "empty", "", std::vector<std::uint8_t> {} },
        { "one token above FF", "1b92", std::nullopt },
        { "0x prefix", "0x1b 92", std::nullopt },
        { "minus", "-1 92", std::nullopt },
        { "plus alone", "+ 92", std::nullopt },
        { "two plus signs", "++1 92", std::nullopt },
        { "not hex", "1g 92", std::nullopt },
        { "comma", "1b,92", std::nullopt },
        { "overflowing digits", "00000000000000000000001b 92", std::vector<std::uint8_t> { 0x1B, 0x92 } },
        { "huge", "1000000000000000000000 92", std::nullopt },
        { "broken utf-8", "1b\xff 92", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_opcode_hex(c.text), c.bytes);
    }
}

TEST(Decoders, declarations_compile_or_give_the_refusal_text)
{
    struct Case {
        char const* name;
        // Kept as a string and not a view, because some cases are joined together from
        // many_fields().
        std::string declaration;
        std::string refusal; // empty: compiles
    };
    // Limits are tested on both sides: names of 40 and 41, 32 and 33 fields, skips of 4096 and
    // 4097. The field limit holds for a list's entries as well, and a list may contain a list but
    // no third level. An opcode that does not parse and one with the wrong number of bytes have
    // different texts. The closed opcodes are found by their bytes, yet the refusal repeats the
    // text as written, "+45  036". The last two cases fix the order of the checks: name, then
    // fields, then self.
    Case const cases[] {
        { "plain", R"({"name":"pet-list","opcode":"1b 92","fields":[]})", "" },
        { "name of 40", R"({"name":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","opcode":"1b 92","fields":[]})", "" },
        { "name of 41", R"({"name":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","opcode":"1b 92","fields":[]})",
            R"(decoder name "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa": lowercase letters, digits and '-' only)" },
        { "empty name", R"({"name":"","opcode":"1b 92","fields":[]})", R"(decoder name "": lowercase letters, digits and '-' only)" },
        { "capital and quote in name", R"({"name":"Pet\"\t","opcode":"1b 92","fields":[]})",
            R"(decoder name "Pet\"\t": lowercase letters, digits and '-' only)" },
        { "opcode not hex", R"({"name":"p","opcode":"1b92","fields":[]})", R"(decoder "p": opcode "1b92" is not hex bytes)" },
        { "opcode 0x", R"({"name":"p","opcode":"0x1b 92","fields":[]})", R"(decoder "p": opcode "0x1b 92" is not hex bytes)" },
        { "one byte", R"({"name":"p","opcode":"1b","fields":[]})", "decoder p: opcode must be two bytes" },
        { "three bytes", R"({"name":"p","opcode":"1b 92 00","fields":[]})", "decoder p: opcode must be two bytes" },
        { "empty opcode", R"({"name":"p","opcode":" ","fields":[]})", "decoder p: opcode must be two bytes" },
        { "closed 20 37", R"({"name":"p","opcode":"20 37","fields":[]})", "decoder p: frames 20 37 can't be read by plugins" },
        { "closed 45 36 as written", R"({"name":"p","opcode":"+45  036","fields":[]})", "decoder p: frames +45  036 can't be read by plugins" },
        { "open 21 37", R"({"name":"p","opcode":"21 37","fields":[]})", "" },
        { "open 46 36", R"({"name":"p","opcode":"46 36","fields":[]})", "" },
        { "32 fields", R"({"name":"p","opcode":"1b 92","fields":)" + many_fields(32) + "}", "" },
        { "33 fields", R"({"name":"p","opcode":"1b 92","fields":)" + many_fields(33) + "}", "decoder p: more than 32 fields" },
        { "33 entry fields",
            R"({"name":"p","opcode":"1b 92","fields":[{"name":"l","type":"list","count":"u8","fields":)" + many_fields(33) + "}]}",
            "decoder p: more than 32 fields" },
        { "list of lists",
            R"({"name":"p","opcode":"1b 92","fields":[{"name":"a","type":"list","count":"u8","fields":[{"name":"b","type":"list","count":"varint"}]}]})",
            "" },
        { "third level",
            R"({"name":"p","opcode":"1b 92","fields":[{"name":"a","type":"list","count":"u8","fields":[{"name":"b","type":"list","count":"u8","fields":[{"name":"c","type":"list","count":"u8"}]}]}]})",
            "decoder p: lists nest too deep" },
        { "list count u64", R"({"name":"p","opcode":"1b 92","fields":[{"name":"l","type":"list","count":"u64"}]})",
            "decoder p: a list's count must be u8, u16, u32 or varint" },
        { "list without count", R"({"name":"p","opcode":"1b 92","fields":[{"name":"l","type":"list"}]})",
            "decoder p: a list's count must be u8, u16, u32 or varint" },
        { "list without name", R"({"name":"p","opcode":"1b 92","fields":[{"type":"list","count":"u8"}]})", "decoder p: a list needs a name" },
        { "list without fields", R"({"name":"p","opcode":"1b 92","fields":[{"name":"l","type":"list","count":"u8","fields":null}]})", "" },
        { "skip:1", R"({"name":"p","opcode":"1b 92","fields":[{"type":"skip:1"}]})", "" },
        { "skip:4096", R"({"name":"p","opcode":"1b 92","fields":[{"type":"skip:4096"}]})", "" },
        { "skip:+8", R"({"name":"p","opcode":"1b 92","fields":[{"type":"skip:+8"}]})", "" },
        { "skip:0", R"({"name":"p","opcode":"1b 92","fields":[{"type":"skip:0"}]})", "decoder p: bad skip:0" },
        { "skip:4097", R"({"name":"p","opcode":"1b 92","fields":[{"type":"skip:4097"}]})", "decoder p: bad skip:4097" },
        { "skip:", R"({"name":"p","opcode":"1b 92","fields":[{"type":"skip:"}]})", "decoder p: bad skip:" },
        { "skip:+", R"({"name":"p","opcode":"1b 92","fields":[{"type":"skip:+"}]})", "decoder p: bad skip:+" },
        { "skip:-1", R"({"name":"p","opcode":"1b 92","fields":[{"type":"skip:-1"}]})", "decoder p: bad skip:-1" },
        { "skip: 1", R"({"name":"p","opcode":"1b 92","fields":[{"type":"skip: 1"}]})", "decoder p: bad skip: 1" },
        { "skip", R"({"name":"p","opcode":"1b 92","fields":[{"type":"skip"}]})", R"(decoder p: unknown field type "skip")" },
        { "type U8", R"({"name":"p","opcode":"1b 92","fields":[{"name":"a","type":"U8"}]})", R"(decoder p: unknown field type "U8")" },
        { "scalar without name", R"({"name":"p","opcode":"1b 92","fields":[{"type":"u16"}]})", "decoder p: a u16 field needs a name" },
        { "scalar with empty name", R"({"name":"p","opcode":"1b 92","fields":[{"name":"","type":"i32"}]})", "decoder p: a i32 field needs a name" },
        { "self on u16", R"({"name":"p","opcode":"1b 92","fields":[{"name":"id","type":"u16"}],"self":"id"})", "" },
        { "self on varint", R"({"name":"p","opcode":"1b 92","fields":[{"name":"id","type":"varint"}],"self":"id"})", "" },
        { "self on u8", R"({"name":"p","opcode":"1b 92","fields":[{"name":"id","type":"u8"}],"self":"id"})",
            R"(decoder p: "self" must name one of its number fields)" },
        { "self on i32", R"({"name":"p","opcode":"1b 92","fields":[{"name":"id","type":"i32"}],"self":"id"})",
            R"(decoder p: "self" must name one of its number fields)" },
        { "self inside a list",
            R"({"name":"p","opcode":"1b 92","fields":[{"name":"l","type":"list","count":"u8","fields":[{"name":"id","type":"u16"}]}],"self":"id"})",
            R"(decoder p: "self" must name one of its number fields)" },
        { "self null", R"({"name":"p","opcode":"1b 92","fields":[],"self":null})", "" },
        { "name check first", R"({"name":"P","opcode":"20 37","fields":[{"type":"x"}]})", R"(decoder name "P": lowercase letters, digits and '-' only)" },
        { "fields checked before self", R"({"name":"p","opcode":"1b 92","fields":[{"type":"x"}],"self":"q"})", R"(decoder p: unknown field type "x")" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A declaration with several mistakes gives the text of the first one found, so changing
        // the order of the checks changes the texts expected above.
        auto compiled = compile_decoder(declared(c.declaration));
        EXPECT_EQ(compiled ? std::string() : compiled.error().message(), c.refusal);
    }
}

TEST(Decoders, a_compiled_decoder_keeps_its_declaration)
{
    // The opcode is written with a plus, a capital and a leading zero to show that the compiled
    // decoder holds the two bytes and not the text.
    auto compiled = compile_decoder(declared(R"({"name":"pets","opcode":"+1B 092","fields":[{"name":"id","type":"u32"}],"self":"id","immediate":true})"));
    ASSERT_TRUE(compiled.has_value());
    EXPECT_EQ(compiled->name, "pets");
    EXPECT_EQ(compiled->opcode, (std::array<std::uint8_t, 2> { 0x1B, 0x92 }));
    EXPECT_EQ(compiled->self, std::optional<std::string>("id"));
    EXPECT_TRUE(compiled->immediate);
    // Stops the test here if the list is empty, since the next line indexes it.
    ASSERT_EQ(compiled->fields.size(), 1u);
    EXPECT_EQ(compiled->fields[0].type, FieldType::U32);
}

TEST(Decoders, declarations_are_read_by_the_record_rules)
{
    struct Case {
        char const* name;
        std::string_view text;
        std::string error; // empty: reads
    };
    // These errors come from reading the text, before compile_decoder sees anything. A record may
    // also be an array with its members in order, and trailing members that are optional may be
    // left off: ["a","u8"] reads, ["a"] lacks the type. Columns count from 1 and give the last
    // character read: 29 is the closing brace of the object that lacks its fields, 18 the closing
    // quote of the second "name".
    Case const cases[] {
        { "unknown members ignored", R"({"name":"p","opcode":"1b 92","fields":[{"type":"u8","name":"a","Count":1}],"extra":[]})", "" },
        { "array form", R"(["p","1b 92",[["a","u8"]]])", "" },
        { "missing fields", R"({"name":"p","opcode":"1b 92"})", "missing field `fields` at line 1 column 29" },
        { "duplicate name", R"({"name":"p","name":"q","opcode":"1b 92","fields":[]})", "duplicate field `name` at line 1 column 18" },
        { "immediate null", R"({"name":"p","opcode":"1b 92","fields":[],"immediate":null})", "invalid type: null, expected a boolean at line 1 column 57" },
        { "field without type", R"({"name":"p","opcode":"1b 92","fields":[{"name":"a"}]})", "missing field `type` at line 1 column 51" },
        { "short field array", R"({"name":"p","opcode":"1b 92","fields":[["a"]]})", "invalid length 1, expected struct FieldSpec with 4 elements at line 1 column 44" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto given = ky::json::read_text<DecoderSpec>(c.text);
        EXPECT_EQ(given ? std::string() : given.error().message(), c.error);
    }
}

TEST(Decoders, payloads_read_into_objects_or_nothing)
{
    // For the first payload, 96 01 is the id 150, AA BB is skipped, 02 is the count, and two
    // little-endian u32 codes, 1 and 2, follow.
    std::string const pets = R"([{"name":"id","type":"varint"},{"type":"skip:2"},{"name":"pets","type":"list","count":"u8","fields":[{"name":"code","type":"u32"}]}])";
    struct Case {
        char const* name;
        std::string fields;
        std::string_view payload;
        std::string object;
    };
    // A payload that ends too early gives nothing at all, never an object with the fields read so
    // far; bytes left over are ignored. Numbers are little-endian: 34 12 is 0x1234, or 4660. A
    // varint has at most ten bytes, and the tenth adds only its lowest bit, so 7F there still
    // gives the largest u64, but a tenth that continues is refused. Members are written in byte
    // order of their names, and a later field replaces an earlier one of the same name. List
    // counts stop at 4096: 00 10 is 4096 and reads, 01 10 is 4097 and does not.
    Case const cases[] {
        { "pets", pets, "96 01 AA BB 02 01 00 00 00 02 00 00 00", R"({"id":150,"pets":[{"code":1},{"code":2}]})" },
        { "pets cut", pets, "96 01 AA BB 02 01 00", "none" },
        { "trailing bytes ignored", pets, "96 01 AA BB 00 FF FF", R"({"id":150,"pets":[]})" },
        { "i32 minus one", R"([{"name":"v","type":"i32"}])", "FF FF FF FF", R"({"v":-1})" },
        { "u32 all ones", R"([{"name":"v","type":"u32"}])", "FF FF FF FF", R"({"v":4294967295})" },
        { "u64 all ones", R"([{"name":"v","type":"u64"}])", "FF FF FF FF FF FF FF FF", R"({"v":18446744073709551615})" },
        { "u16 little-endian", R"([{"name":"v","type":"u16"}])", "34 12", R"({"v":4660})" },
        { "u8", R"([{"name":"v","type":"u8"}])", "FE", R"({"v":254})" },
        { "u16 short", R"([{"name":"v","type":"u16"}])", "34", "none" },
        { "varint 150", R"([{"name":"v","type":"varint"}])", "96 01", R"({"v":150})" },
        { "varint of ten ending 01", R"([{"name":"v","type":"varint"}])", "80 80 80 80 80 80 80 80 80 01", R"({"v":9223372036854775808})" },
        { "varint tenth drops high bits", R"([{"name":"v","type":"varint"}])", "FF FF FF FF FF FF FF FF FF 7F", R"({"v":18446744073709551615})" },
        { "varint tenth continues", R"([{"name":"v","type":"varint"}])", "80 80 80 80 80 80 80 80 80 81 00", "none" },
        { "varint runs to the end", R"([{"name":"v","type":"varint"}])", "80 80", "none" },
        { "same name twice keeps the later", R"([{"name":"a","type":"u8"},{"name":"a","type":"u8"}])", "01 02", R"({"a":2})" },
        { "names written as JSON texts", R"([{"name":"a\"b","type":"u8"},{"name":"\u00e9","type":"u8"},{"name":"\\","type":"u8"}])", "01 02 03",
            "{\"\\\\\":3,\"a\\\"b\":1,\"\u00e9\":2}" },
        { "a later list replaces a number", R"([{"name":"a","type":"u8"},{"name":"a","type":"list","count":"u8"}])", "05 01", R"({"a":[{}]})" },
        { "i32 lowest", R"([{"name":"v","type":"i32"}])", "00 00 00 80", R"({"v":-2147483648})" },
        { "members in byte order", R"([{"name":"b","type":"u8"},{"name":"B","type":"u8"},{"name":"a","type":"u8"}])", "01 02 03", R"({"B":2,"a":3,"b":1})" },
        { "skip to the end", R"([{"type":"skip:4"}])", "01 02 03 04", "{}" },
        { "skip past the end", R"([{"type":"skip:4"}])", "01 02 03", "none" },
        { "skip then a field", R"([{"type":"skip:+2"},{"name":"v","type":"u8"}])", "01 02 03", R"({"v":3})" },
        { "no fields on nothing", "[]", "", "{}" },
        { "skip on nothing", R"([{"type":"skip:1"}])", "", "none" },
        { "list count 0", R"([{"name":"l","type":"list","count":"u32","fields":[{"name":"a","type":"u8"}]}])", "00 00 00 00", R"({"l":[]})" },
        { "list without fields", R"([{"name":"l","type":"list","count":"u8"}])", "03", R"({"l":[{},{},{}]})" },
        { "list entry fails", R"([{"name":"l","type":"list","count":"u8","fields":[{"name":"a","type":"u16"}]}])", "02 01 00 01", "none" },
        { "list of lists", R"([{"name":"l","type":"list","count":"u8","fields":[{"name":"m","type":"list","count":"varint","fields":[{"name":"a","type":"u8"}]}]}])",
            "02 01 07 02 08 09", R"({"l":[{"m":[{"a":7}]},{"m":[{"a":8},{"a":9}]}]})" },
        { "list count 4097", R"([{"name":"l","type":"list","count":"u16"}])", "01 10", "none" },
        { "list count 4096", R"([{"name":"l","type":"list","count":"u16"}])", "00 10", "" },
        { "list count huge varint", R"([{"name":"l","type":"list","count":"varint"}])", "FF FF FF FF 0F", "none" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const object = decode(c.fields, bytes_of(c.payload));
        // An empty expectation stands for an object too long to write out, here 4096 empty
        // entries; it is enough that something was read.
        if (c.object.empty())
            EXPECT_NE(object, "none");
        else
            EXPECT_EQ(object, c.object);
    }
}

TEST(Decoders, the_budget_bounds_a_message)
{
    struct Case {
        char const* name;
        // Also the number of payload bytes in one entry, since each field is a u8.
        std::size_t entry_fields;
        std::size_t entries;
        bool reads;
    };
    // One value for the list, one per entry and one per entry field: 16,383 in all.
    Case const cases[] {
        { "4096 entries of two fields need 12289", 2, 4096, true },
        { "4096 entries of three fields need 16385", 3, 4096, false },
        { "4096 entries of four fields", 4, 4096, false },
        { "4095 entries of three fields need 16381", 3, 4095, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The list's count as a little-endian u16: 4095 becomes FF 0F and 4096 becomes 00 10. Both
        // are within the limit for a list's count, so that limit is not what refuses a case.
        std::vector<std::uint8_t> payload { static_cast<std::uint8_t>(c.entries & 0xFF), static_cast<std::uint8_t>(c.entries >> 8) };
        // Fills in exactly one byte for each field of each entry, so a case can't fail because the
        // payload runs out.
        payload.resize(2 + c.entries * c.entry_fields, 0x01);
        auto const object = decode(wide_list(c.entry_fields), payload);
        EXPECT_EQ(object != "none", c.reads);
    }
}

TEST(Decoders, names_count_against_the_name_bytes)
{
    // The names have 4 + 2 = 6 bytes and there are two values, so a budget of { 2, 6 } is used up
    // exactly.
    auto decoder = compile_decoder(declared(R"({"name":"d","opcode":"1b 92","fields":[{"name":"abcd","type":"u8"},{"name":"ef","type":"u8"}]})"));
    ASSERT_TRUE(decoder.has_value());
    std::vector<std::uint8_t> const payload { 1, 2 };
    struct Case {
        char const* name;
        ReadBudget budget;
        bool reads;
    };
    // The first number is the values and the second the name bytes. Either one running short is
    // enough to give nothing, even though the payload itself is complete.
    Case const cases[] {
        { "exactly enough", { 2, 6 }, true },
        { "one name byte short", { 2, 5 }, false },
        { "one value short", { 1, 6 }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader reader(payload);
        // read_fields takes the budget by reference and spends from it, so it needs a copy that
        // can change.
        auto budget = c.budget;
        EXPECT_EQ(read_fields(*decoder, reader, budget).has_value(), c.reads);
    }
}

TEST(Decoders, counts_read_only_unsigned_types)
{
    // Eight bytes are just enough for the widest type. The same start reads differently by type:
    // 96 alone is 150, 96 01 as a u16 is 0x0196 or 406, and as a varint it is 150 again.
    std::vector<std::uint8_t> const payload { 0x96, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
    struct Case {
        char const* name;
        FieldType type;
        std::optional<std::uint64_t> value;
    };
    // A signed number or a list can't be a count and gives nothing, although there are bytes
    // enough to read. Unlike the declaration of a list, read_count itself does accept u64.
    Case const cases[] {
        { "u8", FieldType::U8, 0x96 },
        { "u16", FieldType::U16, 0x0196 },
        { "u32", FieldType::U32, 0x0196 },
        { "u64", FieldType::U64, 0x0196 },
        { "varint", FieldType::Varint, 150 },
        { "i32", FieldType::I32, std::nullopt },
        { "list", FieldType::List, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader reader(payload);
        auto value = read_count(c.type, reader);
        // Turns the result into a plain optional, so that a missing value compares equal to the
        // expected nullopt.
        EXPECT_EQ(value ? std::optional<std::uint64_t>(*value) : std::nullopt, c.value);
    }
}

TEST(Decoders, a_manifest_declares_at_most_32)
{
    EXPECT_TRUE(check_decoder_count(32).has_value());
    // The limit itself is allowed; 33 is the first count refused.
    auto refused = check_decoder_count(33);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "at most 32 decoders");
}

}
}
