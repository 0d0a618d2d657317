/*
 * Checks how character names inside captured frames are swapped for pseudonyms of the same byte
 * length. A context is prepared from the ordered known names and a salt, and the calls that blind
 * a name, a span or a message then work through it. Those calls also change it: letters given out,
 * cached pseudonyms and names found on the way stay in it, so most cases start from a fresh one.
 * Expected pseudonyms are worked out from SHA-256 here, or come from the lower-level hex function.
 */
#include "capture/evidence_slice_blinding.h"

#include "base/hash_tags.h"
#include "base/hex.h"
#include "support/identity_records.h"
#include "support/wire.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

// Salts made here differ in their first byte alone, which is enough to change every digest.
SliceSalt salt_of(std::uint8_t first)
{
    SliceSalt salt {};
    salt[0] = first;
    salt[31] = 0x5A;
    return salt;
}

// The names go through blinding_order first, since prepare takes a list already in order. An empty
// map gives a context with no known names and no letters taken.
BlindContext context_of(std::map<std::string, std::uint64_t> const& names, std::uint8_t salt = 1)
{
    return BlindContext::prepare(evidence_slice::blinding_order(names), salt_of(salt));
}

std::string text_at(Bytes const& bytes, std::size_t start, std::size_t length)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
}

bool is_hex(std::string const& text)
{
    // Letters up to p are accepted, not just up to f: a pseudonym of digits alone has 55 added to
    // its first character, which turns '0' (48) into 'g' (103) and '9' (57) into 'p' (112).
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'p'); });
}

TEST(NameBlinding, orders_names_longest_first_then_by_their_bytes)
{
    // Length decides first, so "Zed" leads and the empty name comes last; "aa" and "ab" tie at two
    // bytes and fall back on byte order. Each dbid travels with its name.
    std::map<std::string, std::uint64_t> const names { { "b", 0 }, { "ab", 3 }, { "Zed", 0 }, { "aa", 0 }, { "", 0 } };
    std::vector<NamedCharacter> const expected { { "Zed", 0 }, { "aa", 0 }, { "ab", 3 }, { "b", 0 }, { "", 0 } };
    EXPECT_EQ(evidence_slice::blinding_order(names), expected);
}

TEST(NameBlinding, pseudonyms_keep_the_byte_length_of_their_names)
{
    struct Case {
        char const* what;
        std::string name;
        std::uint64_t dbid;
    };
    // Length is counted in bytes, so three Korean characters make a pseudonym of nine. A SHA-256
    // digest has 64 hexadecimal digits; the seventy-byte name therefore uses up the digest and
    // ends in six zeros.
    Case const cases[] = {
        { "five bytes", "Aelin", 0 },
        { "five bytes with a dbid", "Aelin", 90'001 },
        { "three Korean characters", "은빛여", 0 },
        { "seventy bytes", std::string(70, 'n'), 0 },
        { "two bytes", "Io", 0 },
    };
    BlindContext context = context_of({});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const pseudonym = evidence_slice::blind_name(context, c.name, c.dbid, 0);
        ASSERT_EQ(pseudonym.size(), c.name.size());
        EXPECT_TRUE(is_hex(pseudonym.substr(0, 64))) << pseudonym;
        if (c.name.size() > 64)
            EXPECT_EQ(pseudonym.substr(64), std::string(c.name.size() - 64, '0'));
        EXPECT_FALSE(std::all_of(pseudonym.begin(), pseudonym.end(), [](char ch) { return ch >= '0' && ch <= '9'; }));
        // Another attempt gives another pseudonym; the same attempt the same one.
        EXPECT_EQ(evidence_slice::blind_name(context, c.name, c.dbid, 0), pseudonym);
        EXPECT_NE(evidence_slice::blind_name(context, c.name, c.dbid, 1), pseudonym);
    }
}

// The SHA-256 of the salt, a tag, a 00 byte and the rest, made here apart from
// the code under test, in hexadecimal.
std::string hex_digest(SliceSalt const& salt, std::string_view tag, Bytes const& rest)
{
    Bytes input(salt.begin(), salt.end());
    input.insert(input.end(), tag.begin(), tag.end());
    input.push_back(0x00);
    input.insert(input.end(), rest.begin(), rest.end());
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256(digest.data(), input.data(), input.size());
    return hex_lower(digest);
}

TEST(NameBlinding, pseudonyms_hash_the_salt_a_tag_and_the_name_or_dbid)
{
    SliceSalt const salt = salt_of(3);
    struct Case {
        char const* what;
        std::string name;
        std::uint64_t dbid;
        std::uint32_t attempt;
        std::string_view tag;
        Bytes rest;
    };
    // A dbid takes the place of the name on the first attempt and is hashed as eight little-endian
    // bytes; its bytes all differ here, so a wrong order would show. A later attempt goes back to
    // the name, followed by a 00 byte and the attempt number as decimal text.
    Case const cases[] = {
        { "a name", "Kaelen", 0, 0, hash_tags::NAME, test::text("Kaelen") },
        { "a name with a dbid", "Kaelen", 0x0102030405060708, 0, hash_tags::DBID, test::u64_le(0x0102030405060708) },
        { "another attempt, the dbid left out", "Kaelen", 77, 2, hash_tags::NAME, test::join({ test::text("Kaelen"), { 0x00 }, test::text("2") }) },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        BlindContext context = context_of({}, 3);
        std::string const digest = hex_digest(salt, c.tag, c.rest);
        // Works out the letter rule by hand. Digits "482915" would become "k82915", as '4' is 52
        // and 52 + 55 is 'k'; "48a915" already has a letter and stays as it is.
        std::string const expected = std::all_of(digest.begin(), digest.begin() + 6, [](char ch) { return ch <= '9'; })
            ? std::string(1, static_cast<char>(digest[0] + 55)) + digest.substr(1, 5)
            : digest.substr(0, 6);
        EXPECT_EQ(evidence_slice::blind_name(context, c.name, c.dbid, c.attempt), expected);
    }
    // One byte: the digest's first byte picks the letter.
    constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    struct Letter {
        std::uint64_t dbid;
        Bytes rest;
    };
    // For one byte the attempt is hashed as a four-byte number, and a dbid stays in use on later
    // attempts, unlike for longer names. "#" is no letter and the context is fresh, so nothing is
    // taken and the first pick stands.
    for (Letter const& l : { Letter { 0, { '#', 1, 0, 0, 0 } }, Letter { 9, test::join({ test::u64_le(9), test::u32_le(1) }) } }) {
        BlindContext context = context_of({}, 3);
        std::optional<std::vector<std::uint8_t>> const digest = decode_hex(hex_digest(salt, hash_tags::ONE_LETTER, l.rest));
        ASSERT_TRUE(digest);
        // Lower case fills places 0 to 25 and upper case 26 to 51. A first byte of 0x60 is 96, 96
        // % 52 is 44, and that picks 'S'.
        EXPECT_EQ(evidence_slice::blind_name(context, "#", l.dbid, 1), std::string(1, ALPHABET[(*digest)[0] % 52]));
    }
}

TEST(NameBlinding, salts_and_dbids_change_pseudonyms)
{
    BlindContext first = context_of({}, 1);
    BlindContext second = context_of({}, 2);
    EXPECT_NE(evidence_slice::blind_name(first, "Kaelen", 0, 0), evidence_slice::blind_name(second, "Kaelen", 0, 0));
    // Made from the dbid, the pseudonym does not follow the name.
    EXPECT_EQ(evidence_slice::blind_name(first, "Kaelen", 77, 0), evidence_slice::blind_name(first, "Xyloph", 77, 0));
    // With dbid 0 the name itself is hashed, under another tag, so a character seen with and
    // without its dbid gets two pseudonyms.
    EXPECT_NE(evidence_slice::blind_name(first, "Kaelen", 77, 0), evidence_slice::blind_name(first, "Kaelen", 0, 0));
}

TEST(NameBlinding, a_pseudonym_of_digits_alone_gets_a_letter_first)
{
    // About one four-digit pseudonym in seven comes out all digits before the rule.
    int replaced = 0;
    // All 200 values fit in the salt's first byte, so no salt repeats, and the outcome is the same
    // on every run.
    for (int salt = 0; salt < 200; ++salt) {
        std::string const pseudonym = evidence_slice::hex_pseudonym(salt_of(static_cast<std::uint8_t>(salt)), "Rhea", 0, 4);
        ASSERT_FALSE(std::all_of(pseudonym.begin(), pseudonym.end(), [](char c) { return c >= '0' && c <= '9'; })) << pseudonym;
        if (pseudonym[0] >= 'g' && pseudonym[0] <= 'p') {
            ++replaced;
            // A first character from g to p can come only from the replacement, so the other three
            // must still be the digits that caused it.
            EXPECT_TRUE(std::all_of(pseudonym.begin() + 1, pseudonym.end(), [](char c) { return c >= '0' && c <= '9'; })) << pseudonym;
        }
    }
    // Guards against a loop that never met the rule; around 30 of the 200 salts should.
    EXPECT_GT(replaced, 0);
}

TEST(NameBlinding, one_byte_names_get_letters_no_other_name_has)
{
    // Known one-byte names are themselves barred as pseudonyms. Otherwise "a" could become "b" and
    // read as the other character.
    BlindContext context = context_of({ { "a", 0 }, { "b", 5 } });
    std::string const a = context.by_name.at("a");
    std::string const b = context.by_name.at("b");
    EXPECT_NE(a, b);
    for (std::string const& letter : { a, b }) {
        EXPECT_EQ(letter.size(), 1u);
        EXPECT_NE(letter, "a");
        EXPECT_NE(letter, "b");
    }
    // A first attempt for the same name and dbid comes from the cache.
    EXPECT_EQ(evidence_slice::blind_name(context, "a", 0, 0), a);

    // Fifty letters are left; once they are all given out, "q" repeats.
    std::set<std::string> given { a, b, "a", "b" };
    for (int i = 0; i < 48; ++i) {
        // Bytes 0x80 to 0xAF are not letters, so these names take nothing out of the alphabet
        // themselves. The two names, their two pseudonyms and these 48 letters make up all 52.
        std::string const letter = evidence_slice::blind_name(context, std::string(1, static_cast<char>(0x80 + i)), 0, 0);
        EXPECT_TRUE(given.insert(letter).second) << letter;
    }
    EXPECT_EQ(given.size(), 52u);
    EXPECT_EQ(evidence_slice::blind_name(context, "\xF0", 0, 0), "q");
}

TEST(NameBlinding, short_known_names_are_replaced_only_behind_their_length_byte)
{
    // The two names stand on either side of the limit: three bytes need the length byte in front,
    // four are replaced wherever they stand.
    BlindContext context = context_of({ { "Zed", 0 }, { "Nyra", 0 } });
    std::string const zed = context.by_name.at("Zed");
    std::string const nyra = context.by_name.at("Nyra");
    // 0x0177 is a kind the name decoders read nothing from.
    Bytes frame = test::message(0x0177, test::join({ { 0x03 }, test::text("Zed"), { 0x00 }, test::text("Zed"), { 0x00 }, test::text("Nyra") }));
    std::size_t const count = evidence_slice::blind_message(context, frame);
    EXPECT_EQ(count, 2u);
    // The length byte and the opcode fill the first three bytes and the field's 0x03 is the
    // fourth, so the text starts at 4. The second "Zed" follows a 00 byte and is left, while
    // "Nyra" follows one too and is replaced.
    EXPECT_EQ(text_at(frame, 4, 3), zed);
    EXPECT_EQ(text_at(frame, 8, 3), "Zed");
    EXPECT_EQ(text_at(frame, 12, 4), nyra);
}

TEST(NameBlinding, names_the_decoders_read_are_blinded_and_remembered)
{
    BlindContext context = context_of({ { "Kaelen", 0 } });
    // "Fenn" is not among the known names, so only reading the player record can reveal it.
    Bytes frame = test::message(0x0177, test::join({ test::player_record(4'321, "Fenn"), test::player_record(4'322, "Kaelen") }));
    Bytes const before = frame;
    EXPECT_GE(evidence_slice::blind_message(context, frame), 2u);
    // Blinding writes in place and must not move a byte, or the length in front of the frame would
    // no longer fit.
    ASSERT_EQ(frame.size(), before.size());
    std::string const text(frame.begin(), frame.end());
    EXPECT_EQ(text.find("Fenn"), std::string::npos);
    EXPECT_EQ(text.find("Kaelen"), std::string::npos);
    EXPECT_NE(text.find(context.by_name.at("Kaelen")), std::string::npos);
    // The found name's pseudonym joins the slice's names; the input name's is there already.
    ASSERT_EQ(context.discovered.size(), 1u);
    EXPECT_NE(text.find(context.discovered.begin()->first), std::string::npos);
    EXPECT_TRUE(context.pseudonyms.contains(context.discovered.begin()->first));
}

TEST(NameBlinding, the_sweep_takes_short_texts_that_look_like_names)
{
    struct Case {
        char const* what;
        Bytes fields;
        std::size_t text_at; // in the frame
        std::size_t length;
        bool blinded;
    };
    // Below four characters a single hyphen rules the text out; at four, two letters or digits are
    // enough. The record cases turn on 0x41 0x36, which is the text "A6" but also a spawn opcode
    // behind the two-byte length 0x85 0x02. The number after it decides: 0x90 0x4E is 10,000, a
    // likely entity id, while 0x80 0xAD 0xE2 0x04 is 10,000,000. A byte below 0x80 cannot begin a
    // two-byte length, so there the text reading wins.
    Case const cases[] = {
        { "two letters", { 0x02, 'A', 'B' }, 4, 2, true },
        { "a hyphen among three characters", { 0x03, 'A', '1', '-' }, 4, 3, false },
        { "half letters in four characters", { 0x04, 'A', '1', '-', '-' }, 4, 4, true },
        { "a control character", { 0x04, 'A', 'B', '\t', 'C' }, 4, 4, false },
        { "a record start before a small entity id", { 0x85, 0x02, 0x41, 0x36, 0x90, 0x4E }, 5, 2, false },
        { "the same bytes before an id of ten million", { 0x85, 0x02, 0x41, 0x36, 0x80, 0xAD, 0xE2, 0x04 }, 5, 2, true },
        { "the same bytes after a byte below 0x80", { 0x05, 0x02, 0x41, 0x36, 0x90, 0x4E }, 5, 2, true },
        { "a length past the end", { 0x05, 'A', 'B' }, 4, 2, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new context for each case, because found names pile up in it and would spoil the count
        // below.
        BlindContext context = context_of({});
        Bytes frame = test::message(0x0177, c.fields);
        Bytes const before = frame;
        std::size_t const count = evidence_slice::sweep_short_strings(context, frame);
        EXPECT_EQ(count, c.blinded ? 1u : 0u);
        EXPECT_EQ(text_at(frame, c.text_at, c.length) != text_at(before, c.text_at, c.length), c.blinded);
        EXPECT_EQ(context.discovered.size(), c.blinded ? 1u : 0u);
    }
}

TEST(NameBlinding, the_sweep_leaves_damage_dungeon_times_and_pseudonyms_alone)
{
    BlindContext context = context_of({ { "Lunara", 0 } });
    std::string const lunara = context.by_name.at("Lunara");
    Bytes const name_field = test::name_field("AB");
    Bytes const pseudonym_field = test::name_field(lunara);
    // The first four frames hold the same field the sweep would otherwise take and are spared by
    // their kind, the 0x6100 one also by its 21 bytes of fields. The last is spared for its text,
    // a pseudonym the context has already given out. The 0x11 filler is a control character and
    // cannot pass for a name.
    Bytes const untouched[] = {
        test::message(0x3804, name_field),
        test::message(0x3805, name_field),
        test::message(0x921B, name_field),
        test::message(0x6100, test::join({ name_field, Bytes(21 - name_field.size(), 0x11) })),
        test::message(0x0177, pseudonym_field),
    };
    for (Bytes const& frame : untouched) {
        Bytes copy = frame;
        EXPECT_EQ(evidence_slice::sweep_short_strings(context, copy), 0u);
        EXPECT_EQ(copy, frame);
    }
    // A dungeon state of another length is swept as any message.
    Bytes other_state = test::message(0x6100, test::join({ name_field, Bytes(20 - name_field.size(), 0x11) }));
    EXPECT_EQ(evidence_slice::sweep_short_strings(context, other_state), 1u);
}

TEST(NameBlinding, a_pseudonym_that_would_form_a_known_name_is_made_again)
{
    SliceSalt const salt = salt_of(9);
    std::string const first = evidence_slice::hex_pseudonym(salt, "Fenn", 0, 4);
    std::string second_text = "Fenn";
    // The 00 byte has to be pushed on its own, as a string literal would end at it.
    second_text.push_back('\0');
    second_text += "1";
    std::string const second = evidence_slice::hex_pseudonym(salt, second_text, 0, 4);
    // The trap below needs the first two digits only. Were they shared, the second attempt would
    // spring it as well and a third would be used.
    ASSERT_NE(first.substr(0, 2), second.substr(0, 2));
    // A known name made of the two bytes before the span and the first pseudonym's start.
    std::string const trap = "zz" + first.substr(0, 2);
    std::vector<NamedCharacter> const names { { trap, 0 } };
    BlindContext context = BlindContext::prepare(names, salt);
    Bytes frame = test::text("..zzFenn..");
    EXPECT_EQ(evidence_slice::blind_span(context, frame, 4, 8, "Fenn"), second);
    EXPECT_EQ(text_at(frame, 4, 4), second);

    // Without the known name the first pseudonym stands.
    BlindContext plain = BlindContext::prepare({}, salt);
    Bytes other = test::text("..zzFenn..");
    EXPECT_EQ(evidence_slice::blind_span(plain, other, 4, 8, "Fenn"), first);
}

}
}
