// The fight history through the replay tool: a long boss fight played with a
// game data folder that marks its boss leaves the saved fight, the summary
// index and the personal bests in the history folder, as a meter quitting after
// the capture's last packet would. A solo boss fight's saved file carries the
// local player's genus.

#include "combat/records/fight_record.h"
#include "history/summary_records.h"
#include "replay.h"
#include "share/share_preview.h"
#include "support/character_messages.h"
#include "support/child_process.h"
#include "support/history_game_data.h"
#include "support/identity_records.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"
#include "json/json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ky::replay {
namespace {

using F = test::SyntheticFight;

// The gladiator's hits that make the boss fight long: 41 of them, 500 ms apart,
// from 7 s on; hit i deals 100 + i.
constexpr std::int64_t STREAM_INTERVAL_MS = 500;
constexpr int STREAM_HITS = 41;
constexpr std::int64_t STREAM_DAMAGE = STREAM_HITS * 100 + STREAM_HITS * (STREAM_HITS - 1) / 2; // 4,920

// The fight's figures worked out from the capture's messages:
//
//   at (ms)        attacker      skill        damage
//   4,000          gladiator     11020000      1,000
//   4,000          assassin      13010000        700
//   4,200/4,210    elementalist  16010000        300  (one message cut across two packets)
//   4,500          gladiator     11030000         50  (damage over time)
//   5,200          summon        13010000         60  (the assassin's: its rows are the assassin's)
//   —              gladiator     11020000     (9,999 on a lost segment: never counted)
//   5,600          assassin      13010000        800
//   6,000          gladiator     11020000      1,200
//   6,700          elementalist  16010000        210  (tunnelled)
//   7,000-27,000   gladiator     11020000      4,920  (the 41 hits of the stream, tunnelled)
//   27,100         kill notice
//
// First hit 4,000, last hit 27,000: the fight lasts 23,000 ms.
constexpr std::int64_t FIRST_HIT_MS = F::START_MS + 4'000;
constexpr std::int64_t DURATION_MS = 27'000 - 4'000;
constexpr std::int64_t GLADIATOR_DAMAGE = 1'000 + 50 + 1'200 + STREAM_DAMAGE;
constexpr std::int64_t ASSASSIN_DAMAGE = 700 + 800 + 60;
constexpr std::int64_t ELEMENTALIST_DAMAGE = 300 + 210;
constexpr std::int64_t TOTAL_DAMAGE = GLADIATOR_DAMAGE + ASSASSIN_DAMAGE + ELEMENTALIST_DAMAGE; // 9,240

class ReplayHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(test::write_history_game_data(data, &error)) << error;
        ASSERT_TRUE(test::write_long_boss_fight(capture, STREAM_INTERVAL_MS, STREAM_HITS, &error)) << error;
    }

    std::filesystem::path fight_file() const { return app_data / "history" / fmt::format("auto_{}_{}.json", F::BOSS, FIRST_HIT_MS); }

    test::TempDir folder;
    std::filesystem::path data { folder / "data" };
    std::filesystem::path capture { folder / "capture.pcap" };
    std::filesystem::path app_data { folder / "app-data" };
};

TEST_F(ReplayHistory, a_long_boss_fight_is_saved_with_the_replayed_figures)
{
    test::CommandResult run = test::run_command({ KY_REPLAY_PROGRAM, "--data", data.string(), "--history", app_data.string(), capture.string() });
    ASSERT_EQ(run.exit_code, 0) << run.output;

    ASSERT_TRUE(std::filesystem::is_regular_file(fight_file())) << "history holds no auto_<target>_<first hit> file";
    auto record = ky::json::read_text<combat::FightRecord>(test::read_file(fight_file()));
    ASSERT_TRUE(record.has_value()) << record.error().message();
    EXPECT_EQ(record->target_id, static_cast<std::int32_t>(F::BOSS));
    EXPECT_EQ(record->start_time_ms, FIRST_HIT_MS);
    EXPECT_EQ(record->duration_ms, DURATION_MS);
    EXPECT_EQ(record->total_damage, TOTAL_DAMAGE);
    EXPECT_EQ(record->mob_code, static_cast<std::int32_t>(F::BOSS_CODE));
    EXPECT_EQ(record->local_actor_id, static_cast<std::int32_t>(F::GLADIATOR));
    EXPECT_EQ(record->killed, true);
    EXPECT_FALSE(record->is_train);

    // Each actor's skill rows add up to what it dealt.
    std::map<std::int32_t, std::int64_t> damage;
    for (auto const& row : record->details.skills)
        damage[row.actor_id] += row.dmg;
    std::map<std::int32_t, std::int64_t> const expected_damage {
        { static_cast<std::int32_t>(F::GLADIATOR), GLADIATOR_DAMAGE },
        { static_cast<std::int32_t>(F::ASSASSIN), ASSASSIN_DAMAGE },
        { static_cast<std::int32_t>(F::ELEMENTALIST), ELEMENTALIST_DAMAGE },
    };
    EXPECT_EQ(damage, expected_damage);

    // The local player's name whole, every other player's masked.
    std::map<std::int32_t, std::string> names;
    for (auto const& actor : record->actors)
        names[actor.actor_id] = actor.nickname;
    EXPECT_EQ(names[static_cast<std::int32_t>(F::GLADIATOR)], F::GLADIATOR_NAME);
    EXPECT_EQ(names[static_cast<std::int32_t>(F::ASSASSIN)], "은****");
    EXPECT_EQ(names[static_cast<std::int32_t>(F::ELEMENTALIST)], "L****");

    // The listing after the save wrote the index and offered the kill to the
    // personal bests of the local player against this boss.
    auto index = ky::json::read_text<history::SummaryIndex>(test::read_file(app_data / "history-index.json"));
    ASSERT_TRUE(index.has_value()) << index.error().message();
    EXPECT_EQ(index->files.size(), 1u);
    auto bests = ky::json::read_text<history::BestsFile>(test::read_file(app_data / "personal_bests.json"));
    ASSERT_TRUE(bests.has_value()) << bests.error().message();
    ASSERT_EQ(bests->encounters.size(), 1u);
    history::Encounter const& encounter = bests->encounters.begin()->second;
    EXPECT_EQ(encounter.character, F::GLADIATOR_NAME);
    EXPECT_EQ(encounter.mob_code, static_cast<std::int32_t>(F::BOSS_CODE));
    ASSERT_TRUE(encounter.fastest.has_value());
    EXPECT_EQ(encounter.fastest->fight_id, record->id);
    EXPECT_EQ(encounter.fastest->value, DURATION_MS);

    // The fight's evidence slice lies beside it as one zstd frame without a
    // checksum, and its share record names the local player's actor.
    std::filesystem::path const slice = app_data / "slices" / (record->id + ".kyes.gz");
    ASSERT_TRUE(std::filesystem::is_regular_file(slice));
    test::CommandResult tested = test::run_command({ "zstd", "-t", slice.string() });
    EXPECT_EQ(tested.exit_code, 0) << tested.output;
    test::CommandResult listed = test::run_command({ "zstd", "-lv", slice.string() });
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_NE(listed.output.find("# Zstandard Frames: 1"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("Check: None"), std::string::npos) << listed.output;
    auto const share_record = nlohmann::json::parse(test::read_file(app_data / "slices" / (record->id + ".json")));
    EXPECT_EQ(share_record["uploaderActorId"], static_cast<std::int32_t>(F::GLADIATOR));

    // Read as the receiving side would: the kinds, names carrying no numbers, and
    // not one of the capture's player names in any frame.
    std::vector<std::string> reader { "/usr/bin/python3", std::string(KY_SOURCE_DIR) + "/tests/capture/read_slice.py", slice.string() };
    for (char const* name : { F::GLADIATOR_NAME, F::ASSASSIN_NAME, F::ELEMENTALIST_NAME, F::TEMPLAR_NAME, F::RANGER_NAME, F::SORCERER_NAME }) {
        reader.push_back("--forbid");
        reader.push_back(name);
    }
    test::CommandResult read = test::run_command(reader, { .with_errors = true });
    ASSERT_EQ(read.exit_code, 0) << read.output;
    auto const contents = nlohmann::json::parse(read.output);
    EXPECT_EQ(contents["kinds"].size(), 19u);
    EXPECT_FALSE(contents["names"].empty());
    for (auto const& name : contents["names"])
        EXPECT_EQ(name[1], 0) << name;
    EXPECT_FALSE(contents["messages"].empty());
}

// The bytes of a file.
std::string bytes_of(std::filesystem::path const& path) { return test::read_file(path); }

TEST_F(ReplayHistory, the_share_preview_rebuilds_the_saved_fight_from_the_packet_logs_the_capture_wrote)
{
    // The meter keeps its packet logs in its application-data folder.
    std::filesystem::create_directories(app_data);
    test::CommandResult run = test::run_command(
        { KY_REPLAY_PROGRAM, "--data", data.string(), "--history", app_data.string(), "--packet-log", app_data.string(), capture.string() });
    ASSERT_EQ(run.exit_code, 0) << run.output;
    auto record = ky::json::read_text<combat::FightRecord>(test::read_file(fight_file()));
    ASSERT_TRUE(record.has_value()) << record.error().message();

    auto const preview = share::preview_fight(app_data, *record);
    ASSERT_TRUE(preview) << preview.error().message();
    std::filesystem::path const folder = app_data / "share-preview";
    std::filesystem::path const slice = folder / (record->id + ".kyes");
    std::filesystem::path const frame = folder / (record->id + ".kyes.gz");
    std::filesystem::path const envelope_file = folder / (record->id + ".upload.json");

    // The frame unpacks to the slice, whose digest and size the envelope and the reply give.
    test::CommandResult unpacked = test::run_command({ "zstd", "-d", "-q", "-f", frame.string(), "-o", (folder / "unpacked").string() });
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.output;
    EXPECT_EQ(bytes_of(folder / "unpacked"), bytes_of(slice));
    test::CommandResult digest = test::run_command({ "sha256sum", slice.string() });
    ASSERT_EQ(digest.exit_code, 0) << digest.output;
    auto const envelope = nlohmann::json::parse(bytes_of(envelope_file));
    EXPECT_EQ(digest.output.substr(0, 64), envelope["evidence"]["sha256"].get<std::string>());
    EXPECT_EQ(envelope["evidence"]["bytes"].get<std::uint64_t>(), std::filesystem::file_size(slice));
    EXPECT_EQ(preview->slice_bytes, std::filesystem::file_size(slice));
    EXPECT_EQ(preview->slice_compressed_bytes, std::filesystem::file_size(frame));
    EXPECT_EQ(preview->participants, record->actors.size());
    EXPECT_GT(preview->names_blinded, 0u);
    ASSERT_EQ(preview->sources.size(), 1u);
    EXPECT_TRUE(std::filesystem::path(preview->sources[0]).filename().string().starts_with("packets_"));
    std::string const kept = bytes_of(slice);
    for (char const* name : { F::GLADIATOR_NAME, F::ASSASSIN_NAME, F::ELEMENTALIST_NAME })
        EXPECT_EQ(kept.find(name), std::string::npos) << name;

    // Another salt gives another slice of the same fight.
    auto const again = share::preview_fight(app_data, *record);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_NE(bytes_of(slice), kept);
    auto const second = nlohmann::json::parse(bytes_of(envelope_file));
    EXPECT_EQ(second["participants"], envelope["participants"]);
    EXPECT_EQ(second["anchors"], envelope["anchors"]);
    EXPECT_FALSE(std::filesystem::exists(folder / "unpacked")) << "each preview starts from an empty folder";
}

TEST_F(ReplayHistory, the_history_option_leaves_the_printed_summary_as_it_was)
{
    test::CommandResult plain = test::run_command({ KY_REPLAY_PROGRAM, "--data", data.string(), capture.string() });
    test::CommandResult saving = test::run_command({ KY_REPLAY_PROGRAM, "--data", data.string(), "--history", app_data.string(), capture.string() });
    ASSERT_EQ(plain.exit_code, 0);
    ASSERT_EQ(saving.exit_code, 0);
    EXPECT_EQ(saving.output, plain.output);
    EXPECT_FALSE(std::filesystem::exists(folder / "history")) << "without --history nothing is saved";
}

TEST_F(ReplayHistory, a_fight_without_a_known_boss_saves_nothing)
{
    // Without the data folder the boss's code is nobody's boss.
    test::CommandResult run = test::run_command({ KY_REPLAY_PROGRAM, "--history", app_data.string(), capture.string() });
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(app_data / "history"))
        files.push_back(entry.path().filename().string());
    EXPECT_TRUE(files.empty());
}

// The genus a saved fight carries is the local player's at the save: the game's
// genus message read whole into the file, or nothing when the message came
// while another character was the local one.
TEST(ReplayHistoryGenus, the_saved_fight_carries_the_local_players_genus)
{
    test::GenusFields genus;
    genus.totals = { { 1, 1'001 }, { 3, 52 } };
    genus.insights = { { 2, 30, 5'000, { { 1, { { 0, 3, 17, 40, true }, { 1, 5, 21, 1'250, false } } } } } };
    genus.preset = 1;
    nlohmann::json const given = nlohmann::json::parse(R"({
        "preset":1,
        "insights":[{"genus":2,"level":30,"exp":5000,"presets":[{"id":1,"slots":2,"lines":[
            {"slot":0,"grade":3,"stat":17,"value":40,"locked":true},
            {"slot":1,"grade":5,"stat":21,"value":1250}]}]}],
        "totals":[[1,1001],[3,52]]
    })");
    test::Bytes const other_self_record = test::frame(test::self_record({ .entity = 2'002, .name = "Brin" }));

    struct Case {
        char const* name;
        std::vector<std::pair<std::int64_t, test::Bytes>> extra; // beside the solo boss fight, whose self record comes at 3.3 s
        std::optional<nlohmann::json> saved;
    } const cases[] = {
        { "the genus after the local player's self record", { { 3'400, test::genus_message(genus) } }, given },
        // Owned by the name the self record gives later.
        { "the genus before any self record", { { -5'000, test::genus_message(genus) } }, given },
        // Brin's genus stays Brin's when the gladiator's self record binds another character.
        { "another character's genus", { { 3'000, other_self_record }, { 3'100, test::genus_message(genus) } }, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        test::SavedSoloFight const saved = test::replay_solo_boss_fight(KY_REPLAY_PROGRAM, folder.path(), c.extra);
        ASSERT_EQ(saved.error, "");
        ASSERT_EQ(saved.run.exit_code, 0) << saved.run.output;
        nlohmann::json const& record = saved.record;
        ASSERT_TRUE(record.is_object()) << "the solo boss fight was not saved";
        EXPECT_EQ(record.value("localActorId", std::int64_t { -1 }), std::int64_t { F::GLADIATOR });
        if (c.saved)
            EXPECT_EQ(record.value("playerGenus", nlohmann::json()), *c.saved) << record.value("playerGenus", nlohmann::json()).dump();
        else
            EXPECT_FALSE(record.contains("playerGenus")) << record["playerGenus"].dump();
    }
}

}
}
