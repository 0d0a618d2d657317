#pragma once

#include "base/byte_reader.h"
#include "base/result.h"
#include "json/record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// A plugin's declarative packet decoders: the manifest's declarations, their
// load-time checks and the bounded reading of one message payload. A decoder is
// data, never code, and every read goes through ByteReader, so a declaration
// can neither run past a message nor make the capture thread work without end.
// Everything here is pure and may run on any thread.
namespace ky::plugins {

// One element of a declaration's `fields`, read as the manifest writes it.
struct FieldSpec {
    std::optional<std::string> name;
    std::string type;
    std::optional<std::string> count;
    std::optional<std::vector<FieldSpec>> fields;
};

// One element of the manifest's `decoders`.
struct DecoderSpec {
    std::string name;
    std::string opcode;
    std::vector<FieldSpec> fields;
    std::optional<std::string> self;
    bool immediate { false };
};

enum class FieldType : std::uint8_t {
    U8,
    U16,
    U32,
    U64,
    I32,
    Varint,
    List,
    Skip,
};

// A field after its checks: the type resolved, a skip's byte count and a
// list's count type and entry fields in place.
struct CompiledField {
    FieldType type { FieldType::U8 };
    FieldType count { FieldType::U8 }; // lists only: U8, U16, U32 or Varint
    std::uint16_t skip { 0 }; // skips only: 1 to MAX_SKIP bytes
    std::string name; // empty for a skip
    std::string key; // the name as a JSON member key with its colon: "\"name\":"
    std::vector<CompiledField> entries; // lists only
    // Lists only: the entry fields that are written, in byte order of their names
    // (of two with one name, the later).
    std::vector<std::uint8_t> entry_order;
};

// One declaration that passed compile_decoder; never changed afterwards.
struct CompiledDecoder {
    std::string name;
    // The two opcode bytes in wire order, as the manifest writes them.
    std::array<std::uint8_t, 2> opcode {};
    std::vector<CompiledField> fields;
    std::vector<std::uint8_t> order; // as CompiledField::entry_order, for `fields`
    std::optional<std::string> self;
    bool immediate { false };
};

// One message read by a decoder: the object's compact JSON text, and the value
// of its member named by the decoder's `self` when that is an integer from 0 to
// 2^63 - 1.
struct DecodedObject {
    std::string json;
    std::optional<std::int64_t> self;
};

inline constexpr std::size_t MAX_FIELDS = 32; // per list of fields
inline constexpr std::size_t MAX_LIST_DEPTH = 2; // a list may hold a list, no deeper
inline constexpr std::uint64_t MAX_LIST_ENTRIES = 4096; // per list and message
inline constexpr std::uint32_t MAX_NAMED_VALUES = 16383; // per decoder run
inline constexpr std::uint32_t MAX_NAME_BYTES = 1048576; // per decoder run
inline constexpr std::uint64_t MAX_SKIP = 4096;
// One manifest may declare at most this many decoders. Every decoder on an
// opcode reads each such message on the capture thread, so an unbounded count
// would let one manifest stall capture.
inline constexpr std::size_t MAX_DECODERS = 32;

// The work one decoder run may still do over one message: the named values it
// may produce (each scalar, each list and each list entry counts one) and the
// bytes of member names it may write. Shared by the nested lists of one run.
struct ReadBudget {
    std::uint32_t values { MAX_NAMED_VALUES };
    std::uint32_t name_bytes { MAX_NAME_BYTES };
};

// Checks the number of decoders one manifest declares: "at most 32 decoders"
// past MAX_DECODERS. The loader asks it before it compiles the first one.
Result<void> check_decoder_count(std::size_t count);

// Checks one declaration and builds its decoder, or gives the refusal text the
// plugin's load fails with ("decoder {}: …"). No side effects.
Result<CompiledDecoder> compile_decoder(DecoderSpec const& declaration);

// The bytes of an opcode text: white-space separated hex bytes ("1b 92",
// "+1B\t092"); nothing when a token is not one byte of hex.
std::optional<std::vector<std::uint8_t>> parse_opcode_hex(std::string_view text);

// Checks a list of fields at a list depth (0 for a decoder's own fields); the
// error is the bare reason ("more than 32 fields", "lists nest too deep", …).
Result<void> validate_fields(std::vector<FieldSpec> const& fields, std::size_t depth);

// True when a top-level field of `fields` is named `name` and is a u16, u32,
// u64 or varint.
bool is_number_field(std::vector<FieldSpec> const& fields, std::string_view name);

// Reads a decoder's fields from the reader's position into one JSON object
// (members in byte order of their names, a repeated name keeping the later
// value), written as compact JSON text. The reader only moves forward. Nothing
// when the payload is too short, a varint or count is bad, a list is too long or
// the budget runs out; the reader's position is then meaningless.
std::optional<DecodedObject> read_fields(CompiledDecoder const& decoder, ByteReader& payload, ReadBudget& budget);

// Reads one unsigned number of type U8, U16, U32, U64 or Varint (LEB128 of at
// most ten bytes, the tenth giving bit 63 only and never continuing); any other
// type fails.
Result<std::uint64_t> read_count(FieldType type, ByteReader& payload);

}

namespace ky::json {

template<>
struct RecordInfo<plugins::FieldSpec> {
    static constexpr std::string_view name = "FieldSpec";
    static constexpr std::tuple fields {
        field<&plugins::FieldSpec::name>("name", Missing::Default),
        field<&plugins::FieldSpec::type>("type", Missing::Required),
        field<&plugins::FieldSpec::count>("count", Missing::Default),
        field<&plugins::FieldSpec::fields>("fields", Missing::Default),
    };
};

template<>
struct RecordInfo<plugins::DecoderSpec> {
    static constexpr std::string_view name = "DecoderSpec";
    static constexpr std::tuple fields {
        field<&plugins::DecoderSpec::name>("name", Missing::Required),
        field<&plugins::DecoderSpec::opcode>("opcode", Missing::Required),
        field<&plugins::DecoderSpec::fields>("fields", Missing::Required),
        field<&plugins::DecoderSpec::self>("self", Missing::Default),
        field<&plugins::DecoderSpec::immediate>("immediate", Missing::Default),
    };
};

}
