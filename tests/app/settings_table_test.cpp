#include "app/settings_table.h"

#include "support/app_world.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace ky::app {
namespace {

TEST(SettingsTable, every_row_is_one_key_that_does_something_and_reads_its_fallback)
{
    std::set<std::string_view> keys;
    for (auto const& row : setting_rows()) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_TRUE(keys.insert(row.key).second) << "a key has one row";
        EXPECT_TRUE(row.key.starts_with("dpsMeter."));
        bool const changes = !row.on_change[0].step.empty();
        EXPECT_TRUE(row.on_start != nullptr || changes);
        // A second step follows a first one.
        EXPECT_TRUE(changes || row.on_change[1].step.empty());
        if (row.read == SettingRead::Integer)
            EXPECT_TRUE(read_setting_integer(row.fallback).has_value()) << "fallback '" << row.fallback << "'";
        // A row that acts at start takes its value from a part that is built.
        if (row.on_start != nullptr)
            EXPECT_NE(row.on_change[0].apply, nullptr);
    }
}

TEST(SettingsTable, start_takes_the_values_that_read_and_keeps_the_defaults_otherwise)
{
    struct Case {
        char const* name;
        std::map<std::string, std::string> values;
        std::int64_t window_ms;
        std::int64_t time_limit_ms;
        std::int64_t auto_reset_ms;
    } const cases[] = {
        { "nothing stored", {}, 120'000, 5'000, 7'000 },
        { "all read",
            { { "dpsMeter.allTargetsWindowMs", " 60000 " }, { "dpsMeter.trainTimeLimitMs", "+90000" }, { "dpsMeter.trainAutoResetMs", "\t3000" } },
            60'000, 90'000, 3'000 },
        { "clamped and capped",
            { { "dpsMeter.allTargetsWindowMs", "5000" }, { "dpsMeter.trainTimeLimitMs", "86400001" }, { "dpsMeter.trainAutoResetMs", "-5" } },
            10'000, 86'400'000, 0 },
        { "nothing reads",
            { { "dpsMeter.allTargetsWindowMs", "abc" }, { "dpsMeter.trainTimeLimitMs", "+" }, { "dpsMeter.trainAutoResetMs", "" } },
            120'000, 5'000, 7'000 },
        { "not UTF-8", { { "dpsMeter.trainTimeLimitMs", "1\xff" } }, 120'000, 5'000, 7'000 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        test::StoreSetup(*app.world.store).train_limit(5'000);
        test::StoreSetup(*app.world.store).train_auto_reset(7'000);
        for (auto const& [key, value] : c.values)
            app.state->settings->set(key, value);

        apply_start_settings(*app.state->settings, *app.state->calculator, *app.world.store);

        EXPECT_EQ(app.state->calculator->all_targets_window_ms(), c.window_ms);
        auto training = app.world.store->read([](combat::StorageState const& state) { return state.training; });
        EXPECT_EQ(training.time_limit_ms, c.time_limit_ms);
        EXPECT_EQ(training.auto_reset_ms, c.auto_reset_ms);
    }
}

}
}
