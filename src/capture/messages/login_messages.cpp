/*
 * Turns login traffic into effects: a server move goes to the callback in the context's state, a
 * login's start and its record go to the store. The decoders walk the body with one reader in wire
 * order and stop at the first field that fails, answering with a short fixed name. The apply steps
 * hand that name on before they have changed anything, so a half-read message leaves no trace.
 */
#include "capture/messages/login_messages.h"

#include "base/byte_reader.h"
#include "base/clock.h"
#include "base/text.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_write.h"
#include "combat/store/identity/identity_write.h"
#include "logging/log.h"

#include <algorithm>
#include <charconv>

namespace ky::capture {

namespace {

constexpr std::size_t MIN_ADDRESS = 7;
constexpr std::size_t MAX_ADDRESS = 15;
// Key (8), unread bytes (8) and the zero u16 (2).
constexpr std::size_t LOGIN_HEAD = 18;
constexpr std::size_t MAX_LOGIN_TAIL = 8;
constexpr std::uint32_t BELOW_2_31 = 0x8000'0000u;
constexpr std::size_t SKIPPED_ENTRY = 9;

bool address_character(std::uint8_t byte) { return (byte >= '0' && byte <= '9') || byte == '.'; }

// A varint of the login record: valid, fitting 32 bits and below 2^31.
Result<std::uint32_t> login_varint(ByteReader& reader)
{
    auto const value = reader.varint32();
    // A cut-off varint and one of 2^31 or more get the same name, so the row's counters do not
    // tell them apart.
    if (!value || *value >= BELOW_2_31)
        return Error("bad_varint");
    return *value;
}

// Skips `count` bytes that must lie inside the message.
Result<void> skip_inside(ByteReader& reader, std::size_t count)
{
    if (!reader.skip(count))
        return Error("truncated");
    return {};
}

}

Result<ServerMove> decode_server_move(Message const& message)
{
    ByteReader body(message.body());
    if (body.remaining() < 3)
        return Error("truncated");
    (void)body.skip(2); // bytes 0 and 1 are not read; the length was tested
    std::size_t const length = *body.u8();
    if (length < MIN_ADDRESS || length > MAX_ADDRESS)
        return Error("bad_address");
    auto const text = body.bytes(length);
    if (!text)
        return Error("truncated");
    if (!std::all_of(text->begin(), text->end(), address_character) || std::count(text->begin(), text->end(), '.') != 3)
        return Error("bad_address");
    auto const port = body.u16_le();
    if (!port)
        return Error("truncated");
    if (*port == 0)
        return Error("port_zero");
    // Digits and dots only: the text is ASCII, so valid UTF-8 as it stands.
    return ServerMove { std::string(text->begin(), text->end()), *port };
}

std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text)
{
    std::array<std::uint8_t, 4> address {};
    std::size_t start = 0;
    for (std::size_t part = 0; part < address.size(); ++part) {
        // The last part takes all the remaining text, so a fifth number is not cut off unseen:
        // 1.2.3.4.5 leaves "4.5", where from_chars stops at the dot and the end test below refuses
        // it.
        std::size_t const end = part + 1 < address.size() ? text.find('.', start) : text.size();
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view const digits = text.substr(start, end - start);
        // One to three digits; a leading zero would read as octal elsewhere.
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
            return std::nullopt;
        unsigned value = 0;
        auto const [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc {} || rest != digits.data() + digits.size() || value > 255)
            return std::nullopt;
        address[part] = static_cast<std::uint8_t>(value);
        // Steps over the dot. For 1.2.3. this equals the text's size, which substr allows, and the
        // empty part is refused; after the last part it is not used again.
        start = end + 1;
    }
    return address;
}

Result<LoginRecord> decode_login_record(Message const& message)
{
    ByteReader body(message.body());
    if (body.remaining() < LOGIN_HEAD)
        return Error("truncated");
    auto const key = body.u64_le();
    (void)body.skip(8); // bytes 8..15 are not read; the length was tested
    auto const zero = body.u16_le();
    if (!key || !zero || *zero != 0)
        return Error("bad_head");
    std::uint32_t const prefix_bytes = KY_TRY(login_varint(body));
    KY_TRY_VOID(skip_inside(body, prefix_bytes));
    std::uint32_t const entries = KY_TRY(login_varint(body));
    // Widened before multiplying: in 32 bits, 477,218,589 entries times 9 would wrap to 5 and pass
    // as a tiny skip.
    KY_TRY_VOID(skip_inside(body, std::size_t { entries } * SKIPPED_ENTRY));
    (void)KY_TRY(login_varint(body)); // a value not used
    std::uint32_t const more_bytes = KY_TRY(login_varint(body));
    KY_TRY_VOID(skip_inside(body, more_bytes));
    std::uint32_t const entity = KY_TRY(login_varint(body));
    // The blocks before the entity vary in length, so a long rest suggests they were misread; up
    // to eight bytes are accepted.
    if (body.remaining() > MAX_LOGIN_TAIL)
        return Error("long_tail");
    return LoginRecord { *key, entity };
}

Result<void> decode_and_apply_server_move(Message const& message, Context& context, combat::DataStorage&)
{
    ServerMove const move = KY_TRY(decode_server_move(message));
    KY_INFO("server move: the game goes to {}:{}", move.address_text, move.port);
    auto const address = parse_ipv4(move.address_text);
    if (!address) {
        KY_WARN("server move: '{}' is no IPv4 address; the move is not followed", move.address_text);
        return Error("not_ipv4");
    }
    // With no callback set the move is only logged, and the row still counts as a success.
    if (context.state.follow_server_move)
        context.state.follow_server_move(move.port, *address);
    return {};
}

Result<void> apply_login_started(Message const&, Context&, combat::DataStorage& store)
{
    // Nothing in the message is read, so this step has no failure of its own.
    store.events().login_started();
    return {};
}

Result<void> decode_and_apply_login_record(Message const& message, Context&, combat::DataStorage& store)
{
    LoginRecord const record = KY_TRY(decode_login_record(message));
    // Whether it bound is the store's to log; the key belongs to the login either way.
    (void)store.identity().bind_from_login(record.entity);
    store.identity().set_login_character_key(record.character_key);
    return {};
}

}
