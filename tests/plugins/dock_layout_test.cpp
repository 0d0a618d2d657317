/*
 * Checks the JSON that describes the dock's tabs, built from the docked ids, the loaded plugins
 * and a stored text of shown states.
 */
#include "plugins/places/dock_layout.h"

#include "json/json.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

LoadedPlugin plugin(std::string id, std::string name, std::string version)
{
    LoadedPlugin loaded;
    loaded.manifest.id = std::move(id);
    loaded.manifest.name = std::move(name);
    loaded.manifest.version = std::move(version);
    return loaded;
}

TEST(DockLayoutTest, tabs_follow_the_docked_order_and_skip_plugins_that_are_not_loaded)
{
    std::vector<LoadedPlugin> const loaded = { plugin("alpha", "Alpha", "1.0"), plugin("zeta", "<b>Zeta</b>", "2.1"), plugin("solo", "Solo", "1") };
    // The docked list sets the order, not the loaded one. "gone" has no loaded plugin and "solo"
    // is not docked, so neither gets a tab, and the name's markup passes through unescaped.
    auto layout = dock_layout({ "zeta", "gone", "alpha" }, loaded, R"({"alpha":"hidden","zeta":"shown"})");
    EXPECT_EQ(ky::json::to_text(layout),
        R"({"tabs":[{"id":"zeta","name":"<b>Zeta</b>","version":"2.1","shown":true},{"id":"alpha","name":"Alpha","version":"1.0","shown":false}]})");
    EXPECT_EQ(ky::json::to_text(dock_layout({}, loaded, std::nullopt)), R"({"tabs":[]})");
}

}
}
