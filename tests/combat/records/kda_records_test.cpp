/*
 * Pins the JSON text of kill log entries and death recaps. Records are filled in by hand, turned
 * into text by to_text and compared as whole strings, so a renamed, moved or dropped key fails.
 * Absent values must appear as null rather than vanish, which gives every entry the same set of
 * keys whatever its kind.
 */
#include "combat/records/kda_records.h"
#include "json/json.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

TEST(KdaRecords, kill_log_entries_write_every_key_with_null_for_the_absent)
{
    struct Case {
        char const* name;
        KdaEvent event;
        char const* json;
    };
    // A victim that is present but blank is written as an object of six nulls, while an entry
    // without a victim has a plain null, so the two stay distinguishable. The zone case sets abyss
    // to false, which must be written as false and not be taken for absent.
    Case const cases[] = {
        { "a death", { .at = 5, .seq = 1, .kind = KdaKind::Death }, R"({"at":5,"seq":1,"kind":"death","amount":null,"abyss":null,"week":null,"limit":null,"victim":null})" },
        { "points", { .at = 5, .seq = 2, .kind = KdaKind::Points, .amount = 50, .week = 150, .limit = 5000 },
            R"({"at":5,"seq":2,"kind":"points","amount":50,"abyss":null,"week":150,"limit":5000,"victim":null})" },
        { "a zone", { .at = 5, .seq = 3, .kind = KdaKind::Zone, .abyss = false }, R"({"at":5,"seq":3,"kind":"zone","amount":null,"abyss":false,"week":null,"limit":null,"victim":null})" },
        { "an assist with an unknown victim", { .at = 5, .seq = 4, .kind = KdaKind::Assist, .victim = KdaVictim {} },
            R"({"at":5,"seq":4,"kind":"assist","amount":null,"abyss":null,"week":null,"limit":null,"victim":{"name":null,"serverId":null,"class":null,"level":null,"legion":null,"abyssGrade":null}})" },
        { "a kill", { .at = 5, .seq = 5, .kind = KdaKind::Kill, .victim = KdaVictim { "Gale", 2003, "ranger", 45, "Dawn", 4 } },
            R"({"at":5,"seq":5,"kind":"kill","amount":null,"abyss":null,"week":null,"limit":null,"victim":{"name":"Gale","serverId":2003,"class":"ranger","level":45,"legion":"Dawn","abyssGrade":4}})" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ky::json::to_text(c.event), c.json);
    }
}

TEST(KdaRecords, a_death_recap_writes_every_key_in_order)
{
    DeathRecap recap;
    recap.at = 1'000;
    recap.killer = DeathRecapKiller { .name = "Gale", .server_id = 1003, .legion = "Dawn" };
    recap.damage = 500;
    recap.hits = 2;
    recap.duration_ms = 10'000;
    // Set by hand to agree with 500 damage over 10'000 ms; the test only checks that it is written
    // as given.
    recap.dps = 50;
    recap.skills = { DeathRecapSkill { 12010000, "Slash", 300, 1 }, DeathRecapSkill { 12020000, std::nullopt, 200, 1 } };
    // An assist puts legion before serverId, the reverse of the killer, and adds damage and hits
    // at the end. Sharing one key order between the two would break this text.
    recap.assists = { DeathRecapAssist { .name = "Mira", .class_key = "cleric", .damage = 40, .hits = 3 } };
    EXPECT_EQ(ky::json::to_text(recap),
        R"({"at":1000,"killer":{"name":"Gale","serverId":1003,"legion":"Dawn","class":null,"level":null,"gearScore":null,"combatPower":null,"abyssGrade":null},)"
        R"("damage":500,"hits":2,"durationMs":10000,"dps":50,)"
        R"("skills":[{"id":12010000,"name":"Slash","damage":300,"hits":1},{"id":12020000,"name":null,"damage":200,"hits":1}],)"
        R"("assists":[{"name":"Mira","legion":null,"serverId":null,"class":"cleric","level":null,"gearScore":null,"combatPower":null,"abyssGrade":null,"damage":40,"hits":3}]})");

    // With only a name set, the killer's serverId, the damage and the hits are written as 0, the
    // duration and dps as null, and both lists as [].
    DeathRecap empty;
    empty.killer.name = "Gale";
    EXPECT_EQ(ky::json::to_text(empty),
        R"({"at":0,"killer":{"name":"Gale","serverId":0,"legion":null,"class":null,"level":null,"gearScore":null,"combatPower":null,"abyssGrade":null},)"
        R"("damage":0,"hits":0,"durationMs":null,"dps":null,"skills":[],"assists":[]})");
}

}
}
