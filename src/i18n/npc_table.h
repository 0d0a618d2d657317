#pragma once

#include "base/result.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace ky::i18n {

struct NpcInfo {
    std::string name;
    std::int32_t dungeon_id { 0 }; // 0 when the NPC belongs to no dungeon
    bool is_boss { false };
    bool is_dummy { false };

    bool operator==(const NpcInfo&) const = default;
};

// NPC codes that are training dummies whatever the NPC file says.
inline constexpr std::array<std::int32_t, 14> TRAINING_DUMMY_CODES {
    2090773, 2300229, 2300919, 2310229, 2310919, 2320229, 2320919,
    2400032, 2400035, 2400392, 2500075, 2500076, 2701376, 2702605
};

// NPC code → NpcInfo in the user's language. Any thread: every call takes the table's
// own lock for its whole run (reads shared, loads exclusive).
class NpcTable {
public:
    // A table that tells monsters from summons by the built-in summon NPC list.
    NpcTable();
    // A table that uses the given summon NPC codes instead.
    explicit NpcTable(std::unordered_set<std::int32_t> summon_npcs);

    // Replaces the whole table with the entries of an npcs file text. A text that does
    // not parse leaves the table as it was and gives the error; unusable members are
    // skipped one by one.
    Result<void> load(std::string_view text);

    // The NPC's name, or the empty text for a code not in the table.
    std::string name_of(std::int32_t code) const;

    // The NPC's dungeon, present only when the table gives one above 0.
    std::optional<std::int32_t> dungeon_of(std::int32_t code) const;

    bool is_boss(std::int32_t code) const;

    // True for the fixed training dummy codes, else the entry's dummy flag.
    bool is_dummy(std::int32_t code) const;

    // A monster: in the table and not a player summon. Always false while the summon
    // list is empty, since nothing could then be told apart.
    bool is_mob(std::int32_t code) const;

    std::optional<NpcInfo> info_of(std::int32_t code) const;
    std::size_t size() const;

private:
    const NpcInfo* find(std::int32_t code) const;

    const std::unordered_set<std::int32_t>* m_summon_npcs; // read-only, never null
    std::unordered_set<std::int32_t> m_own_summon_npcs;

    mutable std::shared_mutex m_mutex; // guards m_npcs
    std::map<std::int32_t, NpcInfo> m_npcs; // guarded by m_mutex
};

// True when an NPC name marks a training dummy ("Training Scarecrow", "Punching Bag").
bool has_dummy_name(std::string_view name);

}
