/*
 * Writes a finished slice as one byte string: header, allowlisted opcodes, name table, then the
 * messages. A message that is a bundle is stored as its decoded bytes when rebundle restores the
 * same frame from them, otherwise as the frame itself.
 */
#include "capture/evidence_slice_format.h"

#include "capture/stream/framing.h"

#include <algorithm>
#include <limits>
#include <span>

namespace ky::capture::evidence_slice {

namespace {

// Writes the low `size` bytes, lowest first, and drops the rest: 0x0201 with size 2 gives 01 02.
void put_le(Bytes& out, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_bytes(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The decoded bytes of a rebuilt bundle, when compressing them again gives the
// kept frame back byte for byte; a bundle of another encoder stays a frame.
std::optional<Bytes> bundle_contents(std::span<const std::uint8_t> frame)
{
    auto const body = body_start(frame);
    // The size test comes before the reads of the two FF bytes that mark a bundle's body.
    if (!body || frame.size() < *body + 2 || frame[*body] != 0xFF || frame[*body + 1] != 0xFF)
        return std::nullopt;
    // Gives each message the full budget, whatever earlier ones used up.
    framing::reset_bundle_budget();
    auto decoded = framing::decompress_bundle(frame.subspan(*body));
    if (!decoded || !std::ranges::equal(rebundle(*decoded), frame))
        return std::nullopt;
    return decoded;
}

}

Bytes serialize(EvidenceSlice const& slice)
{
    constexpr std::size_t LONGEST_NAME = std::numeric_limits<std::uint8_t>::max();
    constexpr std::size_t MOST_NAMES = std::numeric_limits<std::uint16_t>::max();
    Bytes out;
    out.reserve(256 + slice.stats.bytes_kept);
    out.insert(out.end(), std::begin(FORMAT_MAGIC), std::end(FORMAT_MAGIC));
    put_le(out, FORMAT_VERSION, 2);
    put_le(out, SLICE_ALLOWLIST.size(), 2);
    for (SliceKind const& kind : SLICE_ALLOWLIST)
        put_bytes(out, kind.opcode);

    // The map is in byte order of the names already, a proper prefix first.
    std::vector<std::pair<std::string const*, std::uint64_t>> names;
    // Filtered into a list first, because the count is written ahead of the entries and has to
    // match them.
    for (auto const& [name, value] : slice.names) {
        if (name.size() <= LONGEST_NAME && names.size() < MOST_NAMES)
            names.emplace_back(&name, value);
    }
    put_le(out, names.size(), 2);
    for (auto const& [name, value] : names) {
        out.push_back(static_cast<std::uint8_t>(name->size()));
        out.insert(out.end(), name->begin(), name->end());
        put_le(out, value, 8);
    }

    put_le(out, slice.messages.size(), 4);
    for (SliceMessage const& message : slice.messages) {
        put_le(out, static_cast<std::uint32_t>(message.offset_ms), 4);
        // Any failure to decode or to restore ends in the Frame form, so no message is lost. Both
        // forms share one layout: form byte, four-byte size, bytes.
        if (auto const contents = bundle_contents(message.bytes)) {
            out.push_back(static_cast<std::uint8_t>(MessageForm::BundleContents));
            put_le(out, contents->size(), 4);
            put_bytes(out, *contents);
        } else {
            out.push_back(static_cast<std::uint8_t>(MessageForm::Frame));
            put_le(out, message.bytes.size(), 4);
            put_bytes(out, message.bytes);
        }
    }
    return out;
}

}
