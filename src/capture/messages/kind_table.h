#pragma once

#include "base/result.h"
#include "capture/messages/decoder_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ky::combat {
class DataStorage;
}

namespace ky::capture {

// One framed message as the dispatcher sees it: the bytes from the length
// prefix on, and where the two opcode bytes sit when the prefix is sound. Rows
// that read records outside whole messages get the bytes and an `offset` into them.
struct Message {
    std::span<const std::uint8_t> bytes;
    std::optional<std::size_t> prefix; // bytes of the length prefix; none when it does not end in time
    std::size_t offset { 0 };
    // The two opcode bytes, read once: every row's test compares them.
    std::optional<std::array<std::uint8_t, 2>> opcode;

    bool has_opcode(std::uint8_t first, std::uint8_t second) const { return opcode && (*opcode)[0] == first && (*opcode)[1] == second; }
    // The body starts after the two opcode bytes; only meaningful with a prefix.
    std::size_t body_start() const { return prefix.value_or(0) + 2; }
    // The bytes after the opcode; empty when the message has no opcode.
    std::span<const std::uint8_t> body() const { return opcode ? bytes.subspan(body_start()) : std::span<const std::uint8_t> {}; }
};

Message make_message(std::span<const std::uint8_t> bytes);

// How a row relates to the one before it.
enum class Chain : std::uint8_t {
    Also, // tried whatever the rows before found; starts a chain
    Else, // tried only when no row since the last Also row found something
};

// Whether a row that found something keeps the damage-over-time fallback away.
enum class Claim : std::uint8_t {
    Leaves,
    Claims,
};

// Where a row looks.
enum class Place : std::uint8_t {
    Message, // whole messages of the kind its test recognises
    // Whole messages of its kind as Message, for a side store that follows them
    // beside the fight's own decoders; a match leaves the kind counted as unknown.
    Beside,
    Every, // inside every whole message (records that other messages carry)
    Outside, // bytes outside whole messages, when the stream side hands them over
};

// What a row saw of the messages it matched.
struct RowCounters {
    std::uint64_t seen { 0 };
    std::uint64_t decoded { 0 };
    // Per rejection name, in the order the names first came. A row has few names,
    // and most messages repeat the last one, so a short list beats a map here.
    std::vector<std::pair<std::string, std::uint64_t>> rejected;

    void count_rejection(std::string_view name);
    // As count_rejection, for a name that lives as long as the program (a
    // literal): a repeat of the last such name is counted without comparing text.
    void count_fixed_rejection(std::string_view name);

private:
    std::size_t index_of_rejection(std::string_view name);

    std::string_view m_last_fixed;
    std::size_t m_last_fixed_index { 0 };
};

// A row's decoder and apply step: success when it applied a record, else the
// stable short name of why not.
using DecodeAndApply = std::function<Result<void>(Message const&, Context&, combat::DataStorage&)>;

// The decoder of a row whose kind most messages do not carry: it answers with the
// fixed name of why it found nothing (a literal, empty when it applied a record),
// so the common miss costs no error text.
using ScanAndApply = std::string_view (*)(Message const&, Context&, combat::DataStorage&);

// The name a decoder answers with when the message holds no record of its kind.
inline constexpr std::string_view NONE_FOUND = "none_found";

// The two opcode bytes as one number (first byte high), the key a row's
// opcodes are listed and looked up by.
constexpr std::uint16_t opcode_key(std::uint8_t first, std::uint8_t second) { return static_cast<std::uint16_t>(first << 8 | second); }

// One message kind of the dispatcher's table.
struct KindRow {
    int stage { 0 };
    Chain chain { Chain::Also };
    Claim claim { Claim::Leaves };
    Place place { Place::Message };
    std::string_view name;
    bool (*matches)(Message const&) { nullptr };
    DecodeAndApply decode_and_apply;
    RowCounters counters;
    // The opcodes (opcode_key) of the only messages `matches` can pass; empty when
    // it may pass a message of any opcode, or one without. The table offers a
    // message only to the rows that list its opcode and those that list none, so
    // a row must never leave out an opcode its test passes.
    std::vector<std::uint16_t> opcodes {};
    // When set, the row runs this instead of `decode_and_apply`.
    ScanAndApply scan_and_apply { nullptr };
};

// The kind table: every row the dispatcher runs, in stage order, with its
// counters. One table serves all message dispatchers of a capture (they share it
// on the capture dispatcher's thread), so its counters add up over streams.
class KindTable {
public:
    // Every kind the program knows, filled in one place.
    static KindTable standard();

    explicit KindTable(std::vector<KindRow> rows);

    // Hands the entry ledger what it keeps of `message` (its column, see
    // ledger_kinds.h), then runs the rows of whole messages over it in table
    // order; returns nothing, the rows apply what they find. Counts a message
    // whose kind no Place::Message row recognised.
    void run(Message const& message, Context& context, combat::DataStorage& store);

    // The index of the row named `name`, to run it by itself; nothing when none is.
    std::optional<std::size_t> index_of(std::string_view name) const;

    // Runs the one row at `index` (of any place); true when it applied a record.
    bool run_row(std::size_t index, Message const& message, Context& context, combat::DataStorage& store);

    // Replaces the decoder of the row named `name`; false when there is none.
    bool replace(std::string_view name, DecodeAndApply decode_and_apply);

    std::span<const KindRow> rows() const { return m_rows; }
    // Messages whose kind no Place::Message row recognised.
    std::uint64_t unknown() const { return m_unknown; }

    // The counters as text: one line per row that saw something
    // ("name: seen N, decoded N, rejected name=N ..."), then the unknown kinds.
    std::string counters_text() const;

private:
    // A row a message of some opcode is offered to, and the first row of the
    // chain it belongs to in the whole table.
    struct Step {
        std::uint16_t row;
        std::uint16_t chain_start;
    };

    bool run_one(KindRow& row, Message const& message, Context& context, combat::DataStorage& store);
    // The rows a message of `opcode` (none: a message without one) is offered to, in table order.
    std::span<const Step> steps_for(std::optional<std::uint16_t> opcode) const;

    std::vector<KindRow> m_rows;
    std::uint64_t m_unknown { 0 };
    // The rows offered to messages of an opcode no row lists (or of none), and
    // per listed opcode, sorted by it, its own rows among them.
    std::vector<Step> m_any_opcode;
    std::vector<std::pair<std::uint16_t, std::vector<Step>>> m_by_opcode;
    // Per opcode, one past its entry of m_by_opcode, 0 for an opcode no row
    // lists: every message looks its rows up, and an index read beats a search.
    std::vector<std::uint16_t> m_opcode_entry;
};

// The test of a row that looks at every message.
bool any_message(Message const&);

// The stage of the hp update, whose result keeps the damage-over-time fallback away.
constexpr int HP_UPDATE_STAGE = 10;

}
