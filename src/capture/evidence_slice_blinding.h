#pragma once

#include "base/hash_map.h"
#include "capture/evidence_slice_automaton.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Character names in captured messages give way to pseudonyms of the same byte
// length, so frame lengths and field offsets stay valid and the message still
// decodes. Pseudonyms come from SHA-256 over a salt that lives only while one
// slice is built: a name keeps its pseudonym throughout a slice and gets
// unrelated ones in other slices.
namespace ky::capture {

using SliceSalt = std::array<std::uint8_t, 32>;

// A name with the character's database id (0 when unknown).
struct NamedCharacter {
    std::string name;
    std::uint64_t dbid { 0 };

    bool operator==(NamedCharacter const&) const = default;
};

// The state of one slice's blinding. Made once before the first message, then
// it only grows as messages are blinded in replay order. One build's thread only.
struct BlindContext {
    struct TextHash : SeededHash {
        using is_transparent = void;
    };
    using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

    // The input names of two bytes or more with their pseudonyms, in blinding
    // order; a name's position is its pattern index in `automaton`.
    std::vector<std::pair<std::string, std::string>> known;
    std::vector<std::string> known_names;
    // Absent when there are no known names or the automaton could not be made:
    // every search then goes name by name, with the same results.
    std::optional<NameAutomaton> automaton;
    std::size_t longest_known { 0 };
    HashMap<std::string, std::string> by_name; // every non-empty input name → its pseudonym
    TextSet pseudonyms; // of the input names and of the names the decoders found
    std::map<std::string, std::uint64_t> discovered; // pseudonym → 0 for names found in the traffic
    std::set<char> letters_used; // the letters of one-byte names and pseudonyms so far
    std::map<std::pair<char, std::uint64_t>, char> one_byte_cache; // first attempts of one-byte names
    SliceSalt salt {};

    // Every non-empty name of `names` (in blinding order) gets its pseudonym.
    static BlindContext prepare(std::span<const NamedCharacter> names, SliceSalt const& salt);
};

namespace evidence_slice {

// Longest first; names of one length by their bytes, ascending.
std::vector<NamedCharacter> blinding_order(std::map<std::string, std::uint64_t> const& names);

// A pseudonym as long as `name` (one byte: a letter not used before in this
// slice; longer: hexadecimal digits). `attempt` above 0 asks for another one.
std::string blind_name(BlindContext& context, std::string_view name, std::uint64_t dbid, std::uint32_t attempt);

// `length` characters of the hexadecimal SHA-256 of the salted text (or of the
// dbid when not 0), padded with "0" past 64 and never all digits.
std::string hex_pseudonym(SliceSalt const& salt, std::string_view text, std::uint64_t dbid, std::size_t length);

// Blinds the names in one frame in place: the name fields the decoders know,
// the fight's names wherever they stand (names of two or three bytes only
// behind their length byte) and short length-prefixed texts that look like
// names. Returns the number of replacements.
std::size_t blind_message(BlindContext& context, std::span<std::uint8_t> frame);

// Writes a pseudonym of `name` over frame[start, end); when it would form a
// known name with the bytes around it, tries another (16 attempts at most, the
// last kept unchecked). Returns the pseudonym written.
std::string blind_span(BlindContext& context, std::span<std::uint8_t> frame, std::size_t start, std::size_t end, std::string_view name);

// Blinds length-prefixed texts of 2 to 40 bytes that look like names (not
// pseudonyms of this slice, valid UTF-8 without control characters, mostly
// letters or digits). Returns the number of replacements.
std::size_t sweep_short_strings(BlindContext& context, std::span<std::uint8_t> frame);

}

}
