#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/store/events/abyss_records.h"

#include <cstddef>
#include <vector>

namespace ky::capture {

// The Abyss siege state of the server (05 E3 and 07 E3): the wars with their
// times, nested one level per war, and who holds each artifact. Pure decoding
// over one whole message (length prefix of 1 to 5 bytes); the row step runs on
// the capture dispatcher's thread.

struct AbyssSiege {
    std::vector<combat::AbyssWar> wars; // in message order
    std::vector<combat::AbyssArtifact> artifacts; // in message order

    bool operator==(AbyssSiege const&) const = default;
};

// 05 E3 holds one level of wars from the body's start; 07 E3 a zero u16, a level
// count of 1..8 and the levels. Each level is a war: an unread byte, the event
// (u32, 1..999,999), two unread bytes and the time it began (i64, 0 or a time
// from 2020 to 2100), then either nothing more (15 bytes) or the time it ends
// (23 bytes). The form whose rest parses is taken, the short one first when the
// war has no start. After the levels, the artifact list ends the message: a
// count of 1..32 and that many 17-byte entries of the event (u32) and, at +8,
// the owner byte.
Result<AbyssSiege> decode_abyss_siege(Message const& message);

// Each war and artifact replaces the one of its event in the store.
Result<void> decode_and_apply_abyss_siege(Message const& message, Context& context, combat::DataStorage& store);

}
