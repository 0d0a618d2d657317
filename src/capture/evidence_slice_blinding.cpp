/*
 * Replaces character names in captured frames with pseudonyms of the same byte length, writing
 * over the frame in place. One BlindContext, filled by prepare before the first frame, carries the
 * salt, the known names with their automaton and the pseudonyms recorded so far. blind_message
 * takes a frame through the decoded name fields, then a search for the known names, then a sweep
 * over short length-prefixed texts. That order matters: the sweep leaves alone what it recognises
 * as a pseudonym, so the earlier steps must have written theirs first.
 */
#include "capture/evidence_slice_blinding.h"

#include "base/hash_tags.h"
#include "base/hex.h"
#include "base/text.h"
#include "capture/evidence_slice_opcode.h"
#include "capture/messages/name_spans.h"
#include "i18n/characters.h"

#include <sodium.h>

#include <algorithm>
#include <initializer_list>

namespace ky::capture {

namespace {

constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Damage, damage over time and HP updates carry no names but many bytes that
// would pass for them.
constexpr Opcode DAMAGE { 0x04, 0x38 };
constexpr Opcode DAMAGE_OVER_TIME { 0x05, 0x38 };
constexpr Opcode HP_UPDATE { 0x1B, 0x92 };
constexpr std::size_t SHORTEST_SWEPT = 2;
constexpr std::size_t LONGEST_SWEPT = 40;
// Exclusive bound: an id of 9,999,999 still passes, 10,000,000 does not.
constexpr std::uint32_t EMBEDDED_ENTITY_LIMIT = 10'000'000;
// The highest attempt number, counted from 0, so blind_span writes at most 16 pseudonyms.
constexpr std::uint32_t MAX_BLIND_ATTEMPT = 15;

using Digest = std::array<std::uint8_t, crypto_hash_sha256_BYTES>;

// A view into the frame, not a copy: a later write_over changes what it shows.
std::string_view text_of(std::span<const std::uint8_t> bytes) { return { reinterpret_cast<char const*>(bytes.data()), bytes.size() }; }

// A fixed byte order keeps digests equal on every machine: 0x0102 gives 02 01 and six zero bytes.
std::array<std::uint8_t, 8> u64_le(std::uint64_t value)
{
    std::array<std::uint8_t, 8> out {};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

std::array<std::uint8_t, 4> u32_le(std::uint32_t value)
{
    std::array<std::uint8_t, 4> out {};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

// The salt, a tag and a 00 byte open every input, so no two uses share a digest.
Digest salted_digest(SliceSalt const& salt, std::string_view tag, std::initializer_list<std::span<const std::uint8_t>> parts)
{
    constexpr std::uint8_t SEPARATOR = 0;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, salt.data(), salt.size());
    crypto_hash_sha256_update(&state, bytes_of_text(tag).data(), tag.size());
    crypto_hash_sha256_update(&state, &SEPARATOR, 1);
    // Parts are hashed back to back without their lengths. The two ONE_LETTER inputs still cannot
    // coincide: 8 + 4 bytes with a dbid, 1 + 4 without.
    for (auto part : parts)
        crypto_hash_sha256_update(&state, part.data(), part.size());
    Digest digest {};
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

// A frame without a readable opcode matches no kind, so it falls under none of the exceptions made
// by opcode.
bool is_one_of(std::optional<Opcode> const& opcode, std::initializer_list<Opcode> kinds)
{
    return opcode && std::find(kinds.begin(), kinds.end(), *opcode) != kinds.end();
}

// Takes the first digest byte that maps to a usable letter: byte 54 gives 54 % 52 = 2, the letter
// "c". Each call that gets past the cache marks its letter as used, so retries use up letters too.
std::string one_letter_pseudonym(BlindContext& context, char name, std::uint64_t dbid, std::uint32_t attempt)
{
    if (attempt == 0) {
        // The cache must be asked first: the letter chosen for this name is already in
        // letters_used, so choosing anew would give the name a different one.
        if (auto cached = context.one_byte_cache.find({ name, dbid }); cached != context.one_byte_cache.end())
            return std::string(1, cached->second);
    }
    auto const attempt_bytes = u32_le(attempt);
    auto const dbid_bytes = u64_le(dbid);
    auto const name_byte = static_cast<std::uint8_t>(name);
    Digest const digest = dbid != 0 ? salted_digest(context.salt, hash_tags::ONE_LETTER, { dbid_bytes, attempt_bytes })
                                    : salted_digest(context.salt, hash_tags::ONE_LETTER, { std::span(&name_byte, 1), attempt_bytes });
    // The name itself is tested separately because a one-byte name that the decoders find need not
    // be in letters_used; prepare enters just the input names.
    auto usable = [&](char c) { return c != name && !context.letters_used.contains(c); };
    char chosen = 0;
    for (std::uint8_t const byte : digest) {
        char const c = ALPHABET[byte % ALPHABET.size()];
        if (usable(c)) {
            chosen = c;
            break;
        }
    }
    // All 32 digest bytes may land on taken letters while others are still free; the scan in
    // alphabet order finds those before a repeat is accepted.
    if (chosen == 0) {
        auto const free = std::find_if(ALPHABET.begin(), ALPHABET.end(), usable);
        // All 52 letters are taken: a letter may repeat, the length still holds.
        chosen = free != ALPHABET.end() ? *free : 'q';
    }
    context.letters_used.insert(chosen);
    if (attempt == 0)
        context.one_byte_cache[{ name, dbid }] = chosen;
    return std::string(1, chosen);
}

// The pattern indices of the known names in `frame`, ascending.
std::vector<std::size_t> known_names_in(BlindContext const& context, std::span<const std::uint8_t> frame)
{
    // Either way the indices also fit context.known, because prepare appends to known and
    // known_names together.
    if (context.automaton)
        return context.automaton->patterns_in(frame);
    return plain_patterns_in(context.known_names, frame);
}

// Whether a known name now stands in frame over at least one byte of [start, end).
bool known_name_across(BlindContext const& context, std::span<const std::uint8_t> frame, std::size_t start, std::size_t end)
{
    if (context.automaton) {
        // The window reaches longest_known - 1 bytes beyond the range on both sides. With start
        // 10, end 13 and a longest name of 5 it is [6, 17): a name at 6 still covers byte 10, one
        // at 12 still begins inside. Shorter names may lie in the window without touching the
        // range, so occurs_across gets the range too, shifted by the window's start.
        std::size_t const reach = context.longest_known;
        std::size_t const from = start + 1 > reach ? start + 1 - reach : 0;
        std::size_t const to = std::min(frame.size(), end - 1 + reach);
        return context.automaton->occurs_across(frame.subspan(from, to - from), start - from, end - from);
    }
    // Inside these windows every occurrence of a name overlaps the range.
    for (std::string const& name : context.known_names) {
        std::size_t const from = start + 1 > name.size() ? start + 1 - name.size() : 0;
        std::size_t const to = std::min(frame.size(), end - 1 + name.size());
        if (text_of(frame.subspan(from, to - from)).find(name) != std::string_view::npos)
            return true;
    }
    return false;
}

// Does not resize or check: the replacement must fit between start and the frame's end, which
// pseudonyms as long as their name do.
void write_over(std::span<std::uint8_t> frame, std::size_t start, std::string_view replacement)
{
    std::copy(replacement.begin(), replacement.end(), frame.begin() + static_cast<std::ptrdiff_t>(start));
}

std::size_t blind_decoded_names(BlindContext& context, std::span<std::uint8_t> frame)
{
    std::size_t count = 0;
    std::size_t last_end = 0;
    for (NameSpan const& range : name_spans(frame)) {
        // A range that begins before the end of the last replaced one would read pseudonym bytes
        // as a name. Skipped ranges do not move last_end.
        if (range.end > frame.size() || range.start >= range.end || range.start < last_end)
            continue;
        // A copy, because the bytes in the frame change as soon as a pseudonym is written.
        std::string const name(text_of(frame.subspan(range.start, range.end - range.start)));
        if (context.pseudonyms.contains(name))
            continue;
        // An input name gets the pseudonym from prepare, so it reads the same in every frame; any
        // other name is hashed without a dbid and checked against its neighbours in the frame.
        if (auto const input = context.by_name.find(name); input != context.by_name.end()) {
            write_over(frame, range.start, input->second);
        } else {
            if (!is_valid_utf8(name))
                continue;
            std::string pseudonym = evidence_slice::blind_span(context, frame, range.start, range.end, name);
            // Copied here before the next line moves it. Recording it in pseudonyms is what keeps
            // the sweep from replacing it a second time.
            context.discovered.emplace(pseudonym, 0);
            context.pseudonyms.insert(std::move(pseudonym));
        }
        ++count;
        last_end = range.end;
    }
    return count;
}

// Names of two or three bytes are too likely to stand by chance in other
// fields: they count only right behind their length byte.
std::size_t blind_known_names(BlindContext& context, std::span<std::uint8_t> frame)
{
    std::size_t count = 0;
    // Ascending indices mean longest names first, given the blinding order. With "Anna" and "Ann"
    // both known, "Anna" is replaced whole; the other way round its last "a" would stay in the
    // frame.
    std::vector<std::size_t> candidates = known_names_in(context, frame);
    std::size_t next = 0;
    while (next < candidates.size()) {
        std::size_t const index = candidates[next];
        auto const& [name, pseudonym] = context.known[index];
        std::size_t made = 0;
        std::size_t at = 0;
        while (true) {
            std::size_t const found = text_of(frame).find(name, at);
            if (found == std::string_view::npos)
                break;
            // "Bo" counts in 02 42 6F but not in 07 42 6F, while a name of four bytes or more
            // counts anywhere.
            if (name.size() > 3 || (found > 0 && frame[found - 1] == name.size())) {
                write_over(frame, found, pseudonym);
                ++made;
                at = found + name.size();
            } else {
                // Moves on by one byte, since an occurrence that counts may overlap the one just
                // refused.
                at = found + 1;
            }
        }
        count += made;
        // The frame is unchanged, so the remaining candidates still hold and no new search is
        // needed.
        if (made == 0) {
            ++next;
            continue;
        }
        // A pseudonym written may have made or broken other names.
        std::vector<std::size_t> again = known_names_in(context, frame);
        // Keeping just the indices above the current one makes the index rise with every round, so
        // the loop ends even when pseudonyms form known names.
        candidates.assign(std::upper_bound(again.begin(), again.end(), index), again.end());
        next = 0;
    }
    return count;
}

bool is_letter_or_digit(char32_t code)
{
    if (code < 0x80)
        return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
    return i18n::is_letter_or_number(code);
}

// Valid UTF-8 without control characters, at least half letters or digits,
// and all of them when it is shorter than four characters.
bool looks_like_name(std::string_view text)
{
    std::size_t characters = 0;
    std::size_t letters = 0;
    for (std::size_t at = 0; at < text.size();) {
        auto const character = decode_utf8_at(text, at);
        if (!character || is_control_character(character->code))
            return false;
        ++characters;
        letters += is_letter_or_digit(character->code) ? 1 : 0;
        at += character->length;
    }
    // Counts characters, not bytes. "ab-1" passes with three letters or digits out of four; "a-b"
    // has two out of three but fails below, being shorter than four characters.
    if (letters * 2 < characters)
        return false;
    return characters >= 4 || letters == characters;
}

// The length byte 02 of a text "X 36" right after a byte with its high bit set,
// followed by an entity id: the start of an embedded spawn or identity record.
bool starts_embedded_record(std::span<const std::uint8_t> frame, std::size_t at)
{
    constexpr std::uint8_t RECORD_KINDS[] = { 0x23, 0x33, 0x40, 0x41, 0x42, 0x44, 0x45 };
    // The test for length 2 comes before the read at + 2: the sweep has checked that the text
    // fits, so with length 2 that byte lies inside the frame.
    if (at == 0 || frame[at] != 2 || (frame[at - 1] & 0x80) == 0 || frame[at + 2] != 0x36)
        return false;
    if (std::find(std::begin(RECORD_KINDS), std::end(RECORD_KINDS), frame[at + 1]) == std::end(RECORD_KINDS))
        return false;
    auto const entity = varint::record_field_at(frame, at + 3);
    return entity && entity->value < EMBEDDED_ENTITY_LIMIT;
}

}

// Expects the names longest first, as blinding_order gives them; the positions in known become
// both the pattern indices and the order of replacement.
BlindContext BlindContext::prepare(std::span<const NamedCharacter> names, SliceSalt const& salt)
{
    BlindContext context;
    context.salt = salt;
    // Reserves the letters of all one-byte names before any pseudonym is chosen, so that one
    // character's pseudonym is not another's real name while free letters remain.
    for (NamedCharacter const& named : names) {
        if (named.name.size() == 1)
            context.letters_used.insert(named.name[0]);
    }
    for (NamedCharacter const& named : names) {
        // An empty name has nothing to replace, and an empty pattern would leave the context
        // without an automaton.
        if (named.name.empty())
            continue;
        std::string pseudonym = evidence_slice::blind_name(context, named.name, named.dbid, 0);
        context.pseudonyms.insert(pseudonym);
        context.by_name.emplace(named.name, pseudonym);
        // One-byte names stay out of the search, where they would match almost any data; by_name
        // still serves them in decoded name fields.
        if (named.name.size() != 1) {
            context.known.emplace_back(named.name, std::move(pseudonym));
            context.known_names.push_back(named.name);
            context.longest_known = std::max(context.longest_known, named.name.size());
        }
    }
    if (!context.known_names.empty())
        context.automaton = NameAutomaton::create(context.known_names);
    return context;
}

namespace evidence_slice {

std::vector<NamedCharacter> blinding_order(std::map<std::string, std::uint64_t> const& names)
{
    std::vector<NamedCharacter> ordered;
    ordered.reserve(names.size());
    for (auto const& [name, dbid] : names)
        ordered.push_back({ name, dbid });
    // The map is in byte order already; a stable sort by length keeps it within a length.
    std::stable_sort(ordered.begin(), ordered.end(), [](NamedCharacter const& a, NamedCharacter const& b) { return a.name.size() > b.name.size(); });
    return ordered;
}

std::string hex_pseudonym(SliceSalt const& salt, std::string_view text, std::uint64_t dbid, std::size_t length)
{
    // With a dbid the text plays no part, so two names under one dbid share a digest and differ
    // only in where it is cut.
    Digest const digest = dbid != 0 ? salted_digest(salt, hash_tags::DBID, { u64_le(dbid) }) : salted_digest(salt, hash_tags::NAME, { bytes_of_text(text) });
    std::string pseudonym = hex_lower(digest);
    // Both cuts and pads: a 12-byte name keeps 12 of the 64 digits. If all that remain are
    // decimal, adding 55 to the first turns "0" to "9" into "g" to "p", so "4821" becomes "k821".
    pseudonym.resize(length, '0');
    // A pseudonym of digits alone could pass for a number where a name stood.
    if (!pseudonym.empty() && std::all_of(pseudonym.begin(), pseudonym.end(), [](char c) { return c >= '0' && c <= '9'; }))
        pseudonym[0] = static_cast<char>(pseudonym[0] + 55);
    return pseudonym;
}

std::string blind_name(BlindContext& context, std::string_view name, std::uint64_t dbid, std::uint32_t attempt)
{
    if (name.size() == 1)
        return one_letter_pseudonym(context, name[0], dbid, attempt);
    if (attempt == 0)
        return hex_pseudonym(context.salt, name, dbid, name.size());
    // Later attempts hash the name, a 00 byte and the attempt number. The 00 keeps "Bo1" with
    // attempt 2 apart from "Bo" with attempt 12. The dbid is passed as 0 because with another
    // value the text would be ignored and each attempt would give the same result.
    std::string text(name);
    text.push_back('\0');
    text += std::to_string(attempt);
    return hex_pseudonym(context.salt, text, 0, name.size());
}

std::string blind_span(BlindContext& context, std::span<std::uint8_t> frame, std::size_t start, std::size_t end, std::string_view name)
{
    // Copied because the caller's view may point into the very bytes that the first attempt
    // overwrites.
    std::string const original(name);
    for (std::uint32_t attempt = 0;; ++attempt) {
        std::string pseudonym = blind_name(context, original, 0, attempt);
        // Written before the check, which has to see the pseudonym together with the bytes around
        // it.
        write_over(frame, start, pseudonym);
        if (attempt == MAX_BLIND_ATTEMPT || context.known.empty() || !known_name_across(context, frame, start, end))
            return pseudonym;
    }
}

std::size_t sweep_short_strings(BlindContext& context, std::span<std::uint8_t> frame)
{
    auto const opcode = opcode_of(frame);
    if (is_one_of(opcode, { DAMAGE, DAMAGE_OVER_TIME, HP_UPDATE }))
        return 0;
    auto const body = body_start(frame);
    // body can be dereferenced here: a matching opcode implies that the body start was found.
    if (is_one_of(opcode, { evidence_slice::DUNGEON_STATE }) && frame.size() - *body == evidence_slice::DUNGEON_TIMES_BODY)
        return 0;
    // Starts behind the opcode, or at 0 when the frame's length cannot be read. A body under two
    // bytes puts start past the end and neither loop runs.
    std::size_t const start = body ? *body + 2 : 0;

    // The bytes of this slice's pseudonyms, with their length bytes.
    std::vector<bool> marked(frame.size(), false);
    // Tries every offset, without jumping over matches, so a pseudonym is marked wherever its
    // length byte stands.
    for (std::size_t at = start; at < frame.size(); ++at) {
        std::size_t const length = frame[at];
        if (length < SHORTEST_SWEPT || length > LONGEST_SWEPT || at + 1 + length > frame.size())
            continue;
        if (context.pseudonyms.contains(text_of(frame.subspan(at + 1, length))))
            std::fill(marked.begin() + static_cast<std::ptrdiff_t>(at), marked.begin() + static_cast<std::ptrdiff_t>(at + 1 + length), true);
    }

    std::size_t count = 0;
    for (std::size_t at = start; at < frame.size();) {
        std::size_t const length = frame[at];
        if (length < SHORTEST_SWEPT || length > LONGEST_SWEPT || at + 1 + length > frame.size()) {
            ++at;
            continue;
        }
        auto const first = marked.begin() + static_cast<std::ptrdiff_t>(at + 1);
        std::string const text(text_of(frame.subspan(at + 1, length)));
        // True when the text is to be replaced. A single marked byte rules it out, so a chance
        // length byte cannot make the sweep overwrite part of a pseudonym.
        bool const blinded = std::find(first, first + static_cast<std::ptrdiff_t>(length), true) == first + static_cast<std::ptrdiff_t>(length)
            && looks_like_name(text) && !starts_embedded_record(frame, at);
        if (!blinded) {
            // Advances one byte, not a whole text, because the real length byte may lie inside the
            // stretch just refused.
            ++at;
            continue;
        }
        context.discovered.emplace(blind_span(context, frame, at + 1, at + 1 + length, text), 0);
        ++count;
        at += 1 + length;
    }
    return count;
}

std::size_t blind_message(BlindContext& context, std::span<std::uint8_t> frame)
{
    std::size_t count = 0;
    // Frames of these three kinds skip the decoders here and the sweep below, but are still
    // searched for the known names.
    if (!is_one_of(opcode_of(frame), { DAMAGE, DAMAGE_OVER_TIME, HP_UPDATE }))
        count += blind_decoded_names(context, frame);
    count += blind_known_names(context, frame);
    count += sweep_short_strings(context, frame);
    return count;
}

}

}
