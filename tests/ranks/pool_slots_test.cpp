/*
 * Checks which region's pools a server is given and how the slots are filled from a folder.
 * load_from_disk() tries the file of each kind and region, and a file that can't be used leaves
 * its slot as it was. The lookups by server then pick a slot from the server number and the local
 * time zone. The tests write real files to a temporary folder and tell the loaded pools apart by
 * their build times.
 */
#include "ranks/pool_slots.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace ky::ranks {
namespace {

TEST(PoolSlots, region_follows_the_server_and_the_time_zone)
{
    struct Case {
        std::uint16_t server;
        long offset;
        Region expected;
    };
    // Server 1123 is Global under the Korean offset, while 1023 is split by the offset: Korea's
    // exact value gives Korea, and anything else here gives Taiwan, even 32'401, one second more
    // than nine hours. Server 0 is Global under both offsets tried.
    Case const cases[] = {
        { 1123, KOREA_UTC_OFFSET_SECONDS, Region::Global },
        { 1023, KOREA_UTC_OFFSET_SECONDS, Region::Korea },
        { 2045, KOREA_UTC_OFFSET_SECONDS, Region::Korea },
        { 5, KOREA_UTC_OFFSET_SECONDS, Region::Korea },
        { 1023, 0, Region::Taiwan },
        { 2045, 28'800, Region::Taiwan },
        { 1023, 32'401, Region::Taiwan },
        { 0, KOREA_UTC_OFFSET_SECONDS, Region::Global },
        { 0, 0, Region::Global },
        { 100, KOREA_UTC_OFFSET_SECONDS, Region::Global },
        { 65535, KOREA_UTC_OFFSET_SECONDS, Region::Global },
    };
    for (auto const& c : cases)
        EXPECT_EQ(region_for_server(c.server, c.offset), c.expected) << c.server << " at " << c.offset;
}

// The pools files of every kind and region, each told apart by its build time:
// 1, 2, 3 for Overall in Global, Korea, Taiwan; 11, 12, 13 for ByCp.
void plant_every_file(std::filesystem::path const& folder)
{
    // The numbers depend on REGIONS listing Global, Korea and Taiwan in that order, so a new order
    // there would break the expected build times below.
    std::int64_t built = 1;
    for (Region region : REGIONS) {
        test::write_file(folder / pool_file_name(PoolKind::Overall, region),
            fmt::format(R"({{"v": 1, "built_ms": {}, "pools": {{"1:2": {{"11": [1, 2]}}}}}})", built));
        test::write_file(folder / pool_file_name(PoolKind::ByCp, region),
            fmt::format(R"({{"v": 2, "built_ms": {}, "pools": {{"1:2": {{"11": {{"t": [[1, 1]], "r": [1]}}}}}}}})", built + 10));
        ++built;
    }
}

TEST(PoolSlots, a_server_gets_the_pools_of_its_region_under_each_time_zone)
{
    test::TempDir folder;
    plant_every_file(folder.path());
    PoolSlots slots;
    // The files are loaded once, before any zone is set, so the cases also prove that the zone is
    // read at each lookup and not at load time.
    slots.load_from_disk(folder.path());
    struct Case {
        char const* zone;
        std::uint16_t server;
        std::int64_t overall_built;
    };
    Case const cases[] = {
        { "Asia/Seoul", 1023, 2 },
        { "Asia/Seoul", 2045, 2 },
        { "Asia/Seoul", 1123, 1 },
        { "Asia/Seoul", 0, 1 },
        { "UTC", 1023, 3 },
        { "UTC", 2045, 3 },
        { "UTC", 1123, 1 },
        { "Asia/Taipei", 1023, 3 },
    };
    for (auto const& c : cases) {
        test::ScopedTimeZone zone(c.zone);
        auto overall = slots.pools_v1_for_server(c.server);
        auto by_cp = slots.pools_v2_for_server(c.server);
        ASSERT_TRUE(overall && by_cp) << c.zone << " " << c.server;
        EXPECT_EQ(overall->built_ms(), c.overall_built) << c.zone << " " << c.server;
        // One result is below the default least count of 5, so there is no percentile, but the
        // parse still carries the build time that identifies the file.
        auto parse = by_cp->parse_percentile(1, 2, 11, 1, 1, 1, 1, 1);
        ASSERT_TRUE(parse);
        EXPECT_EQ(parse->built_ms, c.overall_built + 10) << c.zone << " " << c.server;
    }
}

TEST(PoolSlots, slots_are_empty_until_loaded_and_a_missing_file_is_silent)
{
    test::TempDir folder;
    PoolSlots slots;
    EXPECT_FALSE(slots.pools_v1_for_server(1123));
    EXPECT_FALSE(slots.pools_v2_for_server(1123));
    test::LogCapture logs;
    slots.load_from_disk(folder.path());
    // A directory that bears the name of a pools file counts as a missing file, not as an
    // unreadable one, so it must not be logged either.
    std::filesystem::create_directory(folder / "ranks-v2.json");
    slots.load_from_disk(folder.path());
    EXPECT_TRUE(logs.records().empty());
    EXPECT_FALSE(slots.pools_v1_for_server(1123));
    EXPECT_FALSE(slots.pools_v2_for_server(1123));
}

TEST(PoolSlots, an_unreadable_file_is_reported_and_keeps_what_was_loaded)
{
    test::TempDir folder;
    test::write_file(folder / "ranks-v1.json", R"({"v": 1, "built_ms": 5, "pools": {"1:2": {"11": [1, 2]}, "3:4": {"12": [1]}}})");
    // The two bad files fail for different reasons, one being cut off and the other having the
    // version of the other kind, yet both give the same message.
    test::write_file(folder / "ranks-v2-kr.json", "{\"v\": 2, \"pools\": {");
    test::write_file(folder / "ranks-v1-tw.json", R"({"v": 2, "pools": {}})");
    PoolSlots slots;
    {
        test::LogCapture logs;
        slots.load_from_disk(folder.path());
        // The order is part of the check: the Overall files of all regions come before the ByCp
        // ones. The three files that don't exist add no line.
        EXPECT_EQ(logs.lines(),
            (std::vector<std::string> {
                "INFO ranks - Parse pools (Global, Overall): 2 bosses from the copy on disk",
                "INFO ranks - Parse pools (Taiwan, Overall): the copy on disk isn't readable",
                "INFO ranks - Parse pools (Korea, ByCp): the copy on disk isn't readable",
            }));
    }
    EXPECT_FALSE(slots.overall(Region::Taiwan));
    EXPECT_FALSE(slots.by_cp(Region::Korea));
    // Kept to compare after the second load, when the file that filled this slot has been
    // overwritten with text that doesn't read.
    auto before = slots.overall(Region::Global);
    ASSERT_TRUE(before);

    test::write_file(folder / "ranks-v1.json", "not JSON");
    // A fresh capture, after the first one has ended with its block, so the count of 1 covers the
    // second load alone.
    test::LogCapture logs;
    slots.load_from_disk(folder.path());
    EXPECT_EQ(logs.count_containing("Parse pools (Global, Overall): the copy on disk isn't readable"), 1u);
    EXPECT_EQ(slots.overall(Region::Global), before);
}

}
}
