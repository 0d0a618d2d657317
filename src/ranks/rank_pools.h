#pragma once

#include "ranks/rank_figures.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace ky::ranks {

// One pool of the first-version ranking pools: the results of one boss, dungeon
// and class. `index` is the pools' own handle of the entry; `results` is the
// number of ranked results behind it.
struct PoolEntryRef {
    std::int32_t index { 0 };
    std::uint32_t results { 0 };
};

// The first-version ranking pools chosen for a server. Immutable; shared
// read-only between threads.
class PoolsV1 {
public:
    virtual ~PoolsV1() = default;
    virtual std::int64_t built_ms() const = 0;
    virtual std::uint32_t point_count() const = 0;
    virtual std::int32_t min_ranked() const = 0;
    virtual std::optional<PoolEntryRef> find_pool(std::int32_t mob_code, std::int32_t dungeon_id, std::uint8_t class_code) const = 0;
    // The value's percentile among the entry's results, 0..100; none when the
    // entry holds too few results or is not one of these pools'.
    virtual std::optional<std::int32_t> percentile(PoolEntryRef entry, double value, std::int32_t min_results, std::uint32_t points) const = 0;
};

// The second-version ranking pools (curves over combat power). Immutable.
class PoolsV2 {
public:
    virtual ~PoolsV2() = default;
    virtual std::optional<ranks::Parse> parse_percentile(std::int32_t mob_code, std::int32_t dungeon_id, std::uint8_t class_code,
        std::int64_t combat_power, double dps, double damage, double total_damage, std::int32_t ranked_rows) const = 0;
};

// Where the meter finds the pools loaded for a server. Any thread.
class PoolSource {
public:
    virtual ~PoolSource() = default;
    virtual std::shared_ptr<PoolsV1 const> pools_v1_for_server(std::uint16_t server) const = 0;
    virtual std::shared_ptr<PoolsV2 const> pools_v2_for_server(std::uint16_t server) const = 0;
};

}
