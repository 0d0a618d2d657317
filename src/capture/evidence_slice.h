#pragma once

#include "base/error.h"
#include "capture/evidence_slice_blinding.h"
#include "capture/evidence_slice_walk.h"
#include "capture/packet_ring.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

// An evidence slice: the game messages of one fight and of a context window
// before it, reduced to the kinds a slice keeps, every character name replaced
// by a pseudonym of the same byte length, each message stamped with its time
// relative to the fight's start. Built from recorded packets (the ring's
// snapshot or the packet logs read back), then checked that no name is left.
namespace ky::capture {

struct SliceMessage {
    std::int32_t offset_ms { 0 }; // the packet's time minus the fight's start, clamped
    std::vector<std::uint8_t> bytes; // one frame: a kept message, a carrier frame or a rebuilt bundle

    bool operator==(SliceMessage const&) const = default;
};

struct EvidenceSlice {
    std::vector<SliceMessage> messages; // selected context first, then the window in replay order
    std::map<std::string, std::uint64_t> names; // pseudonym → dbid (0 for names found in the traffic)
    SliceStats stats;
};

enum class SliceFailure {
    NoAllowlisted, // nothing was kept in the window
    NameSurvived, // a known name is still in the slice
};

// Why a build gave no slice. The two are told apart by callers and tests; the
// text is what the sharing code reports.
struct SliceError {
    SliceFailure kind { SliceFailure::NoAllowlisted };
    std::size_t name_bytes { 0 }; // the length of the first name found, for NameSurvived

    Error to_error() const;
    bool operator==(SliceError const&) const = default;
};

namespace evidence_slice {

// Window edges, in ms around the fight.
inline constexpr std::int64_t FULL_BEFORE_MS = 60'000; // the full allowlist from here on
inline constexpr std::int64_t CONTEXT_BEFORE_MS = 1'860'000; // into the slice from here on
inline constexpr std::int64_t AFTER_END_MS = 15'000; // nothing kept after this

// Replays `packets` (in replay order, each stream on its own) and cuts the
// slice of the fight [start_ms, end_ms]; `names` holds every character name
// known for the fight with its dbid (0 when unknown); `salt` is fresh for this
// slice. Fails when nothing is kept in the window or a name survives. Reads no
// global but the calling thread's bundle budget; any thread.
tl::expected<EvidenceSlice, SliceError> build(std::span<const RingPacket> packets, std::int64_t start_ms, std::int64_t end_ms,
    std::map<std::string, std::uint64_t> const& names, SliceSalt const& salt);

}

}
