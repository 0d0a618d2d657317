#pragma once

#include "base/rw_lock.h"
#include "ranks/pool_files.h"
#include "ranks/rank_pools.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace ky::ranks {

// The pools are kept per ranking region.
enum class Region : std::uint8_t {
    Global,
    Korea,
    Taiwan,
};

enum class PoolKind : std::uint8_t {
    Overall, // raw DPS
    ByCp, // DPS against what is typical for the combat power
};

inline constexpr std::array<Region, 3> REGIONS { Region::Global, Region::Korea, Region::Taiwan };

// The local time zone's offset that marks a PC in Korea: +09:00.
inline constexpr long KOREA_UTC_OFFSET_SECONDS = 32'400;

std::string_view region_name(Region region);
std::string_view kind_name(PoolKind kind);
// The file of the application-data folder that holds these pools.
std::string_view pool_file_name(PoolKind kind, Region region);

// The region whose pools rank a server's players: servers whose id has 0 as
// its hundreds digit (0 itself excepted) are Korea's on a PC at +09:00 and
// Taiwan's elsewhere; every other server is Global.
Region region_for_server(std::uint16_t server, long utc_offset_seconds);

// The local time zone's offset from UTC now, in seconds, as TZ says.
long local_utc_offset_seconds();

// The six slots of loaded pools, one per kind and region. Empty until a load
// fills them; a load replaces a slot only with pools that read, so a file that
// went bad keeps what was loaded before. Readers take their own reference, so a
// load never disturbs a ranking in progress. Any thread; the two locks are
// never held together.
class PoolSlots final : public PoolSource {
public:
    // Reads the six files of `folder`. A missing file is silent; one that is not
    // pools logs INFO and keeps its slot. Blocking: file reads.
    void load_from_disk(std::filesystem::path const& folder);

    void set_overall(Region region, std::shared_ptr<OverallPools const> pools);
    void set_by_cp(Region region, std::shared_ptr<CpPools const> pools);
    std::shared_ptr<OverallPools const> overall(Region region) const;
    std::shared_ptr<CpPools const> by_cp(Region region) const;

    std::shared_ptr<PoolsV1 const> pools_v1_for_server(std::uint16_t server) const override;
    std::shared_ptr<PoolsV2 const> pools_v2_for_server(std::uint16_t server) const override;

private:
    mutable RwLock m_overall_lock; // guards m_overall
    std::array<std::shared_ptr<OverallPools const>, 3> m_overall; // guarded by m_overall_lock
    mutable RwLock m_by_cp_lock; // guards m_by_cp
    std::array<std::shared_ptr<CpPools const>, 3> m_by_cp; // guarded by m_by_cp_lock
};

}
