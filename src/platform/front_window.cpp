/*
 * Classifies the front window's owner, testing for this process before game_in_front; a process id
 * of 0 never counts as ours.
 */
#include "platform/front_window.h"

namespace ky::front_window {

Holder holder_of(std::optional<std::uint32_t> front_pid, std::uint32_t own_pid, bool game_in_front)
{
    if (!front_pid)
        return Holder::Nobody;
    if (*front_pid != 0 && *front_pid == own_pid)
        return Holder::Us;
    return game_in_front ? Holder::Game : Holder::Other;
}

bool ours_or_game(Holder holder) { return holder != Holder::Other; }

}
