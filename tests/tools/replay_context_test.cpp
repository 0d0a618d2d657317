// The details context of the synthetic fight as the replay program prints it,
// against figures worked out by hand from the fight's definition
// (tests/support/synthetic_fight.cpp).

#include "replay.h"
#include "support/child_process.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace ky::replay {
namespace {

using F = test::SyntheticFight;

test::CommandResult run_program(std::vector<std::string> const& arguments, std::filesystem::path const& path)
{
    std::vector<std::string> argv { KY_REPLAY_PROGRAM };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(path.string());
    return test::run_command(argv);
}

struct TargetFigures {
    std::string name;
    std::int64_t max_hp;
    std::int64_t battle_time;
    std::int64_t last_damage_time;
    std::int64_t total_damage;
    std::map<std::string, std::int64_t> actor_damage; // keyed by the id's decimal text, as written
    bool operator==(TargetFigures const&) const = default;
};

struct ActorFigures {
    std::string nickname;
    std::string job;
    std::int32_t job_id;
    std::int64_t party_heal;
    std::int64_t regen;
    std::int64_t damage_received;
    std::int32_t hits_received;
    nlohmann::json received;
    bool is_supporter;
    bool operator==(ActorFigures const&) const = default;
};

std::string key(std::uint32_t id) { return std::to_string(id); }

// The program loads no damage-over-time ids, so the gladiator's tick of 50 at
// 4.5 s is not booked, and it loads no game data, so no target has a name. The
// targets' times are the capture times of the packets that carried their hits
// (the file is not written in time order: the bundle on the adds comes at
// 5.0 s after packets of 5.9 s).
std::map<std::int64_t, TargetFigures> expected_targets()
{
    return {
        // Hits at 4.0 s (gladiator 1000, assassin 700), 4.21 s (elementalist
        // 300, its message completed by the second half), 5.2 s (summon 60),
        // 5.6 s (assassin 800), 6.0 s (gladiator 1200), 6.7 s (elementalist
        // 210); the lost segment's 9999 never arrived. The summon's 60 goes to
        // the assassin, its owner: 700 + 800 + 60. The HP updates give 50000.
        { F::BOSS,
            { "", F::BOSS_MAX_HP, 6'700 - 4'000, F::START_MS + 6'700, 1'000 + 700 + 300 + 60 + 800 + 1'200 + 210,
                { { key(F::GLADIATOR), 1'000 + 1'200 }, { key(F::ASSASSIN), 700 + 800 + 60 }, { key(F::ELEMENTALIST), 300 + 210 } } } },
        // The LZ4 bundle at 5.0 s (gladiator 400, assassin 250) and the
        // templar's 180 at 5.1 s; no HP was ever given.
        { F::ADD_A,
            { "", 0, 5'100 - 5'000, F::START_MS + 5'100, 400 + 250 + 180,
                { { key(F::GLADIATOR), 400 }, { key(F::ASSASSIN), 250 }, { key(F::TEMPLAR), 180 } } } },
        // The bundle's elementalist 90 at 5.0 s, the tunnelled gladiator 500
        // and assassin 150 at 6.5 s.
        { F::ADD_B,
            { "", 0, 6'500 - 5'000, F::START_MS + 6'500, 90 + 500 + 150,
                { { key(F::GLADIATOR), 500 }, { key(F::ASSASSIN), 150 }, { key(F::ELEMENTALIST), 90 } } } },
    };
}

// Every player that hit a target, once, however many targets it hit; the
// summon never (its root is the assassin); the ranger and the sorcerer never,
// as their hits on the gladiator were between players and hit no target. The
// class is the Korean name of the first skill's class; the vote weighs every
// skill entry (damage + 1) under the player's own id on every target, and each
// player used the skills of one class only: gladiator 11020000 (2201 + 401 +
// 501), assassin 13010000 (1501 + 251 + 151; the summon's entry is its own id's
// and does not vote for the assassin), elementalist 16010000, templar
// 12010000. The received figures are summed over every target: no NPC ever
// hit a player, no hit carried a regeneration trailer, and the events between
// players came before the ranger or the sorcerer had a target entry to book a
// party heal on, so every sum is 0 and "received" holds five zeros. Nobody is
// a supporter: the replay has no supporter roster.
std::map<std::int64_t, ActorFigures> expected_actors()
{
    nlohmann::json const none = { { "shieldBlock", 0 }, { "perfectBlock", 0 }, { "parry", 0 }, { "perfectParry", 0 }, { "ironWall", 0 } };
    return {
        { F::GLADIATOR, { F::GLADIATOR_NAME, "검성", 11, 0, 0, 0, 0, none, false } },
        { F::ASSASSIN, { F::ASSASSIN_NAME, "살성", 13, 0, 0, 0, 0, none, false } },
        { F::ELEMENTALIST, { F::ELEMENTALIST_NAME, "정령성", 16, 0, 0, 0, 0, none, false } },
        { F::TEMPLAR, { F::TEMPLAR_NAME, "수호성", 12, 0, 0, 0, 0, none, false } },
    };
}

TEST(ReplayContext, the_synthetic_fight_gives_the_figures_worked_out_by_hand)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    test::CommandResult printed = run_program({ "--context" }, path);
    ASSERT_EQ(printed.exit_code, 0) << printed.output;
    ASSERT_TRUE(printed.output.ends_with("}\n"));
    nlohmann::json const reply = nlohmann::json::parse(printed.output, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << printed.output;

    // The replay never ran a meter snapshot, so no target was published.
    EXPECT_EQ(reply["currentTargetId"], 0);

    std::map<std::int64_t, TargetFigures> targets;
    for (nlohmann::json const& target : reply["targets"]) {
        std::map<std::string, std::int64_t> damage;
        for (auto const& [id, amount] : target["actorDamage"].items())
            damage[id] = amount.get<std::int64_t>();
        targets[target["targetId"].get<std::int64_t>()] = { target["targetName"].get<std::string>(), target["maxHp"].get<std::int64_t>(),
            target["battleTime"].get<std::int64_t>(), target["lastDamageTime"].get<std::int64_t>(), target["totalDamage"].get<std::int64_t>(),
            damage };
    }
    EXPECT_EQ(targets, expected_targets()) << reply["targets"].dump();

    std::map<std::int64_t, ActorFigures> actors;
    for (nlohmann::json const& actor : reply["actors"]) {
        std::int64_t id = actor["actorId"].get<std::int64_t>();
        EXPECT_FALSE(actors.contains(id)) << "listed twice: " << id;
        actors[id] = { actor["nickname"].get<std::string>(), actor["job"].get<std::string>(), actor["jobId"].get<std::int32_t>(),
            actor["partyHeal"].get<std::int64_t>(), actor["regen"].get<std::int64_t>(), actor["damageReceived"].get<std::int64_t>(),
            actor["hitsReceived"].get<std::int32_t>(), actor["received"], actor["isSupporter"].get<bool>() };
        // The context knows nothing of the roster's figures and computes no ranks.
        for (char const* zero : { "dbid", "serverId", "level", "gearScore", "combatPower" })
            EXPECT_EQ(actor[zero], 0) << zero;
        for (char const* absent : { "parse", "parseNow", "parseCp", "parseCpNow" })
            EXPECT_FALSE(actor.contains(absent)) << absent;
    }
    EXPECT_EQ(actors, expected_actors()) << reply["actors"].dump();
}

TEST(ReplayContext, the_program_prints_the_library_reply_and_refuses_a_second_output)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    auto replayed = run_pcap(path);
    ASSERT_TRUE(replayed) << replayed.error().message();
    // The program fixes its hash seeds; the library run here does not, so the
    // lists may come in another order: compare them as sets.
    test::CommandResult printed = run_program({ "--context" }, path);
    ASSERT_EQ(printed.exit_code, 0);
    auto sorted = [](nlohmann::json reply) {
        for (char const* list : { "targets", "actors" }) {
            std::vector<nlohmann::json> items(reply[list].begin(), reply[list].end());
            std::sort(items.begin(), items.end(), [](nlohmann::json const& a, nlohmann::json const& b) { return a.dump() < b.dump(); });
            reply[list] = items;
        }
        return reply;
    };
    EXPECT_EQ(sorted(nlohmann::json::parse(printed.output)), sorted(nlohmann::json::parse(context_reply(*replayed))));

    for (std::vector<std::string> bad : { std::vector<std::string> { "--context", "--identity" }, { "--buffs", "1", "--context" },
             { "--context", "--snapshot", "allTargets" }, { "--context", "--context" }, { "--counters", "--context" } }) {
        test::CommandResult refused = run_program(bad, path);
        EXPECT_EQ(refused.exit_code, 2) << bad[0] << " " << bad[1];
        EXPECT_EQ(refused.output, "");
    }
}

}
}
