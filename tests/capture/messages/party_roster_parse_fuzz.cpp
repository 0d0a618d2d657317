// The roster scanner and the member reader over arbitrary bytes: every roster
// holds 1 to 12 members with names, their spans lie inside the bytes, and a
// member read anywhere ends inside them.

#include "capture/messages/party_join.h"
#include "capture/messages/party_roster.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void check_rosters(std::span<const std::uint8_t> bytes)
{
    for (ky::capture::PartyRoster const& roster : ky::capture::parse_party_roster(bytes)) {
        if (roster.members.empty() || roster.members.size() > 12 || roster.name_spans.size() != roster.members.size())
            __builtin_trap();
        for (std::size_t i = 0; i < roster.members.size(); ++i) {
            auto const span = roster.name_spans[i];
            if (roster.members[i].first.empty() || span.start >= span.end || span.end > bytes.size())
                __builtin_trap();
        }
    }
}

// The first bytes choose where a member body starts, its name length and slot;
// the key is read from the bytes too.
void check_member(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 11)
        return;
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key |= std::uint64_t { bytes[3 + i] } << (8 * i);
    auto const join = ky::capture::parse_party_join(bytes, bytes[0], bytes[1], bytes[2], key);
    if (!join)
        return;
    if (join->name.empty() || join->name_end > bytes.size() || join->end > bytes.size() || join->figure_at_server_field > 100'000'000)
        __builtin_trap();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<const std::uint8_t> const bytes(data, size);
    check_rosters(bytes);
    check_member(bytes);
    return 0;
}
