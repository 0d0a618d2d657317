#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ky::supporters {

// What a roster's hashes cover; the numbers are the roster file's.
enum class RosterKind : std::uint8_t {
    Name = 0, // the trimmed, lower-cased name
    Dbid = 1, // the player's database id
    NameAndServer = 2, // the name on one server
};

// The first 8 bytes of SHA-256(salt, then key), read little-endian. Any thread.
std::uint64_t salted_hash(std::span<std::uint8_t const> salt, std::span<std::uint8_t const> key);

// The bytes a roster of `kind` hashes for a player, or none when the player
// cannot be a supporter under that kind: kind Dbid needs a `dbid`; kind
// NameAndServer takes the server from the top 16 bits of a known `dbid`, else
// `server`, and needs a server and a name; kind Name needs a name. The name
// counts trimmed of Unicode white space and lower-cased, as UTF-8 (malformed
// bytes made well-formed first); 0 means unknown for `dbid` and `server`.
std::optional<std::vector<std::uint8_t>> player_key(RosterKind kind, std::string_view name, std::uint64_t dbid, std::uint16_t server);

// The players who support the project, as salted 8-byte hashes of their
// identities, so that the roster names nobody in plain text. The mark it gives
// is for display only. Immutable once built; shared read-only between threads
// through a std::shared_ptr<SupporterRoster const>.
class SupporterRoster {
public:
    // The roster file: "KYPR", version 1 (u16), kind (u8), salt length n (u8),
    // the salt, count c (u32), then c hashes (u64); little-endian, bytes after
    // the last hash ignored.
    static constexpr std::uint32_t MAX_COUNT = 5'000'000; // 40 MB of hashes

    // The empty roster: kind Name, no salt, no hashes; it marks nobody.
    SupporterRoster() = default;
    // Duplicate hashes collapse.
    SupporterRoster(RosterKind kind, std::vector<std::uint8_t> salt, std::vector<std::uint64_t> hashes);

    // The roster in a roster file's bytes, or none when they are not one: a
    // wrong magic or version, an unknown kind, a count above MAX_COUNT or more
    // hashes than the bytes hold. Nothing is allocated for the hashes before the
    // count has passed both checks.
    static std::optional<SupporterRoster> parse(std::span<std::uint8_t const> bytes);

    bool empty() const { return m_hashes.empty(); }
    // The number of distinct hashes.
    std::size_t size() const { return m_hashes.size(); }
    RosterKind kind() const { return m_kind; }

    // Whether the player's salted key is listed; see player_key for what each
    // kind needs. `account_id` is the player's dbid, 0 when unknown; `server` 0
    // when unknown.
    bool contains(std::string_view name, std::uint64_t account_id, std::uint16_t server) const;

private:
    RosterKind m_kind { RosterKind::Name };
    std::vector<std::uint8_t> m_salt;
    std::vector<std::uint64_t> m_hashes; // sorted, distinct
};

}
