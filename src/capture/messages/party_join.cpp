/*
 * Decodes the message that adds one member to the party and hands the result to the party store.
 * decode_party_join reads the slot, key and name length, then parse_party_join checks the name and
 * the figures behind it and searches for the server field, whose distance from them varies. The
 * server id in the key's top 16 bits guides that search. The store is written only after the whole
 * decode has succeeded.
 */
#include "capture/messages/party_join.h"

#include "base/byte_reader.h"
#include "base/text.h"
#include "capture/messages/character_records.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/party/party_write.h"
#include "i18n/characters.h"

namespace ky::capture {

namespace {

// In bytes of the raw name, before normalise_name drops anything.
constexpr std::size_t MAX_NAME = 40;
constexpr std::uint32_t MAX_FIRST_FIGURE = 200;
constexpr std::uint32_t MAX_SECOND_FIGURE = 1'000'000;
constexpr std::uint64_t MAX_SERVER_FIGURE = 100'000'000;
constexpr std::uint16_t MIN_SERVER = 1'000;
constexpr std::uint16_t MAX_SERVER = 2'999;
constexpr std::uint8_t MAX_PARTY_SLOT = 12;
// The class code and the two figures.
constexpr std::size_t FIXED_FIELDS = 12;
// Where the server field may start after the fixed fields.
constexpr std::size_t SERVER_WINDOW = 10;
// The server field (u16), two bytes, a byte of 1..4 and the figure (u64).
constexpr std::size_t SERVER_FIELD = 13;
// Counted from the field's start: 2 bytes of server, 2 more and the marker at 4 put the figure at
// 5, and its 8 bytes end at 13, which is SERVER_FIELD.
constexpr std::size_t FIGURE_OFFSET = 5;

bool valid_server(std::uint16_t server) { return server >= MIN_SERVER && server <= MAX_SERVER; }

// When the key's server id is not in the window, another field that looks like
// a server field: a plausible server id, a marker of 1..4 and a figure of
// 1..100,000,000.
std::optional<std::size_t> find_plausible_server_field(std::span<const std::uint8_t> message, std::size_t from)
{
    // Ten starts are tried, `from` to `from` + 9, and the first that passes every test wins.
    for (std::size_t e = from; e < from + SERVER_WINDOW; ++e) {
        auto const server = u16_le_at(message, e);
        if (!server || e + 4 >= message.size() || !valid_server(*server))
            continue;
        std::uint8_t const marker = message[e + 4];
        if (marker < 1 || marker > 4 || e + SERVER_FIELD > message.size())
            continue;
        // A figure of 0 is refused here, where only the shape identifies the field;
        // parse_party_join accepts 0 when the key's own server id was found.
        auto const figure = u64_le_at(message, e + FIGURE_OFFSET);
        if (figure && *figure >= 1 && *figure <= MAX_SERVER_FIGURE)
            return e;
    }
    return std::nullopt;
}

}

// The name is left out, as the store takes it separately. The limits in parse_party_join keep the
// figures small enough for these casts to lose nothing.
combat::RosterEntry roster_entry(PartyJoin const& join)
{
    combat::RosterEntry entry;
    entry.combat_power = static_cast<std::int64_t>(join.figure_at_server_field);
    entry.account_id = join.character_key;
    entry.gear_score = static_cast<std::int32_t>(join.second_figure);
    entry.level = static_cast<std::int32_t>(join.first_figure);
    entry.party_slot = join.slot;
    entry.class_index = join.class_index;
    entry.server = join.server_id;
    return entry;
}

// Keeps ASCII letters and digits, and letters or numbers above U+00A9, each copied as its whole
// UTF-8 sequence; the rest is dropped, so "A-b 1" becomes "Ab1".
std::string normalise_name(std::string_view text)
{
    std::string kept;
    std::size_t i = 0;
    while (i < text.size()) {
        auto const character = decode_utf8_at(text, i);
        if (!character)
            break; // the caller gives valid UTF-8
        char32_t const code = character->code;
        bool const ascii_kept = (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
        if (ascii_kept || (code > 0xA9 && i18n::is_letter_or_number(code)))
            kept.append(text.substr(i, character->length));
        i += character->length;
    }
    return kept;
}

// Both `from` and `to` are tried as starts, and the lowest match is returned.
std::optional<std::size_t> find_server_id(std::span<const std::uint8_t> message, std::size_t from, std::size_t to, std::uint16_t server)
{
    if (message.size() < 2)
        return std::nullopt;
    // The last start with two bytes left: 28 in a message of 30. The size test above keeps this
    // unsigned subtraction from wrapping.
    std::size_t const last = std::min(to, message.size() - 2);
    for (std::size_t i = from; i <= last; ++i) {
        if (u16_le_at(message, i) == server)
            return i;
    }
    return std::nullopt;
}

// Positions taken and returned count from the start of the whole message, not of its body.
std::optional<PartyJoin> parse_party_join(
    std::span<const std::uint8_t> message, std::size_t name_start, std::size_t name_length, std::uint8_t slot, std::uint64_t character_key)
{
    // The start is tested before it is subtracted, so the remaining length can't wrap.
    if (name_length > MAX_NAME || name_start > message.size() || name_length > message.size() - name_start)
        return std::nullopt;
    ByteReader reader(message.subspan(name_start));
    auto const raw = *reader.bytes(name_length); // inside, as tested above
    std::string_view const raw_text(reinterpret_cast<char const*>(raw.data()), raw.size());
    if (!is_valid_utf8(raw_text))
        return std::nullopt;
    PartyJoin join;
    join.name = normalise_name(raw_text);
    // A name made only of dropped characters, such as "--", ends here.
    if (join.name.empty())
        return std::nullopt;
    // The reader now stands right behind the name; these three reads take the 12 bytes of
    // FIXED_FIELDS, so their order must stay.
    auto const class_code = reader.u32_le();
    auto const first = reader.u32_le();
    auto const second = reader.u32_le();
    if (!class_code || !first || !second || *first < 1 || *first > MAX_FIRST_FIGURE || *second > MAX_SECOND_FIGURE)
        return std::nullopt;

    std::size_t const c = name_start + name_length;
    // For example, a key of 0x07D1'0000'0000'002A gives 0x07D1, server 2001.
    auto const server = static_cast<std::uint16_t>(character_key >> 48);
    // With a name of 6 bytes at 20, c is 26 and the search covers starts 38 to 48. The looser
    // search runs only when the id is in none of them.
    auto field = find_server_id(message, c + FIXED_FIELDS, c + FIXED_FIELDS + SERVER_WINDOW, server);
    if (!field)
        field = find_plausible_server_field(message, c + FIXED_FIELDS);
    if (!field || *field + SERVER_FIELD > message.size())
        return std::nullopt;
    auto const figure = u64_le_at(message, *field + FIGURE_OFFSET);
    if (!figure || *figure > MAX_SERVER_FIGURE)
        return std::nullopt;

    join.figure_at_server_field = *figure;
    join.character_key = character_key;
    join.first_figure = *first;
    join.second_figure = *second;
    // Taken from the key, even when the field was found by its shape and holds another id.
    join.server_id = server;
    join.slot = slot;
    join.class_index = class_from_code(*class_code);
    join.name_start = name_start;
    // The end of the raw bytes, so the range may be longer than the normalised name.
    join.name_end = c;
    join.end = *field + SERVER_FIELD;
    return join;
}

Result<PartyJoin> decode_party_join(Message const& message)
{
    ByteReader body(message.body());
    (void)body.skip(1); // the byte before the slot is not read
    // An empty body fails at this read, which is why the result of the skip can be ignored.
    auto const slot = body.u8();
    if (!slot)
        return Error("truncated");
    if (*slot < 1 || *slot > MAX_PARTY_SLOT)
        return Error("bad_slot");
    auto const key = body.u64_le();
    auto const name_length = body.u8();
    if (!key || !name_length)
        return Error("truncated");
    if (!valid_server(static_cast<std::uint16_t>(*key >> 48)))
        return Error("bad_server");
    if (*name_length == 0)
        return Error("no_name");
    // The reader's position is relative to the body, so the body's start is added to index the
    // whole message.
    auto join = parse_party_join(message.bytes, message.body_start() + body.position(), *name_length, *slot, *key);
    if (!join)
        return Error("bad_member");
    return *join;
}

Result<void> decode_and_apply_party_join(Message const& message, Context&, combat::DataStorage& store)
{
    PartyJoin join = KY_TRY(decode_party_join(message));
    // roster_entry doesn't read the name, so it makes no difference whether the move happens
    // before or after that call.
    store.party().party_join(std::move(join.name), roster_entry(join));
    return {};
}

// Nothing is read from the message; its arrival alone tells the store.
Result<void> apply_party_left(Message const&, Context&, combat::DataStorage& store)
{
    store.party().party_left();
    return {};
}

}
