/*
 * Keeps loaded ranking pools in memory by kind and region, and picks those that rank a given
 * server. load_from_disk reads and parses a file before it calls the setter, so the locks are held
 * just for the swap of a pointer and not during file work. Readers copy the shared pointer under a
 * shared lock and then use the pools without one. The lookups by server work out the region anew
 * on each call, from the server id and, where it matters, the PC's time zone.
 */
#include "ranks/pool_slots.h"

#include "logging/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace ky::ranks {

namespace {

// The enum's values 0 to 2 are the array positions, so a new region needs larger arrays as well as
// an entry in REGIONS.
std::size_t slot_of(Region region) { return static_cast<std::size_t>(region); }

// The time zone is asked only for the servers whose region it decides.
Region region_now(std::uint16_t server)
{
    // Offset 0 is not Korea's, so the answer here is Global or Taiwan, and Taiwan means that the
    // real offset has to decide.
    Region const without_zone = region_for_server(server, 0);
    return without_zone == Region::Global ? Region::Global : region_for_server(server, local_utc_offset_seconds());
}

// The whole file, or none when it cannot be opened or read through.
std::optional<std::string> read_pool_file(std::filesystem::path const& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[1 << 16];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, read);
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the file is closed.
    bool const failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return std::nullopt;
    return text;
}

template<typename Pools>
void log_loaded(Region region, PoolKind kind, Result<std::shared_ptr<Pools const>> const& read)
{
    if (read)
        KY_INFO("Parse pools ({}, {}): {} bosses from the copy on disk", region_name(region), kind_name(kind), (*read)->boss_count());
    else
        KY_INFO("Parse pools ({}, {}): the copy on disk isn't readable", region_name(region), kind_name(kind));
}

}

std::string_view region_name(Region region)
{
    switch (region) {
    case Region::Global:
        return "Global";
    case Region::Korea:
        return "Korea";
    case Region::Taiwan:
        return "Taiwan";
    }
    return "Global";
}

std::string_view kind_name(PoolKind kind) { return kind == PoolKind::Overall ? "Overall" : "ByCp"; }

// The name alone ties a file to its region: the readers check the version inside, but nothing
// there is compared with the region.
std::string_view pool_file_name(PoolKind kind, Region region)
{
    bool const overall = kind == PoolKind::Overall;
    switch (region) {
    case Region::Global:
        return overall ? "ranks-v1.json" : "ranks-v2.json";
    case Region::Korea:
        return overall ? "ranks-v1-kr.json" : "ranks-v2-kr.json";
    case Region::Taiwan:
        return overall ? "ranks-v1-tw.json" : "ranks-v2-tw.json";
    }
    return overall ? "ranks-v1.json" : "ranks-v2.json";
}

// Server 1001 gives 10 after the division, whose last digit is 0, so the time zone decides; 2101
// gives 21 and is Global. Ids from 1 to 99 also have 0 as their hundreds digit.
Region region_for_server(std::uint16_t server, long utc_offset_seconds)
{
    if (server == 0 || (server / 100) % 10 != 0)
        return Region::Global;
    return utc_offset_seconds == KOREA_UTC_OFFSET_SECONDS ? Region::Korea : Region::Taiwan;
}

long local_utc_offset_seconds()
{
    // TZ is read again each time, so a changed zone is seen without a restart.
    tzset();
    std::time_t const now = std::time(nullptr);
    std::tm local {};
    // Without a local time the offset counts as 0, which region_for_server treats as outside
    // Korea.
    if (!localtime_r(&now, &local))
        return 0;
    return local.tm_gmtoff;
}

void PoolSlots::load_from_disk(std::filesystem::path const& folder)
{
    for (Region region : REGIONS) {
        auto text = read_pool_file(folder / pool_file_name(PoolKind::Overall, region));
        if (!text)
            continue;
        auto read = OverallPools::read(*text);
        log_loaded(region, PoolKind::Overall, read);
        if (read)
            set_overall(region, std::move(*read));
    }
    // The kinds are loaded independently, so a region can have pools of one kind and none of the
    // other.
    for (Region region : REGIONS) {
        auto text = read_pool_file(folder / pool_file_name(PoolKind::ByCp, region));
        if (!text)
            continue;
        auto read = CpPools::read(*text);
        log_loaded(region, PoolKind::ByCp, read);
        if (read)
            set_by_cp(region, std::move(*read));
    }
}

// The slot lets go of its former pools here; they are freed once the last reader drops its
// reference. A null pointer empties the slot.
void PoolSlots::set_overall(Region region, std::shared_ptr<OverallPools const> pools)
{
    std::unique_lock lock(m_overall_lock);
    m_overall[slot_of(region)] = std::move(pools);
}

void PoolSlots::set_by_cp(Region region, std::shared_ptr<CpPools const> pools)
{
    std::unique_lock lock(m_by_cp_lock);
    m_by_cp[slot_of(region)] = std::move(pools);
}

std::shared_ptr<OverallPools const> PoolSlots::overall(Region region) const
{
    std::shared_lock lock(m_overall_lock);
    // The copy is made before the lock is released, so the pools stay alive for the caller even if
    // the slot is replaced right after.
    return m_overall[slot_of(region)];
}

std::shared_ptr<CpPools const> PoolSlots::by_cp(Region region) const
{
    std::shared_lock lock(m_by_cp_lock);
    return m_by_cp[slot_of(region)];
}

// Null when nothing has been loaded for the region; there is no fallback to another region's
// pools.
std::shared_ptr<PoolsV1 const> PoolSlots::pools_v1_for_server(std::uint16_t server) const
{
    return overall(region_now(server));
}

std::shared_ptr<PoolsV2 const> PoolSlots::pools_v2_for_server(std::uint16_t server) const
{
    return by_cp(region_now(server));
}

}
