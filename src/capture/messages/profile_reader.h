#pragma once

#include "combat/store/profiles/actor_profile.h"

#include <cstdint>
#include <span>

namespace ky::capture {

// The profile a player spawn's tail describes (the bytes after its name). The
// tail has no fixed layout, so each value is recognised by its pattern: the
// class code at the start; a server id and legion text within the first 200
// bytes; the level and gear score after the marker -3000; the combat power and
// Abyss grade after the last F4 CB 1F in the last 40 bytes. A value whose
// pattern is not there stays absent; the name is always absent. Pure.
combat::ActorProfile read_profile(std::span<const std::uint8_t> tail);

}
