#pragma once

#include "base/result.h"
#include "ranks/rank_pool.h"
#include "ranks/rank_pools.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace ky::ranks {

// What both kinds of pools file say about their pools as a whole.
struct PoolsHeader {
    std::int64_t built_ms { 0 };
    std::uint32_t points { 100 };
    std::int32_t min_ranked { 5 };
};

// A boss's pools are found by its mob code and dungeon, then by class.
using BossKey = std::pair<std::int32_t, std::int32_t>;

// The "Overall" pools of one file: raw DPS per boss and class. Entries that
// do not read are left out one by one; only a file that is not the pools at
// all fails. Immutable once read; shared read-only between threads.
class OverallPools final : public PoolsV1 {
public:
    static Result<std::shared_ptr<OverallPools const>> read(std::string_view text);

    std::size_t boss_count() const { return m_index.size(); }
    PoolsHeader const& header() const { return m_header; }

    std::int64_t built_ms() const override { return m_header.built_ms; }
    std::uint32_t point_count() const override { return m_header.points; }
    std::int32_t min_ranked() const override { return m_header.min_ranked; }
    std::optional<PoolEntryRef> find_pool(std::int32_t mob_code, std::int32_t dungeon_id, std::uint8_t class_code) const override;
    std::optional<std::int32_t> percentile(PoolEntryRef entry, double value, std::int32_t min_results, std::uint32_t points) const override;

private:
    PoolsHeader m_header;
    std::vector<RankPool> m_pools;
    std::map<BossKey, std::map<std::int32_t, std::int32_t>> m_index; // class → index into m_pools
};

// The "ByCp" pools of one file: per boss and class a curve of typical DPS
// over combat power and a pool of scaled log ratios of DPS to that curve.
// Immutable once read; shared read-only between threads.
class CpPools final : public PoolsV2 {
public:
    struct Entry {
        CpCurve curve;
        RankPool pool;
    };

    static Result<std::shared_ptr<CpPools const>> read(std::string_view text);

    std::size_t boss_count() const { return m_entries.size(); }
    PoolsHeader const& header() const { return m_header; }
    double scale() const { return m_scale; }
    double reach() const { return m_reach; }
    Entry const* find(std::int32_t mob_code, std::int32_t dungeon_id, std::int32_t class_code) const;

    std::optional<ranks::Parse> parse_percentile(std::int32_t mob_code, std::int32_t dungeon_id, std::uint8_t class_code,
        std::int64_t combat_power, double dps, double damage, double total_damage, std::int32_t ranked_rows) const override;

private:
    PoolsHeader m_header;
    double m_scale { 1000.0 };
    double m_reach { 1.25 };
    std::map<BossKey, std::map<std::int32_t, Entry>> m_entries;
};

}
