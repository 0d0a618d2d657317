/*
 * Reads a roster of salted hashes and answers whether a player is in it. parse checks the header
 * fields and hands the hashes to the constructor, which puts them in order; contains builds the
 * player's bytes with player_key, hashes them with salted_hash and searches for the result. A
 * roster has to be made from the same bytes, so a change to the trimming, the lower-casing or the
 * number layout makes existing rosters stop matching.
 */
#include "supporters/supporter_roster.h"

#include "base/byte_reader.h"
#include "base/text.h"
#include "i18n/lower_case.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <sodium.h>

namespace ky::supporters {

namespace {

constexpr std::array<std::uint8_t, 4> ROSTER_MAGIC { 'K', 'Y', 'P', 'R' };
constexpr std::uint16_t ROSTER_VERSION = 1;

std::string name_key(std::string_view name)
{
    std::string valid = is_valid_utf8(name) ? std::string(name) : to_valid_utf8(name);
    return i18n::lower_case(trim_whitespace(valid));
}

// Appends the low `bytes` bytes of value, lowest first on any machine: 0x0102 in 2 bytes gives 02
// 01. `bytes` must not exceed 8, since a shift by 64 or more is undefined.
void append_key_number(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}

std::uint64_t salted_hash(std::span<std::uint8_t const> salt, std::span<std::uint8_t const> key)
{
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, salt.data(), salt.size());
    crypto_hash_sha256_update(&state, key.data(), key.size());
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256_final(&state, digest.data());
    std::uint64_t value = 0;
    // Built by shifts rather than a memory copy, so the number does not depend on the machine's
    // byte order.
    for (std::size_t i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(digest[i]) << (8 * i);
    return value;
}

std::optional<std::vector<std::uint8_t>> player_key(RosterKind kind, std::string_view name, std::uint64_t dbid, std::uint16_t server)
{
    std::vector<std::uint8_t> key;
    // This kind ignores name and server, so a renamed player still matches.
    if (kind == RosterKind::Dbid) {
        if (dbid == 0)
            return std::nullopt;
        append_key_number(key, dbid, 8);
        return key;
    }
    // A known dbid carries the player's server in its top 16 bits.
    std::uint16_t const home = dbid != 0 ? static_cast<std::uint16_t>(dbid >> 48) : server;
    // A known dbid overrides `server`: 0x0007000000000001 gives home 7 even when `server` is 9. If
    // its top 16 bits are zero, home is 0 and there is no fallback to `server`.
    if (kind == RosterKind::NameAndServer && home == 0)
        return std::nullopt;
    std::string const trimmed = name_key(name);
    if (trimmed.empty())
        return std::nullopt;
    key.assign(trimmed.begin(), trimmed.end());
    if (kind == RosterKind::NameAndServer) {
        // The zero byte separates the name from the server: "ab" on server 7 becomes 61 62 00 07
        // 00.
        key.push_back(0);
        append_key_number(key, home, 2);
    }
    return key;
}

SupporterRoster::SupporterRoster(RosterKind kind, std::vector<std::uint8_t> salt, std::vector<std::uint64_t> hashes)
    : m_kind(kind)
    , m_salt(std::move(salt))
    , m_hashes(std::move(hashes))
{
    // A roster tool writes its hashes in order; then the sort is not needed.
    if (!std::is_sorted(m_hashes.begin(), m_hashes.end()))
        std::sort(m_hashes.begin(), m_hashes.end());
    // unique drops only neighbouring equals, so it has to come after the sort.
    m_hashes.erase(std::unique(m_hashes.begin(), m_hashes.end()), m_hashes.end());
}

std::optional<SupporterRoster> SupporterRoster::parse(std::span<std::uint8_t const> bytes)
{
    ByteReader reader(bytes);
    auto magic = reader.bytes(ROSTER_MAGIC.size());
    if (!magic || !std::ranges::equal(*magic, ROSTER_MAGIC))
        return std::nullopt;
    auto version = reader.u16_le();
    if (!version || *version != ROSTER_VERSION)
        return std::nullopt;
    auto kind = reader.u8();
    // Keeps the cast at the end to named kinds; it relies on NameAndServer being the highest
    // value.
    if (!kind || *kind > static_cast<std::uint8_t>(RosterKind::NameAndServer))
        return std::nullopt;
    auto salt_length = reader.u8();
    if (!salt_length)
        return std::nullopt;
    auto salt = reader.bytes(*salt_length);
    if (!salt)
        return std::nullopt;
    auto count = reader.u32_le();
    if (!count || *count > MAX_COUNT)
        return std::nullopt;
    // The hashes get memory only once the bytes are there: a count the file
    // does not hold would otherwise take up to 40 MB for nothing.
    auto listed = reader.bytes(std::size_t { *count } * 8);
    if (!listed)
        return std::nullopt;
    // With a count of 0 the vector's data may be null, hence the check before memcpy.
    std::vector<std::uint64_t> hashes(*count);
    // The file's little-endian numbers copied whole: 40 MB at most, read again
    // every pass of the roster loop.
    if (!hashes.empty())
        std::memcpy(hashes.data(), listed->data(), listed->size());
    // Here the copied numbers have their bytes reversed, so they are swapped before the
    // constructor sorts them.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::uint64_t& hash : hashes)
            hash = __builtin_bswap64(hash);
    }
    return SupporterRoster(static_cast<RosterKind>(*kind), std::vector<std::uint8_t>(salt->begin(), salt->end()), std::move(hashes));
}

bool SupporterRoster::contains(std::string_view name, std::uint64_t account_id, std::uint16_t server) const
{
    if (m_hashes.empty())
        return false;
    std::optional<std::vector<std::uint8_t>> key = player_key(m_kind, name, account_id, server);
    if (!key)
        return false;
    // Relies on the ascending order the constructor set up; 5,000,000 hashes take about 23 steps.
    return std::ranges::binary_search(m_hashes, salted_hash(m_salt, *key));
}

}
