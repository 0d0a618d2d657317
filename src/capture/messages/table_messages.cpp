/*
 * Decodes three kinds of table message and hands each result to the store's events topic. The
 * actor-row and board decoders carry an absolute offset through the body, because some fields may
 * lie one byte later and are tried at both places; the recent-entry decoder reads straight on with
 * one ByteReader. A bad entry fails a whole actor row or recent list, whereas a board list keeps
 * the boards found before the first unreadable one. The row steps decode first, so a failed
 * message never reaches the store.
 */
#include "capture/messages/table_messages.h"

#include "base/byte_reader.h"
#include "base/text.h"
#include "base/varint.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/core/store_records.h"
#include "combat/store/events/events_write.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ky::capture {

namespace {

constexpr std::size_t OPCODE_BYTES = 2;

// Actor rows.
constexpr std::size_t ACTOR_ROW_HEAD = 6;
constexpr std::uint64_t MAX_ACTOR_ENTRIES = 200;
constexpr std::uint64_t MAX_ACTOR_ID = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t FLAGGED_ENTRY_EXTRA = 12;
// An entry's time lies within 14 days before and 8 days after the message.
constexpr std::int64_t ACTOR_TIME_BEFORE_MS = 1'209'600'000;
constexpr std::int64_t ACTOR_TIME_AFTER_MS = 691'200'000;
// The id that shows a next entry follows.
constexpr std::uint64_t MIN_NEXT_ID = 1'000;
constexpr std::uint64_t MAX_NEXT_ID = 9'999'999;

// Recent entries and supply boards: their times lie from 2017 to 2103.
constexpr std::int64_t TABLE_TIME_AFTER = 1'500'000'000'000;
constexpr std::int64_t TABLE_TIME_BEFORE = 4'200'000'000'000;
constexpr std::uint64_t MAX_RECENT_ENTRIES = 1'000;
// The eight bytes of the list's time and four that are not read.
constexpr std::size_t RECENT_TAIL = 12;
constexpr std::size_t RECENT_ZEROS = 7;

constexpr std::uint8_t MAX_BOARDS = 16;
constexpr std::uint8_t MAX_TAB = 4;
constexpr std::uint8_t MAX_REQUESTS = 200;
constexpr std::size_t REQUEST_UNREAD = 4;

// Writes `length` on success alone, so a caller must test the result before using it to move on. A
// negative value would turn huge under the unsigned cast, and so fail the callers' upper limits as
// well.
std::optional<std::uint64_t> table_field_value(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t& length)
{
    auto const field = varint::table_field_at(bytes, at);
    if (!field)
        return std::nullopt;
    length = field->length;
    return static_cast<std::uint64_t>(field->value);
}

// Builds a fresh reader for each call, so trying a position moves no caller's cursor; a position
// too near the end gives an error.
Result<std::int64_t> i64_at(std::span<const std::uint8_t> bytes, std::size_t at)
{
    ByteReader reader(bytes);
    KY_TRY_VOID(reader.skip(at));
    return reader.i64_le();
}

// Whether another actor-row entry starts at `at`: its flag byte, then an id of
// a plausible entity.
bool actor_entry_follows(std::span<const std::uint8_t> body, std::size_t at)
{
    if (at >= body.size() || body[at] > 1)
        return false;
    std::size_t length = 0;
    auto const id = table_field_value(body, at + 1, length);
    return id && *id >= MIN_NEXT_ID && *id <= MAX_NEXT_ID;
}

// The time of an actor-row entry at `at`, when it is acceptable there.
std::optional<std::int64_t> actor_time_at(std::span<const std::uint8_t> body, std::size_t at, std::int64_t now, bool last)
{
    auto const time = i64_at(body, at);
    if (!time || *time < 0)
        return std::nullopt;
    // Zero is accepted without the window test. With now = 1,700,000,000,000 other times must lie
    // from 1,698,790,400,000 to 1,700,691,200,000, both ends included; the saturating sums keep
    // these limits from wrapping round when `now` is extreme.
    if (*time != 0 && (*time < combat::saturating_sub(now, ACTOR_TIME_BEFORE_MS) || *time > combat::saturating_sum(now, ACTOR_TIME_AFTER_MS)))
        return std::nullopt;
    // The next entry would start right after the eight time bytes. The last entry has no follower
    // to confirm its position, so there the value alone decides.
    if (!last && !actor_entry_follows(body, at + 8))
        return std::nullopt;
    return *time;
}

// A text of a recent entry: a table varint length and that many bytes of UTF-8.
Result<std::string> read_length_text(ByteReader& reader)
{
    auto const length = varint::table_field(reader.rest());
    if (!length)
        return Error("truncated");
    KY_TRY_VOID(reader.skip(length->length));
    // Compared in 64 bits before the length is narrowed to size_t, so an oversized length cannot
    // shrink into one that seems to fit.
    if (static_cast<std::uint64_t>(length->value) > reader.remaining())
        return Error("truncated");
    auto const bytes = KY_TRY(reader.bytes(static_cast<std::size_t>(length->value)));
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    if (!is_valid_utf8(text))
        return Error("text_not_utf8");
    return std::string(text);
}

// Reads one entry and leaves the reader at the start of the next. The three texts vary in length,
// so no field after the first text has a fixed offset and the order of these reads must match the
// wire.
Result<combat::RecentEntry> read_recent_entry(ByteReader& reader, std::uint32_t previous_key)
{
    combat::RecentEntry entry;
    entry.order_key = KY_TRY(reader.u32_le());
    // Equal neighbours pass: the keys 5, 5, 7 are in order, while 5, 4 are not. The caller starts
    // with a previous key of 0, so the first entry needs only a non-zero key.
    if (entry.order_key == 0 || entry.order_key < previous_key)
        return Error("order_key_out_of_order");
    entry.value = KY_TRY(reader.i32_le());
    if (KY_TRY(reader.u16_le()) != 0)
        return Error("entry_gap_not_zero");
    entry.code = KY_TRY(reader.u16_le());
    entry.text1 = KY_TRY(read_length_text(reader));
    entry.text2 = KY_TRY(read_length_text(reader));
    KY_TRY_VOID(reader.skip(2)); // not read
    entry.k1 = KY_TRY(reader.u8());
    for (std::uint8_t const byte : KY_TRY(reader.bytes(RECENT_ZEROS))) {
        if (byte != 0)
            return Error("entry_gap_not_zero");
    }
    entry.k2 = KY_TRY(reader.u8());
    entry.number = KY_TRY(reader.i64_le());
    entry.text3 = KY_TRY(read_length_text(reader));
    entry.figure1 = KY_TRY(reader.u32_le());
    KY_TRY_VOID(reader.skip(4)); // not read
    entry.figure2 = KY_TRY(reader.u32_le());
    KY_TRY_VOID(reader.skip(4)); // not read
    return entry;
}

// The lower limit itself counts as a table time, the upper one does not. A board's start, tested
// in board_at, must lie above the lower limit.
bool is_table_time(std::int64_t time) { return time >= TABLE_TIME_AFTER && time < TABLE_TIME_BEFORE; }

// One request of a board: the board id at the reader's position or one byte
// later, the value, four unread bytes.
std::optional<std::uint32_t> read_request(ByteReader& reader, std::uint32_t board)
{
    for (std::size_t const shift : { 0, 1 }) {
        // Each try works on a copy, so a mismatch leaves the caller's reader where it was.
        ByteReader attempt = reader;
        // The fallback ~board differs from board in every bit, so an id that cannot be read counts
        // as a mismatch.
        if (!attempt.skip(shift) || attempt.u32_le().value_or(~board) != board)
            continue;
        auto const value = attempt.u32_le();
        // Once the id has matched, the position is settled: if the rest is cut short the request
        // fails, without a try one byte later.
        if (!value || !attempt.skip(REQUEST_UNREAD))
            return std::nullopt;
        // Moves the caller past the request: 12 bytes when the id was at the reader's position, 13
        // when it was one byte later.
        reader = attempt;
        return *value;
    }
    return std::nullopt;
}

// One board at `at` and where it ends.
std::optional<std::pair<combat::SupplyBoard, std::size_t>> board_at(std::span<const std::uint8_t> body, std::size_t at)
{
    ByteReader reader(body);
    if (!reader.skip(at))
        return std::nullopt;
    combat::SupplyBoard board;
    auto const id = reader.u32_le();
    auto const tab = reader.u8();
    auto const start = reader.i64_le();
    auto const end = reader.i64_le();
    auto const requests = reader.u8();
    // One test covers all five reads of the 22-byte board head (4 + 1 + 8 + 8 + 1); none of the
    // values may be used before it.
    if (!id || !tab || !start || !end || !requests)
        return std::nullopt;
    // Start above the lower limit, end below the upper one and start before end together keep both
    // times in range.
    if (*tab < 1 || *tab > MAX_TAB || *start <= TABLE_TIME_AFTER || *start >= *end || *end >= TABLE_TIME_BEFORE)
        return std::nullopt;
    if (*requests < 1 || *requests > MAX_REQUESTS)
        return std::nullopt;
    board = { *id, *tab, *start, *end, {} };
    board.requests.reserve(*requests);
    for (std::uint8_t i = 0; i < *requests; ++i) {
        auto const value = read_request(reader, *id);
        if (!value)
            return std::nullopt;
        board.requests.push_back(*value);
    }
    // The reader spans the whole body, so its position is an offset the caller can use directly
    // for the next board.
    return std::pair { std::move(board), reader.position() };
}

}

std::span<const std::uint8_t> table_body(Message const& message)
{
    if (message.opcode)
        return message.body();
    // Measures the prefix anew for a message without a recognised opcode. The two opcode bytes are
    // stepped over but not compared; has_opcode_after_long_prefix does that. An empty result makes
    // each decoder fail with its first read or test.
    auto const prefix = varint::table_prefix_length(message.bytes);
    if (!prefix || message.bytes.size() < *prefix + OPCODE_BYTES)
        return {};
    return message.bytes.subspan(*prefix + OPCODE_BYTES);
}

bool has_opcode_after_long_prefix(Message const& message, std::uint8_t first, std::uint8_t second)
{
    // A message whose prefix was already read is an ordinary one and is left to the usual opcode
    // test.
    if (message.prefix)
        return false;
    auto const prefix = varint::table_prefix_length(message.bytes);
    // The size test must stand before the two index reads, which it keeps inside the message.
    return prefix && message.bytes.size() >= *prefix + OPCODE_BYTES && message.bytes[*prefix] == first && message.bytes[*prefix + 1] == second;
}

Result<combat::ActorRow> decode_actor_row(Message const& message, std::int64_t now)
{
    std::span<const std::uint8_t> const body = table_body(message);
    // This reader serves the tag and key alone, six bytes in all; from the count onward the code
    // goes by offsets, as a time may have to be tried twice.
    ByteReader head(body);
    combat::ActorRow row;
    row.tag = KY_TRY(head.u16_le());
    row.key = KY_TRY(head.u32_le());
    row.time = now;
    std::size_t length = 0;
    auto const count = table_field_value(body, ACTOR_ROW_HEAD, length);
    if (!count)
        return Error("truncated");
    if (*count < 1 || *count > MAX_ACTOR_ENTRIES)
        return Error("entry_count_out_of_range");
    std::size_t at = ACTOR_ROW_HEAD + length;
    row.entries.reserve(static_cast<std::size_t>(*count));
    for (std::uint64_t i = 0; i < *count; ++i) {
        if (at >= body.size())
            return Error("truncated");
        std::uint8_t const flag = body[at];
        if (flag > 1)
            return Error("entry_flag_out_of_range");
        auto const id = table_field_value(body, at + 1, length);
        if (!id)
            return Error("truncated");
        if (*id > MAX_ACTOR_ID)
            return Error("entry_id_out_of_range");
        // For a flagged entry at 10 with a two-byte id the time is expected at 10 + 1 + 2 + 12 =
        // 25. The next entry then starts at 33, or at 34 when the time lies one byte later.
        std::size_t const time_at = at + 1 + length + (flag == 1 ? FLAGGED_ENTRY_EXTRA : 0);
        bool const last = i + 1 == *count;
        // The time sits right there, or one byte later.
        std::optional<std::int64_t> time = actor_time_at(body, time_at, now, last);
        at = time_at + 8;
        if (!time) {
            // The later position is tried only after the first has failed, so when both would do
            // the earlier one wins.
            time = actor_time_at(body, time_at + 1, now, last);
            at = time_at + 9;
        }
        if (!time)
            return Error("entry_time_not_found");
        row.entries.push_back({ *time, static_cast<std::uint32_t>(*id), flag });
    }
    return row;
}

Result<combat::RecentEntryList> decode_recent_entries(Message const& message)
{
    ByteReader reader(table_body(message));
    combat::RecentEntryList list;
    list.head = KY_TRY(reader.u16_le());
    list.h1 = KY_TRY(reader.u8());
    list.h2 = KY_TRY(reader.u8());
    auto const count = varint::table_field(reader.rest());
    if (!count)
        return Error("truncated");
    // A count of 0 is allowed and gives an empty list, which still needs its tail. The unsigned
    // comparison refuses a negative count too.
    if (static_cast<std::uint64_t>(count->value) > MAX_RECENT_ENTRIES)
        return Error("entry_count_out_of_range");
    KY_TRY_VOID(reader.skip(count->length));
    std::uint32_t previous_key = 0;
    for (std::int64_t i = 0; i < count->value; ++i) {
        list.entries.push_back(KY_TRY(read_recent_entry(reader, previous_key)));
        previous_key = list.entries.back().order_key;
    }
    // Exactly the tail must be left, so surplus bytes fail the list just as missing ones do.
    if (reader.remaining() != RECENT_TAIL)
        return Error("tail_length");
    list.time = KY_TRY(reader.i64_le());
    if (!is_table_time(list.time))
        return Error("time_out_of_range");
    return list;
}

Result<std::vector<combat::SupplyBoard>> decode_supply_boards(Message const& message)
{
    std::span<const std::uint8_t> const body = table_body(message);
    if (body.empty())
        return Error("truncated");
    std::uint8_t const count = body[0];
    if (count < 1 || count > MAX_BOARDS)
        return Error("board_count_out_of_range");
    std::vector<combat::SupplyBoard> boards;
    std::size_t at = 1;
    for (std::uint8_t i = 0; i < count; ++i) {
        auto board = board_at(body, at);
        // The extra byte is tried for each board separately, so one list may mix both positions.
        if (!board)
            board = board_at(body, at + 1);
        if (!board)
            break;
        boards.push_back(std::move(board->first));
        at = board->second;
    }
    if (boards.empty())
        return Error("no_board");
    return boards;
}

Result<void> decode_and_apply_actor_row(Message const& message, Context& context, combat::DataStorage& store)
{
    // The packet's time is also what the entries' times are measured against.
    store.events().update_actor_row(KY_TRY(decode_actor_row(message, context.time_ms)));
    return {};
}

Result<void> decode_and_apply_recent_entries(Message const& message, Context&, combat::DataStorage& store)
{
    store.events().remember_recent(KY_TRY(decode_recent_entries(message)));
    return {};
}

Result<void> decode_and_apply_supply_boards(Message const& message, Context&, combat::DataStorage& store)
{
    // A message without one readable board returns before this call, so it does not replace the
    // stored boards with an empty list.
    store.events().set_supply_boards(KY_TRY(decode_supply_boards(message)));
    return {};
}

}
