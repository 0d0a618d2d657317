#pragma once

#include <string_view>

// The fixed texts that open the program's own SHA-256 inputs, so that a digest
// made for one purpose can never equal one made for another. Pseudonyms are
// only comparable within one slice (its salt is thrown away), but anchors and
// account references are compared across builds: changing those two texts
// breaks every comparison with what earlier builds produced.
namespace ky::hash_tags {

// A pseudonym of a one-byte name.
inline constexpr std::string_view ONE_LETTER = "ky1lettr";
// A pseudonym made from a character's database id.
inline constexpr std::string_view DBID = "kydbid-ps";
// A pseudonym made from a name's bytes.
inline constexpr std::string_view NAME = "kyname-ps";
// A fight's anchor values.
inline constexpr std::string_view ANCHOR = "ky-anchor";
// An account reference; the name follows the bar.
inline constexpr std::string_view ACCOUNT_REFERENCE = "ky-account-r|";

static_assert(ONE_LETTER.size() == 8 && DBID.size() == 9 && NAME.size() == 9);
static_assert(ANCHOR.size() == 9 && ACCOUNT_REFERENCE.size() == 13 && ACCOUNT_REFERENCE.back() == '|');
static_assert(DBID != NAME);

}
