/*
 * Checks the supporter roster from its hash up to its lookups. The salted hash is first pinned to
 * known SHA-256 digests. RosterFile then writes whole files with one field changed, or cut short,
 * to show what parse refuses and what it accepts. The last test builds rosters directly from
 * hand-written key bytes and asks contains about players; it computes its hashes with salted_hash
 * itself, so it leans on the first test for their correctness.
 */
#include "supporters/supporter_roster.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace ky::supporters {
namespace {

// The span points into the text and copies nothing, so the text must outlive it.
std::span<std::uint8_t const> bytes_of(std::string_view text) { return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() }; }

// The fields of a roster file, each settable to something wrong.
struct RosterFile {
    std::string magic { "KYPR" };
    std::uint16_t version { 1 };
    std::uint8_t kind { 0 };
    std::string salt { "pepper" };
    // Written as it stands, independent of hashes.size(), so that a file can claim more hashes
    // than it holds.
    std::uint32_t count { 2 };
    std::vector<std::uint64_t> hashes { 0x0102030405060708, 0x1112131415161718 };
    std::string tail;

    // Writes the magic, version (2 bytes), kind (1), salt length (1), salt, count (4), hashes (8
    // each) and the tail. The defaults give 8 + 6 + 4 + 16 = 34 bytes.
    std::vector<std::uint8_t> bytes() const
    {
        std::vector<std::uint8_t> out(magic.begin(), magic.end());
        // Appends the low size bytes of value, lowest first: version 1 becomes 01 00. The salt
        // length gets a single byte, so a salt longer than 255 bytes would be stated wrongly.
        auto number = [&](std::uint64_t value, int size) {
            for (int i = 0; i < size; ++i)
                out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        };
        number(version, 2);
        number(kind, 1);
        number(salt.size(), 1);
        out.insert(out.end(), salt.begin(), salt.end());
        number(count, 4);
        static_assert(std::endian::native == std::endian::little, "the hashes are copied as they lie in memory");
        std::size_t const front = out.size();
        out.resize(front + 8 * hashes.size());
        // An empty vector may give a null data pointer, which memcpy must not be passed even for
        // zero bytes.
        if (!hashes.empty())
            std::memcpy(out.data() + front, hashes.data(), 8 * hashes.size());
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    }
};

TEST(SaltedHash, is_the_front_of_sha256_over_salt_then_key_read_little_endian)
{
    struct Case {
        std::string_view salt;
        std::string_view key;
        std::uint64_t hash;
    };
    // SHA-256("") = e3b0c442 98fc1c14 ..., SHA-256("abc") = ba7816bf 8f01cfea ...
    Case const cases[] = {
        { "", "", 0x141c'fc98'42c4'b0e3 },
        { "", "abc", 0xeacf'018f'bf16'78ba },
        { "a", "bc", 0xeacf'018f'bf16'78ba },
        { "abc", "", 0xeacf'018f'bf16'78ba },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.salt) + "|" + std::string(c.key));
        EXPECT_EQ(salted_hash(bytes_of(c.salt), bytes_of(c.key)), c.hash);
    }
}

TEST(SupporterRosterParse, refuses_every_field_that_is_wrong_or_cut_short)
{
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
    };
    // Starts from a valid file each time, so the one changed field is the only reason for parse to
    // refuse it.
    auto with = [](auto change) {
        RosterFile file;
        change(file);
        return file.bytes();
    };
    // Keeps the first size bytes of a valid file. The salt length is byte 7 and the salt starts at
    // byte 8, so cut(7) ends just before the length and cut(10) leaves two of the six salt bytes.
    auto cut = [](std::size_t size) {
        std::vector<std::uint8_t> bytes = RosterFile {}.bytes();
        bytes.resize(size);
        return bytes;
    };
    std::size_t const whole = RosterFile {}.bytes().size(); // 8 + 6 + 4 + 16
    // The last case holds all the bytes its count promises, so only an upper limit on the count
    // can refuse it. Its partner in the next test, with 5,000,000 hashes, must be accepted;
    // together they fix the limit exactly.
    Case const cases[] = {
        { "no bytes", {} },
        { "a cut magic", cut(3) },
        { "another magic", with([](RosterFile& f) { f.magic = "KYPX"; }) },
        { "a cut version", cut(5) },
        { "version 0", with([](RosterFile& f) { f.version = 0; }) },
        { "version 2", with([](RosterFile& f) { f.version = 2; }) },
        { "no kind", cut(6) },
        { "kind 3", with([](RosterFile& f) { f.kind = 3; }) },
        { "kind 255", with([](RosterFile& f) { f.kind = 255; }) },
        { "no salt length", cut(7) },
        { "a salt cut short", cut(10) },
        { "a cut count", cut(8 + 6 + 3) },
        { "one hash byte missing", cut(whole - 1) },
        { "a count one above the hashes", with([](RosterFile& f) { f.count = 3; }) },
        { "a count no memory could hold", with([](RosterFile& f) { f.count = 0xffff'ffff; }) },
        { "5,000,001 hashes, all there", with([](RosterFile& f) {
             f.count = 5'000'001;
             f.hashes.resize(5'000'001);
             std::iota(f.hashes.begin(), f.hashes.end(), 1);
         }) },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SupporterRoster::parse(c.bytes).has_value());
    }
}

TEST(SupporterRosterParse, takes_the_kind_salt_and_distinct_hashes)
{
    struct Case {
        char const* name;
        RosterFile file;
        RosterKind kind;
        std::size_t size;
    };
    auto file = [](std::uint8_t kind, std::string salt, std::vector<std::uint64_t> hashes, std::string tail = {}) {
        RosterFile made;
        made.kind = kind;
        made.salt = std::move(salt);
        // The count must be taken before the hashes are moved away on the next line.
        made.count = static_cast<std::uint32_t>(hashes.size());
        made.hashes = std::move(hashes);
        made.tail = std::move(tail);
        return made;
    };
    // Counts up from 1 so that all the hashes differ; repeated ones would collapse and make size()
    // smaller than the count.
    auto ascending = [](std::size_t count) {
        std::vector<std::uint64_t> hashes(count);
        std::iota(hashes.begin(), hashes.end(), 1);
        return hashes;
    };
    // The size expected is that of the distinct hashes: 9, 5, 9, 9 counts as 2. Bytes after the
    // last hash do not make a file invalid.
    Case const cases[] = {
        { "no hashes", file(0, "salt", {}), RosterKind::Name, 0 },
        { "kind 1, no salt", file(1, "", { 5 }), RosterKind::Dbid, 1 },
        { "kind 2, the longest salt", file(2, std::string(255, 's'), { 5, 6 }), RosterKind::NameAndServer, 2 },
        { "duplicates collapse", file(0, "salt", { 9, 5, 9, 9 }), RosterKind::Name, 2 },
        { "bytes after the hashes", file(1, "salt", { 5 }, "trailing bytes"), RosterKind::Dbid, 1 },
        { "5,000,000 hashes", file(0, "", ascending(5'000'000)), RosterKind::Name, 5'000'000 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SupporterRoster> roster = SupporterRoster::parse(c.file.bytes());
        ASSERT_TRUE(roster.has_value());
        EXPECT_EQ(roster->kind(), c.kind);
        EXPECT_EQ(roster->size(), c.size);
        EXPECT_EQ(roster->empty(), c.size == 0);
    }
}

// A roster of one kind listing the hashes of key bytes written out here, so
// that the keys the roster builds are checked against the file format.
SupporterRoster listing(RosterKind kind, std::vector<std::string> const& keys)
{
    std::string const salt = "pepper";
    std::vector<std::uint64_t> hashes;
    // Hashes with the same salt the roster is given below; with another salt no lookup would
    // match.
    for (std::string const& key : keys)
        hashes.push_back(salted_hash(bytes_of(salt), bytes_of(key)));
    return SupporterRoster(kind, std::vector<std::uint8_t>(salt.begin(), salt.end()), hashes);
}

TEST(SupporterRoster, keys_each_kind_as_the_file_format_says)
{
    using namespace std::string_literals;
    // Server 7 in the top 16 bits over the id 0x1234; lowest byte first this is 34 12 00 00 00 00
    // 07 00, the second key listed in dbids.
    std::uint64_t const on_server_7 = (std::uint64_t { 7 } << 48) | 0x1234;
    struct Case {
        char const* name;
        SupporterRoster roster;
        std::string_view player;
        std::uint64_t dbid;
        std::uint16_t server;
        bool listed;
    };
    SupporterRoster const names = listing(RosterKind::Name, { "ab", "élodie", "\xea\xb9\x80" });
    // The s suffix keeps the zero bytes: a plain literal would end at the first one. A dbid key is
    // all eight bytes, the server bits included.
    SupporterRoster const dbids = listing(RosterKind::Dbid, { "\x4d\0\0\0\0\0\0\0"s, "\x34\x12\0\0\0\0\x07\0"s });
    // The key is the name, a zero byte and the server as two bytes, lowest first: EB 03 is 1003.
    SupporterRoster const on_servers = listing(RosterKind::NameAndServer, { "ab\0\x07\0"s, "ab\0\xeb\x03"s });
    // Names are listed in lower case without blanks around them, so the capitals and blanks here
    // show that contains normalizes the player's name first. For name and server, a server in the
    // dbid's top bits wins over the one passed: 7 matches although 1004 is given, and 8 fails
    // although 1003 is listed.
    Case const cases[] = {
        { "the empty roster", SupporterRoster(), "ab", 0, 0, false },
        { "a name as listed", names, "ab", 0, 0, true },
        { "a name in capitals", names, "AB", 0, 0, true },
        { "a name with blanks around it", names, " \t\u3000Ab\n", 0, 0, true },
        { "a name lower-cased beyond ASCII", names, "ÉLODIE", 0, 0, true },
        { "a Korean name", names, "\xea\xb9\x80", 0, 0, true },
        { "another name", names, "abc", 0, 0, false },
        { "an empty name", names, "", 0, 0, false },
        { "a blank name", names, "  ", 0, 0, false },
        { "a dbid as listed", dbids, "", 77, 0, true },
        { "a dbid with a server in its top bits", dbids, "ab", on_server_7, 3, true },
        { "another dbid", dbids, "ab", 78, 0, false },
        { "no dbid", dbids, "ab", 0, 0, false },
        { "a name on the server given", on_servers, "AB", 0, 1'003, true },
        { "a name on another server", on_servers, "ab", 0, 1'004, false },
        { "the server of the dbid over the one given", on_servers, "ab", on_server_7, 1'004, true },
        { "the dbid's server unlisted though the given one is", on_servers, "ab", (std::uint64_t { 8 } << 48) | 1, 1'003, false },
        { "no dbid and no server", on_servers, "ab", 0, 0, false },
        { "a blank name on a listed server", on_servers, " ", 0, 7, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.roster.contains(c.player, c.dbid, c.server), c.listed);
    }
}

}
}
