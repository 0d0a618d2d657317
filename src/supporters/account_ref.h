#pragma once

// The pseudonymous reference of a character that shared fights carry instead
// of its name: the same name on the same server always gives the same
// reference, across runs and builds. It sits this low so that the fight views,
// which snapshot boss fights, can compute it beside the names they hold.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::share {

// 32 lower-case hex digits (the first 16 bytes of a SHA-256 over the reference
// tag, the trimmed name lower-cased, "|" and the server id in decimal); none
// for server 0, a name that trims to nothing or is all digits 0-9, a name
// holding "*" or starting with "#" or "$" (placeholders, not characters).
// Pure; any thread.
std::optional<std::string> account_ref(std::string_view name, std::uint16_t server_id);

// The references of a recent fight's actors, by actor id.
struct FightReferences {
    std::string fight_id;
    std::map<std::int32_t, std::string> references;

    bool operator==(FightReferences const&) const = default;
};

// The fights whose references were worked out last, oldest first, kept for
// the online sharing (which this build does not have). Process-wide; any thread.
class RecentReferences {
public:
    static constexpr std::size_t CAPACITY = 64;

    static RecentReferences& the();

    // Adds the fight, replacing an older entry of the same id; the oldest goes
    // when the queue is full.
    void remember(FightReferences fight);
    std::vector<FightReferences> recent() const;
    void clear();

private:
    mutable std::mutex m_mutex; // guards m_fights
    std::vector<FightReferences> m_fights;
};

}
