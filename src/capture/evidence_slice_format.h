#pragma once

#include "capture/evidence_slice.h"

#include <cstdint>
#include <vector>

// The bytes of an evidence slice as it is shared: a header naming the message
// kinds slices keep, the table of pseudonyms, and the messages with their times.
// All integers little-endian, no padding, no checksum. The program never reads
// this back; the receiving side of a share does.
namespace ky::capture::evidence_slice {

inline constexpr char FORMAT_MAGIC[4] = { 'K', 'Y', 'E', 'S' };
inline constexpr std::uint16_t FORMAT_VERSION = 3;

// How a message record holds its frame.
enum class MessageForm : std::uint8_t {
    Frame = 0, // the frame's bytes as kept
    BundleContents = 1, // a rebuilt bundle's decoded bytes; compressing them again restores the frame
};

// Never fails. Names and messages past what the layout can count (a name over
// 255 bytes, more than 65,535 names) are left out rather than written wrongly;
// slices built from game traffic have none.
std::vector<std::uint8_t> serialize(EvidenceSlice const& slice);

}
