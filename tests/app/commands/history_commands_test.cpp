/*
 * Drives the history commands as a page would, through the command entry, against a real history
 * store in a temporary folder. Fights are saved, listed, loaded and deleted, and the results are
 * checked both in the reply text and in the files left on disk. Loading gets the closest look,
 * because its reply differs from the stored file: supporter marks, masked names and current ranks
 * are worked out afresh. The count of jobs under the history gate separates calls refused early
 * from calls that reached the store.
 */
#include "app/commands/history_commands.h"
#include "combat/store/party/party_write.h"

#include "app/commands/command_table.h"
#include "share/fight_evidence.h"
#include "support/command_harness.h"
#include "support/fight_record_json.h"
#include "support/inline_pool.h"
#include "support/manual_executor.h"
#include "support/supporter_rosters.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"
#include "supporters/supporter_roster.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ky::app::commands {
namespace {

using blocking::Gate;
using nlohmann::json;

// The slice files a delete asks to remove, and whether the fight's own file was
// already gone when it asked.
class RecordingEvidence final : public share::FightEvidence {
public:
    // Takes the history folder, not the data folder above it, because the fight files are looked
    // up there when a delete arrives.
    explicit RecordingEvidence(std::filesystem::path history_dir)
        : m_history_dir(std::move(history_dir))
    {
    }

    // Only notes the id and reports success; no slice is written. The list must stay empty when a
    // page hands in a finished record.
    Result<void> save_fight_slice(std::filesystem::path const&, combat::FightRecord const& record, combat::SaveContext const&) override
    {
        saved.push_back(record.id);
        return {};
    }
    void prune_orphan_slices(std::filesystem::path const&) override { ++prunes; }
    // Looks for the fight's file at the moment of the call. Once the command has ended the file is
    // gone in either order, so this is the only point where a test can see which was removed
    // first.
    void delete_fight_files(std::filesystem::path const& app_data_dir, std::string_view fight_id) override
    {
        deleted.push_back(std::string(fight_id));
        fight_file_gone.push_back(!std::filesystem::exists(m_history_dir / (std::string(fight_id) + ".json")));
        folders.push_back(app_data_dir);
    }

    std::vector<std::string> saved;
    int prunes { 0 };
    std::vector<std::string> deleted;
    std::vector<bool> fight_file_gone;
    std::vector<std::filesystem::path> folders;

private:
    std::filesystem::path m_history_dir;
};

// Reads the sample fight and replaces its id alone, so records made here share actors, boss and
// damage. Tests that need something else change the copy they get back.
combat::FightRecord record_named(std::string const& id)
{
    auto record = ky::json::read_text<combat::FightRecord>(test::sample_fight_record().text());
    EXPECT_TRUE(record.has_value()) << record.error().message();
    record->id = id;
    return *record;
}

// Holds one application state whose history, settings and evidence all point into the same
// temporary folder. No rank pools are set, so the test that needs them adds them itself.
class HistoryCommands : public testing::Test {
protected:
    void SetUp() override
    {
        state = harness.manage_state();
        state->app_data_dir = folder.path();
        // The store takes the data folder and keeps its fights under `history` in it, as
        // `fight_file` expects.
        state->history = std::make_shared<history::HistoryStore>(folder.path());
        state->storage = std::make_shared<combat::DataStorage>();
        state->settings = config::Settings::load(folder.path(), saves, std::nullopt);
        state->evidence = evidence;
    }

    // Runs one command to its answer through the command entry, as a page's call.
    std::shared_ptr<test::CommandOutcome> run(std::string const& name, json args = json::object(), std::string const& label = "main")
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.shell_call(name, std::move(args), outcome, label);
        auto handler = command_handler(harness.app());
        EXPECT_EQ(handler(call), shell::Handled::Yes);
        // Lets the waiting work finish, so that the outcome already holds its answer when `run`
        // returns and the tests can read it at once.
        harness.runtime.run_ready();
        return outcome;
    }

    // The reply text of a single success, or a marker that fails comparisons.
    std::string text_of(std::shared_ptr<test::CommandOutcome> const& outcome)
    {
        std::lock_guard lock(outcome->mutex);
        // A call answered twice is a failure as well, not just one that is unanswered or refused.
        // The marker carries the reply text, so a failed comparison shows what came instead.
        if (outcome->answers != 1 || !outcome->ok)
            return "<no single success: " + outcome->text + ">";
        return outcome->text;
    }

    // Saves through the command, not the store, so the argument reading and the limit setting take
    // part. A failed `ASSERT` leaves only this helper; the test that called it goes on.
    void save(combat::FightRecord const& record) { ASSERT_EQ(text_of(run("save_fight", { { "record", json::parse(ky::json::to_text(record)) } })), "null"); }

    // Gives back an empty record when the reply does not read, which avoids dereferencing a
    // missing value after the failure has been reported.
    combat::FightRecord load(std::string const& id)
    {
        std::string text = text_of(run("load_fight", { { "id", id } }));
        auto record = ky::json::read_text<combat::FightRecord>(text);
        EXPECT_TRUE(record.has_value()) << text;
        return record ? *record : combat::FightRecord {};
    }

    std::filesystem::path fight_file(std::string const& id) const { return folder / "history" / (id + ".json"); }

    // Must stay the first member: `evidence` builds its path from it, and members are destroyed in
    // reverse order, so the folder outlasts the state and the harness that use it.
    test::TempDir folder;
    test::ManualExecutor saves; // the settings' background saves, never run
    test::CommandHarness harness;
    std::shared_ptr<AppState> state;
    std::shared_ptr<RecordingEvidence> evidence { std::make_shared<RecordingEvidence>(folder / "history") };
};

TEST_F(HistoryCommands, an_empty_history_answers_empty_lists_as_compact_text)
{
    EXPECT_EQ(text_of(run("get_fight_history")), "[]");
    EXPECT_EQ(text_of(run("get_personal_bests")), "[]");
    // One job for each of the two commands; an empty history still goes through the gate.
    EXPECT_EQ(harness.pool.gated(Gate::History), 2u);
}

TEST_F(HistoryCommands, a_saved_fight_is_listed_loaded_and_deleted)
{
    combat::FightRecord record = record_named("auto_7001_1760000000000");
    save(record);
    EXPECT_TRUE(std::filesystem::is_regular_file(fight_file(record.id)));
    EXPECT_TRUE(evidence->saved.empty()) << "a given record has no slice";
    EXPECT_FALSE(std::filesystem::exists(folder / "slices"));

    // The listing answers with the summaries' own compact text.
    std::string listing = text_of(run("get_fight_history"));
    EXPECT_EQ(listing, ky::json::to_text(state->history->list_fights()));
    json listed = json::parse(listing);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], record.id);

    // With an empty roster and no rank pools, loading has nothing to work out afresh, so the whole
    // record must survive the trip through the file unchanged.
    EXPECT_EQ(load(record.id), record);

    EXPECT_EQ(text_of(run("delete_fight", { { "id", record.id } })), "null");
    EXPECT_FALSE(std::filesystem::exists(fight_file(record.id)));
    EXPECT_EQ(evidence->deleted, (std::vector<std::string> { record.id }));
    EXPECT_EQ(evidence->fight_file_gone, (std::vector<bool> { true })) << "slices went before the fight file";
    EXPECT_EQ(evidence->folders, (std::vector<std::filesystem::path> { folder.path() }));
    EXPECT_EQ(text_of(run("get_fight_history")), "[]");
}

TEST_F(HistoryCommands, the_bests_take_in_a_fight_file_added_by_hand_before_answering)
{
    // Asking once on an empty history matters: the store has now given an answer it could keep.
    // The file written next goes around the store, so a stale answer would still be an empty list.
    EXPECT_EQ(text_of(run("get_personal_bests")), "[]");
    // A killed boss in a dungeon, fought by the local player.
    combat::FightRecord const record = record_named("auto_7001_1760000000000");
    test::write_file(fight_file(record.id), ky::json::to_text(record));

    std::string text = text_of(run("get_personal_bests"));
    EXPECT_EQ(text, history::encounters_text(state->history->personal_bests()));
    json bests = json::parse(text);
    ASSERT_EQ(bests.size(), 1u) << text;
    EXPECT_EQ(bests[0]["character"], "Kaelen");
    EXPECT_EQ(bests[0]["fastest"]["fightId"], record.id);
}

TEST_F(HistoryCommands, a_bad_id_is_refused_before_any_history_job)
{
    // The id becomes a file name, so anything that could leave the folder or name something else
    // is refused: path separators, a colon, a trailing dot, a control character, an overlong name
    // and the device names Windows reserves, in either letter case. In "a\x01z" the escape ends
    // before the z, which is no hex digit.
    for (std::string const& id : std::vector<std::string> { "", "../x", "a/b", "c:x", "x.", "CON", "lpt9", "a\x01z", std::string(201, 'a') }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(run("delete_fight", { { "id", id } })->error(), "Invalid fight id: " + id);
    }
    EXPECT_EQ(harness.pool.gated(Gate::History), 0u) << "a bad id waited for the history gate";
    EXPECT_TRUE(evidence->deleted.empty());
}

TEST_F(HistoryCommands, a_failed_delete_keeps_the_slice_files)
{
    // The id is well formed but no such fight was saved, so the call gets past the id check and
    // fails at the removal itself.
    auto outcome = run("delete_fight", { { "id", "auto_1_2" } });
    EXPECT_TRUE(outcome->error().starts_with("Delete error: ")) << outcome->error();
    EXPECT_TRUE(evidence->deleted.empty()) << "the slices of a fight whose delete failed were removed";
}

TEST_F(HistoryCommands, saving_takes_the_history_limit_from_the_setting_at_every_save)
{
    // "750" is not an accepted choice and falls back to 500, the same as no setting, while
    // "unlimited" becomes 0. The case without a setting has to stay first, because the loop never
    // removes a setting once it has been stored.
    struct Case {
        std::optional<std::string> setting;
        std::uint64_t limit;
    } const cases[] = {
        { std::nullopt, 500 },
        { "1000", 1000 },
        { "750", 500 },
        { "unlimited", 0 },
        { "5000", 5000 },
    };
    combat::FightRecord record = record_named("manual_1");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.setting.value_or("<none>"));
        // No case expects 123, so a save that did not set the limit anew would leave it there and
        // fail the check below.
        state->history->set_limit(123);
        if (c.setting)
            state->settings->set("dpsMeter.historyLimit", *c.setting);
        save(record);
        EXPECT_EQ(state->history->limit(), c.limit);
    }
}

TEST_F(HistoryCommands, a_save_replaces_a_fight_of_the_same_id_and_refuses_bad_ones)
{
    combat::FightRecord record = record_named("manual_1");
    save(record);
    record.total_damage = 123'456;
    save(record);
    EXPECT_EQ(load("manual_1").total_damage, 123'456);

    // The id rule holds for a record given by a page; nothing is written.
    record.id = "CON";
    EXPECT_EQ(run("save_fight", { { "record", json::parse(ky::json::to_text(record)) } })->error(), "Invalid fight id: CON");
    EXPECT_FALSE(std::filesystem::exists(fight_file("CON")));

    // A record given as text is an argument of the wrong kind.
    auto as_text = run("save_fight", { { "record", ky::json::to_text(record_named("manual_2")) } });
    // Only the start is compared, since the rest of the message quotes the text of the whole
    // record.
    EXPECT_TRUE(as_text->error().starts_with("invalid args `record` for command `save_fight`: ")) << as_text->error();
    EXPECT_FALSE(std::filesystem::exists(fight_file("manual_2")));

    // Reading the folder itself shows that the second save wrote over the first, and that neither
    // it nor the refused saves left another file behind.
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder / "history"))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string> { "manual_1.json" }));
}

// A missing key and a value of the wrong type must both be answered before a job starts, so the
// gate count at the end stays 0 for all five calls.
TEST_F(HistoryCommands, arguments_are_read_before_any_history_job)
{
    auto const missing = [](std::string const& command, std::string const& key) {
        return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " + key;
    };
    struct Case {
        char const* command;
        json args;
        std::string error;
    } const cases[] = {
        { "load_fight", json::object(), missing("load_fight", "id") },
        { "delete_fight", json::object(), missing("delete_fight", "id") },
        { "save_fight", json::object(), missing("save_fight", "record") },
        { "load_fight", { { "id", 7 } }, "invalid args `id` for command `load_fight`: invalid type: integer `7`, expected a string" },
        { "delete_fight", { { "id", nullptr } }, "invalid args `id` for command `delete_fight`: invalid type: null, expected a string" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(run(c.command, c.args)->error(), c.error);
    }
    EXPECT_EQ(harness.pool.gated(Gate::History), 0u);
}

TEST_F(HistoryCommands, loading_marks_supporters_from_the_roster_as_it_stands)
{
    combat::FightRecord record = record_named("auto_7001_1760000000000");
    record.server_id = 1'003;
    ASSERT_EQ(record.actors.size(), 3u);
    record.actors[0].is_supporter = true; // Kaelen, marked when saved
    record.actors[1].is_supporter = false; // Tessaly, on the roster now
    record.actors[1].server_id = 0; // checked with the record's server
    record.actors[2].server_id = 1'504; // Sefi, listed on another server
    save(record);
    // Taken before the first load. Comparing it at the end shows that the marks change in the
    // reply only and are not written back to the file.
    std::string const file_before = test::read_file(fight_file(record.id));

    // Loads the fight anew at each call, so a change of the roster between two calls must show
    // without another save.
    auto flags = [&] {
        std::vector<bool> marks;
        for (auto const& actor : load(record.id).actors)
            marks.push_back(actor.is_supporter);
        return marks;
    };
    EXPECT_EQ(flags(), (std::vector<bool> { false, false, false })) << "an empty roster marks nobody";

    // Name and server must both match. "tessaly" finds Tessaly despite the letter case: her own
    // server is 0, so the record's 1'003 is used. Sefi's name matches, but 1'504 is not 1'003.
    // Kaelen is not listed and loses the mark saved with him.
    state->storage->party().set_supporters(test::supporter_roster(supporters::RosterKind::NameAndServer,
        {
            { .name = "tessaly", .server = 1'003 },
            { .name = "Sefi", .server = 1'003 },
        }));
    EXPECT_EQ(flags(), (std::vector<bool> { false, true, false }));
    // The same answer again, and the file as it was.
    EXPECT_EQ(flags(), (std::vector<bool> { false, true, false }));
    EXPECT_EQ(test::read_file(fight_file(record.id)), file_before);
}

TEST_F(HistoryCommands, loading_writes_masked_names_in_their_canonical_form)
{
    combat::FightRecord record = record_named("auto_7001_1760000000000");
    record.actors[0].nickname = "Kaelen";
    record.actors[1].nickname = "T**";
    record.actors[2].nickname = "S****";
    // The supporter check reads the name as stored.
    state->storage->party().set_supporters(test::supporter_roster(supporters::RosterKind::Name, { { .name = "T**" } }));
    save(record);

    combat::FightRecord loaded = load(record.id);
    ASSERT_EQ(loaded.actors.size(), 3u);
    EXPECT_EQ(loaded.actors[0].nickname, "Kaelen");
    // Two asterisks become four, while "S****" already has that form and stays. Since the roster
    // holds "T**", the mark checked next would be lost if the name were rewritten before the
    // lookup.
    EXPECT_EQ(loaded.actors[1].nickname, "T****");
    EXPECT_TRUE(loaded.actors[1].is_supporter);
    EXPECT_EQ(loaded.actors[2].nickname, "S****");
}

// `SetUp` leaves the rank pools unset. Loading must then keep the stored current rank of 55
// instead of clearing it, and must not invent a rank by combat power.
TEST_F(HistoryCommands, without_ranking_pools_the_current_ranks_are_as_saved)
{
    combat::FightRecord record = record_named("auto_7001_1760000000000");
    record.killed = true;
    record.actors[0].parse = ranks::Parse { .pct = 40, .n = 10, .built_ms = 1, .fig = std::nullopt };
    record.actors[0].parse_now = ranks::Parse { .pct = 55, .n = 12, .built_ms = 2, .fig = std::nullopt };
    save(record);
    combat::FightRecord loaded = load(record.id);
    EXPECT_EQ(loaded.actors[0].parse, record.actors[0].parse);
    EXPECT_EQ(loaded.actors[0].parse_now, record.actors[0].parse_now);
    EXPECT_EQ(loaded.actors[0].parse_cp_now, std::nullopt);
}

TEST_F(HistoryCommands, loading_ranks_the_fight_again_against_the_pools_of_its_server)
{
    // The sample fight: server 1003 (Korea's or Taiwan's by the time zone), boss
    // 2000001 in dungeon 650100; the gladiator dealt 6,000 of 10,000 in 10 s.
    test::write_file(folder / "ranks-v1-tw.json", R"({"v": 1, "built_ms": 9, "min_ranked": 1,
        "pools": {"2000001:650100": {"11": [100, 300, 600, 900]}}})");
    test::write_file(folder / "ranks-v2-tw.json", R"({"v": 2, "built_ms": 19, "min_ranked": 1,
        "pools": {"2000001:650100": {"11": {"t": [[1000, 400], [2000, 800]], "r": [-100, 0, 100]}}}})");
    // Both files have to be on disk before this load. Their different `built_ms` values, 9 and 19,
    // show in the results which pool a rank came from.
    state->rank_pools = std::make_shared<ranks::PoolSlots>();
    state->rank_pools->load_from_disk(folder.path());

    combat::FightRecord record = record_named("auto_7001_1760000000000");
    record.actors[0].combat_power = 1'500;
    record.actors[0].parse = ranks::Parse { .pct = 40, .n = 10, .built_ms = 1, .fig = std::nullopt };
    record.actors[0].parse_now = ranks::Parse { .pct = 55, .n = 12, .built_ms = 2, .fig = std::nullopt };
    // A stored figure for a class that has no pool. It tells the two outcomes below apart: cleared
    // when the server's pools are loaded, kept when they are not.
    record.actors[1].parse_now = ranks::Parse { .pct = 5, .n = 12, .built_ms = 2, .fig = std::nullopt };
    save(record);

    {
        test::ScopedTimeZone zone("UTC");
        combat::FightRecord loaded = load(record.id);
        EXPECT_EQ(loaded.actors[0].parse, record.actors[0].parse);
        // 6,000 damage in 10 s is 600 per second. In the pool 100, 300, 600, 900 that is two of
        // three steps up, and 2/3 rounds to 67; `n` is the pool's four entries.
        EXPECT_EQ(loaded.actors[0].parse_now, (ranks::Parse { .pct = 67, .n = 4, .built_ms = 9, .fig = std::nullopt }));
        // Combat power 1'500 lies halfway between 1000 and 2000, so the expected damage is halfway
        // between 400 and 800: 600. The fight did exactly that, a difference of 0, which is the
        // middle of -100, 0, 100 and gives 50 with `n` 3.
        EXPECT_EQ(loaded.actors[0].parse_cp_now, (ranks::Parse { .pct = 50, .n = 3, .built_ms = 19, .fig = ranks::Figures { 1'500, 600, 663, 663 } }));
        // The templar's class has no pool: today's figure is none, not the stored one.
        EXPECT_EQ(loaded.actors[1].parse_now, std::nullopt);
    }
    {
        // On a PC at +09:00 the server's pools are Korea's, and none are loaded.
        test::ScopedTimeZone zone("Asia/Seoul");
        combat::FightRecord loaded = load(record.id);
        // Without pools for the region there is nothing to rank against, so the stored 55 and 5
        // come back. This differs from the block above, where the pools were there but lacked the
        // class.
        EXPECT_EQ(loaded.actors[0].parse_now, record.actors[0].parse_now);
        EXPECT_EQ(loaded.actors[1].parse_now, record.actors[1].parse_now);
    }
}

TEST_F(HistoryCommands, a_saved_fight_gets_its_share_status_and_preview_answers_and_its_preview_folder_opened)
{
    combat::FightRecord record = record_named("auto_7001_1760000000000");
    save(record);
    // The fight is saved but has no slice, and so has no entry at all, rather than one with
    // `hasSlice` false.
    EXPECT_EQ(text_of(run("share_status")), "{}");
    std::filesystem::create_directories(folder / "slices");
    test::write_file(folder / "slices" / (record.id + ".kyes.gz"), "z");
    // The two files share the fight's id: the packed one makes `hasSlice` true and this one
    // supplies the link. The packed file holds a single letter, so the status goes by its presence
    // and does not unpack it.
    test::write_file(folder / "slices" / (record.id + ".json"), R"({"url":"https://share/7"})");
    EXPECT_EQ(text_of(run("share_status")), R"({"auto_7001_1760000000000":{"hasSlice":true,"url":"https://share/7"}})");

    // No packet log in the data folder: the preview says how to get one and writes nothing.
    struct Case {
        std::string id;
        std::string error;
    };
    // The cases stop at different points: a saved fight without a capture, an id refused by its
    // form, and a well-formed id with no file, whose message ends in the system's own text.
    Case const cases[] = {
        { record.id,
            "No packet capture covers this fight. Packet logging is off by default \xE2\x80\x94              turn it on in Settings \xE2\x86\x92 Diagnostics and fight "
            "again, then preview." },
        { "a/b", "Invalid fight id: a/b" },
        { "auto_1_1", "Read error: No such file or directory" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(run("preview_share", { { "fightId", c.id } })->error(), c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "share-preview"));

    // The path given by the page is ignored: the folder opened is the preview folder in the
    // application's data, although the check above found that it did not exist.
    EXPECT_EQ(text_of(run("open_share_preview", { { "path", "/etc" } })), "null");
    EXPECT_EQ(harness.shell.opened_folders(), std::vector<std::filesystem::path> { folder / "share-preview" });
}

TEST_F(HistoryCommands, load_failures_reach_the_page_unchanged)
{
    auto missing = run("load_fight", { { "id", "auto_1_2" } });
    EXPECT_TRUE(missing->error().starts_with("Read error: ")) << missing->error();
    EXPECT_EQ(run("load_fight", { { "id", "a/b" } })->error(), "Invalid fight id: a/b");
    // Cut off after the key, so the file is found and read but is not valid JSON. This separates a
    // parse failure from the read failure above.
    test::write_file(fight_file("broken"), "{\"id\":");
    auto broken = run("load_fight", { { "id", "broken" } });
    EXPECT_TRUE(broken->error().starts_with("Parse error: ")) << broken->error();
}

TEST_F(HistoryCommands, plugin_windows_cannot_reach_the_history)
{
    // The arguments hold just an id, which `save_fight` cannot use. It still gets the plugin
    // refusal and not a missing `record`, so the window is checked before the arguments.
    for (std::string name : { "get_fight_history", "get_personal_bests", "save_fight", "load_fight", "delete_fight" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(name, { { "id", "x" } }, "plugin-abc")->error(), name + " isn't available to plugin windows");
    }
    EXPECT_EQ(harness.pool.gated(Gate::History), 0u);
}

TEST(HistoryCommandsWithoutState, every_job_says_the_state_is_missing)
{
    test::CommandHarness harness;
    // `save_fight` is not in this list: given only an id, it would stop at its missing record
    // before any job could look for the state.
    for (std::string name : { "get_fight_history", "get_personal_bests", "load_fight", "delete_fight" }) {
        SCOPED_TRACE(name);
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.shell_call(name, { { "id", "x" } }, outcome);
        // Goes through `dispatch` directly, where the fixture above uses the handler made by
        // `command_handler`.
        ASSERT_EQ(dispatch(harness.app(), call), shell::Handled::Yes);
        harness.runtime.run_ready();
        EXPECT_EQ(outcome->error(), "job failed: the application state is not registered yet");
    }
}

}
}
