// Plugin folders' decoders through the replay tool: the events they queue over a
// recorded fight, as the program prints them.

#include "replay.h"
#include "support/child_process.h"
#include "support/hit_messages.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace ky::replay {
namespace {

using F = test::SyntheticFight;

// "hits" reads every hit message, "mine" only those the local player deals,
// "on-me" only those it takes; "no-permission" lacks its decoder's permission.
void write_plugins(std::filesystem::path const& folder)
{
    // Fields are read in this order from the message. The skipped byte has no name and so does not
    // show up in an event's data, which holds just target, kind and attacker.
    std::string const hit_fields = R"([{"name":"target","type":"varint"},{"name":"kind","type":"varint"},{"type":"skip:1"},{"name":"attacker","type":"varint"}])";
    std::filesystem::create_directories(folder / "hits");
    // All three decoders take the same opcode and fields through {0} and differ only in "self".
    // The field list goes in as an argument, so its own braces need no doubling.
    test::write_file(folder / "hits" / "manifest.json",
        fmt::format(R"({{"id":"hits","name":"Hits","version":"1","apiVersion":2,
            "permissions":["decoder:hit","decoder:mine","decoder:on-me"],
            "decoders":[{{"name":"hit","opcode":"04 38","fields":{0}}},
                        {{"name":"mine","opcode":"04 38","fields":{0},"self":"attacker"}},
                        {{"name":"on-me","opcode":"04 38","fields":{0},"self":"target"}}]}})",
            hit_fields));
    test::write_file(folder / "hits" / "index.html", "<!doctype html>");
    std::filesystem::create_directories(folder / "no-permission");
    // Plain text without fmt, hence single braces. It has no "permissions" entry, so decoder x is
    // refused although the rest of the manifest is like that of "hits".
    test::write_file(folder / "no-permission" / "manifest.json",
        R"({"id":"no-permission","name":"N","version":"1","apiVersion":2,"decoders":[{"name":"x","opcode":"04 38","fields":[]}]})");
    test::write_file(folder / "no-permission" / "index.html", "<!doctype html>");
}

std::map<std::string, int> count_events(std::string const& printed)
{
    std::map<std::string, int> counts;
    std::istringstream lines(printed);
    // The program prints one JSON document per line. A line that is not JSON makes parse throw and
    // so fails the test.
    for (std::string line; std::getline(lines, line);) {
        auto const event = nlohmann::json::parse(line);
        // Keys join plugin and event, such as "hits decoded:hit"; a key seen for the first time
        // starts from 0.
        counts[event.at("plugin").get<std::string>() + " " + event.at("event").get<std::string>()] += 1;
    }
    return counts;
}

TEST(ReplayPlugins, decoders_print_one_event_per_hit_message_and_self_keeps_the_local_players)
{
    test::TempDir dir;
    auto const capture = dir / "fight.pcap";
    // One more hit after the lock but before the self record names the local player.
    test::HitRecord early;
    // The attacker is the gladiator, who turns out to be the local player, but at 3,000 ms nobody
    // is bound yet. "hit" therefore counts this message and "mine" does not, which is the
    // difference of one below.
    early.attacker = F::GLADIATOR;
    early.target = F::BOSS;
    ASSERT_TRUE(test::write_solo_boss_fight(capture, { { 3'000, test::on_the_wire(test::hit_message({ early })) } }));
    write_plugins(dir / "plugins");

    test::CommandResult printed = test::run_command({ KY_REPLAY_PROGRAM, "--plugins", (dir / "plugins").string(), capture.string() });
    // The folder that lacks its permission does not fail the run.
    ASSERT_EQ(printed.exit_code, 0) << printed.output;
    // The whole map is compared, so the absence of "on-me" and "no-permission" is checked as well:
    // nothing in this fight hits the local player, and a refused plugin prints nothing.
    EXPECT_EQ(count_events(printed.output), (std::map<std::string, int> { { "hits decoded:hit", F::SOLO_BOSS_HITS + 1 }, { "hits decoded:mine", F::SOLO_BOSS_HITS } }));

    // The early hit comes before the rest of the fight, so it must be the first line printed,
    // stamped with the capture's clock and not with the time of the run.
    auto const first = nlohmann::json::parse(printed.output.substr(0, printed.output.find('\n')));
    EXPECT_EQ(first, (nlohmann::json { { "at", F::START_MS + 3'000 }, { "data", { { "attacker", F::GLADIATOR }, { "kind", 4 }, { "target", F::BOSS } } }, { "event", "decoded:hit" }, { "hold", false }, { "plugin", "hits" } }));
}

TEST(ReplayPlugins, folders_that_do_not_load_are_reported_and_the_others_run)
{
    test::TempDir dir;
    auto const capture = dir / "fight.pcap";
    ASSERT_TRUE(test::write_solo_boss_fight(capture));
    write_plugins(dir / "plugins");
    std::filesystem::create_directories(dir / "plugins" / "no-manifest");
    // As empty as no-manifest, yet only two failures are expected: a folder whose name starts with
    // a dot is passed over without a report.
    std::filesystem::create_directories(dir / "plugins" / ".hidden");
    ReplayOptions options;
    options.plugins_folder = dir / "plugins";
    auto result = run_pcap(capture, options);
    ASSERT_TRUE(result) << result.error().message();
    // Asserted before the indexing below. The fixed indexes also check the order, no-manifest
    // before no-permission.
    ASSERT_EQ(result->plugin_failures.size(), 2u);
    EXPECT_NE(result->plugin_failures[0].find("no-manifest does not load: no manifest.json: "), std::string::npos) << result->plugin_failures[0];
    EXPECT_NE(result->plugin_failures[1].find(R"(no-permission does not load: decoder x needs the permission "decoder:x")"), std::string::npos)
        << result->plugin_failures[1];
    // Without the early hit every hit comes after the binding, so "hit" and "mine" each queue one
    // event per hit.
    EXPECT_EQ(result->plugin_events.size(), 2u * F::SOLO_BOSS_HITS);
}

}
}
