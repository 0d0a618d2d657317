/*
 * Turns the JSON text of an NPC file into a map from code to entry and answers lookups on it. A
 * load parses and builds a fresh map with no lock held, then puts it in place under the exclusive
 * lock, so readers wait only for that last step. The public lookups take the shared lock and then
 * call the private find, which takes none; they return copies, so nothing points into the map once
 * the lock is gone.
 */
#include "i18n/npc_table.h"

#include "data_files/decimal_key.h"
#include "data_files/game_tables.h"
#include "data_files/json_text.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

namespace ky::i18n {

namespace {

// An integer JSON value that fits a signed 64-bit number, taken as its low 32 bits.
std::int32_t low_32_bits_or_zero(const nlohmann::json& value)
{
    // is_number_integer is true for unsigned values too, so this test has to come first.
    // 4294967297 gives 1, 4294967295 gives -1, and 9223372036854775808, one above the signed
    // maximum, gives 0.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return 0;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
    }
    if (value.is_number_integer())
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.get<std::int64_t>())));
    return 0;
}

std::optional<NpcInfo> read_entry(const nlohmann::json& value)
{
    if (value.is_string()) {
        NpcInfo info;
        info.name = value.get<std::string>();
        info.is_dummy = has_dummy_name(info.name);
        return info;
    }
    if (!value.is_object())
        return std::nullopt;

    NpcInfo info;
    if (auto it = value.find("name"); it != value.end() && it->is_string())
        info.name = it->get<std::string>();
    if (auto it = value.find("isBoss"); it != value.end() && it->is_boolean())
        info.is_boss = it->get<bool>();
    auto dummy = value.find("isDummy");
    // A dummy name wins over the flag: "isDummy": false cannot clear it.
    info.is_dummy = (dummy != value.end() && dummy->is_boolean() && dummy->get<bool>()) || has_dummy_name(info.name);
    if (auto it = value.find("dungeonId"); it != value.end())
        info.dungeon_id = low_32_bits_or_zero(*it);
    return info;
}

}

NpcTable::NpcTable()
    : m_summon_npcs(&game_tables::summon_npcs())
{
}

// The pointer refers to this object's own set. That stays valid because the mutex member makes a
// table neither copyable nor movable.
NpcTable::NpcTable(std::unordered_set<std::int32_t> summon_npcs)
    : m_summon_npcs(&m_own_summon_npcs)
    , m_own_summon_npcs(std::move(summon_npcs))
{
}

bool has_dummy_name(std::string_view name)
{
    return name.find("Training Scarecrow") != std::string_view::npos || name.find("Punching Bag") != std::string_view::npos;
}

Result<void> NpcTable::load(std::string_view text)
{
    auto document = KY_TRY(data_files::parse_json(text));
    if (!document.is_object())
        return Error("NPC table: not a JSON object");

    std::map<std::int32_t, NpcInfo> npcs;
    for (const auto& [key, value] : document.items()) {
        auto code = data_files::parse_i32_key(key);
        if (!code)
            continue;
        if (auto info = read_entry(value))
            npcs[*code] = std::move(*info);
    }

    std::unique_lock lock(m_mutex);
    m_npcs = std::move(npcs);
    return {};
}

// The caller must hold m_mutex and use the pointer only while holding it, since a load replaces
// the map it points into.
const NpcInfo* NpcTable::find(std::int32_t code) const
{
    auto it = m_npcs.find(code);
    return it == m_npcs.end() ? nullptr : &it->second;
}

std::string NpcTable::name_of(std::int32_t code) const
{
    std::shared_lock lock(m_mutex);
    const NpcInfo* info = find(code);
    return info ? info->name : std::string {};
}

std::optional<std::int32_t> NpcTable::dungeon_of(std::int32_t code) const
{
    std::shared_lock lock(m_mutex);
    const NpcInfo* info = find(code);
    // The cut to 32 bits can leave a negative number, which counts as no dungeon here although
    // info_of still returns it.
    if (!info || info->dungeon_id <= 0)
        return std::nullopt;
    return info->dungeon_id;
}

bool NpcTable::is_boss(std::int32_t code) const
{
    std::shared_lock lock(m_mutex);
    const NpcInfo* info = find(code);
    return info && info->is_boss;
}

bool NpcTable::is_dummy(std::int32_t code) const
{
    if (std::find(TRAINING_DUMMY_CODES.begin(), TRAINING_DUMMY_CODES.end(), code) != TRAINING_DUMMY_CODES.end())
        return true;
    std::shared_lock lock(m_mutex);
    const NpcInfo* info = find(code);
    return info && info->is_dummy;
}

bool NpcTable::is_mob(std::int32_t code) const
{
    const auto& summons = *m_summon_npcs;
    if (summons.empty())
        return false;
    std::shared_lock lock(m_mutex);
    return find(code) && !summons.contains(code);
}

std::optional<NpcInfo> NpcTable::info_of(std::int32_t code) const
{
    std::shared_lock lock(m_mutex);
    const NpcInfo* info = find(code);
    if (!info)
        return std::nullopt;
    return *info;
}

std::size_t NpcTable::size() const
{
    std::shared_lock lock(m_mutex);
    return m_npcs.size();
}

}
