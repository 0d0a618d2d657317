/*
 * Checks the two steps that decide whether a manifest's signature holds: signature_text turns the
 * served file into text, and verify_manifest_signature checks that text against a key and the
 * message bytes. The table runs every case through both steps in that order and expects success or
 * one of four exact error texts. The cases pair published Ed25519 vectors with altered keys,
 * messages and signatures. A separate test pins the text step alone.
 */
#include "update_check/signature.h"

#include "base/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::update_check {
namespace {

// The table compares these texts whole, so rewording one in the code under test must be matched
// here.
std::string const NO_KEY = "this build has no update key";
std::string const BAD_KEY = "the update key is not valid";
std::string const MALFORMED = "the update manifest's signature is malformed";
std::string const NO_MATCH = "the update manifest's signature does not match: not updating from it";

// RFC 8032's first test vector: the empty message.
std::string const KEY_1 = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
std::string const SIGNATURE_1 = "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b";
// The same signature with the group order added to its S half: the same point
// arithmetic, but S is no longer canonical.
std::string const SIGNATURE_1_S_PLUS_ORDER = "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                             "4c8c7872aa064e049dbb3013fbf29380d25bf5f0595bbe24655141438e7a101b";
// This pair belongs to the one-byte message 72, and the third pair to the two bytes af82.
std::string const KEY_2 = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
std::string const SIGNATURE_2 = "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";
std::string const KEY_3 = "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025";
std::string const SIGNATURE_3 = "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a";

// The neutral point: it decodes, but has order 1. With R the neutral point and S
// zero, the equation [S]B = R + [k]A holds for every message, so only the strict
// rules refuse this pair.
std::string const SMALL_ORDER_KEY = "0100000000000000000000000000000000000000000000000000000000000000";
// The key's 64 digits serve as R and 64 zeros as S, which gives the full 128 digits, so the length
// check cannot be what refuses it. SMALL_ORDER_KEY must stay defined above: strings at namespace
// scope are built in the order they are written.
std::string const SMALL_ORDER_SIGNATURE = SMALL_ORDER_KEY + std::string(64, '0');
// y = 2 has no x on the curve.
std::string const NOT_A_POINT = "0200000000000000000000000000000000000000000000000000000000000000";

// The result is dereferenced without a check, so pass only whole bytes of valid hex.
std::vector<std::uint8_t> bytes_of(std::string const& hex) { return *decode_hex(hex); }
std::vector<std::uint8_t> text_bytes(std::string_view text) { return { text.begin(), text.end() }; }

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(ManifestSignature, checks_key_point_form_and_signature_in_that_order)
{
    // Several bad inputs keep the right length so that only their content can be at fault: "g" and
    // "zz" replace as many digits as they add, and the malformed UTF-8 file is 126 digits plus two
    // bytes, 128 in all. The last case breaks the key and the signature together; BAD_KEY shows
    // that the key is judged first.
    struct Case {
        char const* name;
        std::string key;
        std::vector<std::uint8_t> message;
        std::string signature_file; // as served, before it becomes signature text
        std::string expected; // empty: verifies
    } const cases[] = {
        { "vector 1, empty message", KEY_1, {}, SIGNATURE_1, "" },
        { "vector 2, one byte", KEY_2, bytes_of("72"), SIGNATURE_2, "" },
        { "vector 3, two bytes", KEY_3, bytes_of("af82"), SIGNATURE_3, "" },
        { "upper-case hex with a trailing line break", KEY_3, bytes_of("af82"), upper(SIGNATURE_3) + "\r\n", "" },
        { "upper-case key", upper(KEY_3), bytes_of("af82"), SIGNATURE_3, "" },
        { "one byte of the message flipped", KEY_3, bytes_of("af83"), SIGNATURE_3, NO_MATCH },
        { "a byte added to the message", KEY_3, bytes_of("af820a"), SIGNATURE_3, NO_MATCH },
        { "another vector's key", KEY_2, bytes_of("af82"), SIGNATURE_3, NO_MATCH },
        { "non-canonical S", KEY_1, {}, SIGNATURE_1_S_PLUS_ORDER, NO_MATCH },
        { "small-order key and R", SMALL_ORDER_KEY, text_bytes("{\"version\":\"9.9.9\"}"), SMALL_ORDER_SIGNATURE, NO_MATCH },
        { "127 hex digits", KEY_1, {}, SIGNATURE_1.substr(0, 127), MALFORMED },
        { "130 hex digits", KEY_1, {}, SIGNATURE_1 + "00", MALFORMED },
        { "126 hex digits", KEY_1, {}, SIGNATURE_1.substr(0, 126), MALFORMED },
        { "a character that is no hex digit", KEY_1, {}, "g" + SIGNATURE_1.substr(1), MALFORMED },
        { "space inside", KEY_1, {}, SIGNATURE_1.substr(0, 64) + " " + SIGNATURE_1.substr(64), MALFORMED },
        { "malformed UTF-8", KEY_1, {}, SIGNATURE_1.substr(0, 126) + "\xff\xfe", MALFORMED },
        { "empty file", KEY_1, {}, "", MALFORMED },
        { "empty key", "", {}, SIGNATURE_1, NO_KEY },
        { "key of 31 bytes", KEY_1.substr(0, 62), {}, SIGNATURE_1, NO_KEY },
        { "key of 63 hex digits", KEY_1.substr(0, 63), {}, SIGNATURE_1, NO_KEY },
        { "key that is no hex", "zz" + KEY_1.substr(2), {}, SIGNATURE_1, NO_KEY },
        { "key no point of the curve", NOT_A_POINT, {}, SIGNATURE_1, BAD_KEY },
        { "bad key before a malformed signature", NOT_A_POINT, {}, "abc", BAD_KEY },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = signature_text(text_bytes(c.signature_file));
        auto verified = verify_manifest_signature(c.key, c.message, text);
        // The streamed error text is evaluated only when the expectation fails, so error() is not
        // called on a success. In the other branch a success becomes the word "verified", so a
        // wrongly accepted pair shows up as a plain text mismatch.
        if (c.expected.empty())
            EXPECT_TRUE(verified.has_value()) << verified.error().message();
        else
            EXPECT_EQ(verified ? std::string("verified") : verified.error().message(), c.expected);
    }
}

TEST(ManifestSignature, signature_text_is_trimmed_utf8_with_replacements)
{
    EXPECT_EQ(signature_text(text_bytes(" \tab12\n")), "ab12");
    // The invalid byte becomes the three bytes of U+FFFD. None of them is a hex digit, so damaged
    // input stays recognisable instead of shrinking to a shorter valid text.
    EXPECT_EQ(signature_text(text_bytes("ab\xff")), "ab\xEF\xBF\xBD");
    EXPECT_EQ(signature_text({}), "");
}

}
}
