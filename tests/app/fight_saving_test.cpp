/*
 * Checks that finished fights end up as history files with their evidence slices, whichever way
 * they arrive: handed over as a batch, queued before a reset, flushed at exit or found by the
 * maintenance round. Nothing runs by itself here: callbacks wait in the runtime and jobs in the
 * manual pool until a test runs them, so the state between push, post and save can be inspected.
 * Batches wait in one shared queue, which the helpers touch only under its mutex. The evidence
 * double logs its calls in one list, so whole sequences are compared. The second fixture sends
 * hits through the combat store instead of making up records.
 */
#include "app/fight_saving.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/party/party_write.h"
#include "combat/store/targets/targets_read.h"
#include "combat/store/zones/zones_write.h"

#include "app/quit.h"
#include "history/fight_history.h"
#include "platform/heap.h"
#include "share/fight_evidence.h"
#include "support/log_capture.h"
#include "support/loop_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ky::app {
namespace {

using logging::Level;
using namespace std::chrono_literals;

// Evidence that remembers what it was asked and fails slices as told.
class RecordingEvidence final : public share::FightEvidence {
public:
    Result<void> save_fight_slice(std::filesystem::path const&, combat::FightRecord const& record, combat::SaveContext const&) override
    {
        // Noted before the failure lookup, so a slice that fails still appears in the call list.
        calls.push_back("slice " + record.id);
        if (auto failure = failures.find(record.id); failure != failures.end())
            return Error(failure->second);
        return {};
    }
    void prune_orphan_slices(std::filesystem::path const&) override { calls.push_back("prune"); }
    void delete_fight_files(std::filesystem::path const&, std::string_view id) override { calls.push_back("delete " + std::string(id)); }

    // One list for slices, prunings and deletions, because the tests compare their order relative
    // to each other and not just their number.
    std::vector<std::string> calls;
    std::map<std::string, std::string> failures; // id → slice failure text
};

combat::FightRecord fight(std::string id, bool is_train = false)
{
    combat::FightRecord record;
    record.id = std::move(id);
    record.boss_name = "Test Warden";
    record.is_train = is_train;
    return record;
}

// Keeps the order of the ids, which the tests later expect as the order of slices. The ids come by
// value so that each string can be moved into its record.
std::vector<combat::FightRecord> fights(std::vector<std::string> ids)
{
    std::vector<combat::FightRecord> records;
    for (auto& id : ids)
        records.push_back(fight(std::move(id)));
    return records;
}

class FightSavingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come first: the two lines below replace parts of the state, which is reached
        // through the app. The history goes into the app's own folder, where saved() looks for it.
        m_app.register_state();
        m_app.state->history = std::make_shared<history::HistoryStore>(m_app.folder.path());
        m_app.state->evidence = m_evidence;
    }

    // Looks only for a plain file named after the id, for example history/auto_1_100.json; the
    // content is not read.
    bool saved(std::string const& id) const { return std::filesystem::is_regular_file(m_app.folder / "history" / (id + ".json")); }

    void queue(std::vector<std::string> ids)
    {
        std::lock_guard lock(m_app.state->finished_fights.mutex);
        // One call makes one entry, so ids passed together form one batch and share one pruning,
        // while two calls give two batches.
        m_app.state->finished_fights.entries.push_back({ fights(std::move(ids)), {} });
    }

    std::size_t queued()
    {
        std::lock_guard lock(m_app.state->finished_fights.mutex);
        // Counts waiting batches, not fights: an entry with two fights counts as one.
        return m_app.state->finished_fights.entries.size();
    }

    // This part's own lines about slices at `level`.
    std::vector<std::string> slice_lines(Level level) const
    {
        std::vector<std::string> lines;
        for (auto const& message : m_log.messages(level)) {
            // Other code may log at the same level, so only lines with this prefix are kept and
            // the comparison does not depend on the rest.
            if (message.starts_with("No slice for "))
                lines.push_back(message);
        }
        return lines;
    }

    // Nothing was said above DEBUG.
    bool quiet() const { return m_log.messages(Level::Info).empty() && m_log.messages(Level::Warn).empty() && m_log.messages(Level::Error).empty(); }

    // Declared before the app, so it is destroyed after it and still captures what the app logs
    // while it is taken down.
    test::LogCapture m_log;
    test::LoopApp m_app;
    std::shared_ptr<RecordingEvidence> m_evidence = std::make_shared<RecordingEvidence>();
};

TEST_F(FightSavingTest, a_batch_saves_every_fight_gives_slices_to_all_but_training_and_goes_on_past_a_failed_save)
{
    // The three texts cover both log levels: having no packets in memory is expected below at
    // DEBUG, the other two as warnings. The id with a slash also fails its history save, so one
    // fight goes through both failures.
    m_evidence->failures = {
        { "auto_1_100", "no packets in memory for this fight" },
        { "auto_2_200", "no allowlisted packets in the fight window" },
        { "bad/id", "a character name (5 bytes) survived blinding; slice discarded" },
    };
    std::vector<combat::FightRecord> batch = fights({ "auto_1_100", "bad/id", "auto_2_200" });
    // Put last and given no failure text, so its absence from the slice calls can only come from
    // the training flag.
    batch.push_back(fight("auto_3_300", true));
    save_finished_fight(*m_app.state, std::move(batch), {});

    EXPECT_TRUE(saved("auto_1_100"));
    EXPECT_TRUE(saved("auto_2_200"));
    EXPECT_TRUE(saved("auto_3_300")) << "a training fight is saved all the same";
    // The failed save does not stop its slice nor the rest; one pruning ends the batch.
    EXPECT_EQ(m_evidence->calls, (std::vector<std::string> { "slice auto_1_100", "slice bad/id", "slice auto_2_200", "prune" }));
    // For bad/id the save warning stands before the slice warning, which fixes the order of work
    // within one fight: history first, then evidence.
    EXPECT_EQ(m_log.messages(Level::Warn),
        (std::vector<std::string> { "Fight not saved: Invalid fight id: bad/id", "No slice for bad/id: a character name (5 bytes) survived blinding; slice discarded",
            "No slice for auto_2_200: no allowlisted packets in the fight window" }));
    EXPECT_EQ(slice_lines(Level::Debug), (std::vector<std::string> { "No slice for auto_1_100: no packets in memory for this fight" }));
}

TEST_F(FightSavingTest, every_batch_reads_the_history_limit_again_and_an_empty_one_prunes_no_slices)
{
    struct Case {
        std::optional<std::string> setting;
        std::uint64_t limit;
    };
    // The cases share one state and run in this order on purpose. The missing setting comes after
    // "unlimited" has left the limit at 0, so reading 500 shows that the default was applied anew
    // and not merely left over.
    for (auto const& c : std::vector<Case> { { "1000", 1000 }, { "unlimited", 0 }, { std::nullopt, 500 } }) {
        SCOPED_TRACE(c.setting.value_or("(missing)"));
        if (c.setting)
            m_app.state->settings->set("dpsMeter.historyLimit", *c.setting);
        else
            m_app.state->settings->clear();
        // No fights at all: the limit is still read again, and that is the only effect looked for.
        save_finished_fight(*m_app.state, {}, {});
        EXPECT_EQ(m_app.state->history->limit(), c.limit);
    }
    EXPECT_TRUE(m_evidence->calls.empty());
}

TEST_F(FightSavingTest, two_quick_resets_are_saved_by_the_first_task_in_push_order_and_the_second_finds_nothing)
{
    // The posted callbacks do not run before run_ready, so both batches are in the queue by the
    // time the first save task starts. That is the overlap of two quick resets.
    queue({ "auto_1_100", "auto_1_150" });
    m_app.runtime.post([app = m_app.handle()] { save_fights_before_reset(app); });
    queue({ "auto_2_200" });
    m_app.runtime.post([app = m_app.handle()] { save_fights_before_reset(app); });
    m_app.runtime.run_ready();
    // Each reset has posted its own job, although the first one will empty the queue for both.
    ASSERT_EQ(m_app.pool.pending(), 2u);
    EXPECT_EQ(m_app.pool.next_gate(), blocking::HISTORY_GATE);

    ASSERT_TRUE(m_app.pool.run_one());
    // One job handles two entries. Each entry ends with its own pruning, so the batches are not
    // merged into one.
    EXPECT_EQ(m_evidence->calls, (std::vector<std::string> { "slice auto_1_100", "slice auto_1_150", "prune", "slice auto_2_200", "prune" }));
    EXPECT_EQ(queued(), 0u);
    // Emptied so that the list shows only what the second job does, which must be nothing.
    m_evidence->calls.clear();
    ASSERT_TRUE(m_app.pool.run_one());
    EXPECT_TRUE(m_evidence->calls.empty());
    EXPECT_TRUE(saved("auto_1_150") && saved("auto_2_200"));
    EXPECT_TRUE(m_log.messages(Level::Warn).empty());
}

TEST_F(FightSavingTest, a_save_task_whose_job_never_runs_warns_and_leaves_the_queue_for_the_quit)
{
    queue({ "auto_1_100" });
    {
        // A pool that has shut down drops the job unrun.
        test::ManualPool closed;
        // Called directly and with a pool that dies at the end of this scope, so the job is
        // destroyed while it still waits.
        save_fights_before_reset(AppHandle { m_app.shell, m_app.runtime, closed, nullptr });
    }
    EXPECT_EQ(m_log.messages(Level::Warn), (std::vector<std::string> { "Saving fights before a reset failed: job cancelled" }));
    // The batch is still in the queue after the cancelled job. A task that lost it here would lose
    // the fight, as the flush below saves only what it can still find.
    EXPECT_EQ(queued(), 1u);

    // The same queue through a working pool: the fight is saved, and running the jobs also leads
    // to the exit with code 0.
    flush_before_exit(m_app.handle());
    m_app.pool.run_all();
    EXPECT_TRUE(saved("auto_1_100"));
    EXPECT_EQ(m_app.shell.exit_code(), 0);
}

TEST_F(FightSavingTest, nothing_recorded_or_no_boss_fight_takes_nothing_and_posts_nothing)
{
    queue_fight_and_save(m_app.handle());
    EXPECT_FALSE(take_current_fight(m_app.handle()).has_value());

    // Hits on a target that is no boss: the snapshot is empty.
    m_app.world.hit({ .attacker = 1001, .target = 700, .amount = 100, .at = 1'000 });
    // Proves that the store took the hit. Otherwise the empty queue below could just mean that the
    // hit was ignored, and not that a target without boss status gives no fight.
    ASSERT_GE(m_app.world.store->generation(), 1u);
    queue_fight_and_save(m_app.handle());

    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(m_app.runtime.pending(), 0u);
    EXPECT_TRUE(quiet());
}

TEST_F(FightSavingTest, the_exit_hook_saves_what_is_queued_on_both_exit_events)
{
    queue({ "auto_1_100" });
    // Saves within the call: nothing is run on the pool or the runtime between the event and the
    // check, unlike with flush_before_exit.
    settings_persistence_event(m_app.handle(), shell::RunEvent::ExitRequested);
    EXPECT_TRUE(saved("auto_1_100"));
    queue({ "auto_2_200" });
    settings_persistence_event(m_app.handle(), shell::RunEvent::Exit);
    EXPECT_TRUE(saved("auto_2_200"));
    // The hook only saves. It must not request an exit itself, as the exit is already under way
    // when these events come.
    EXPECT_EQ(m_app.shell.exit_code(), std::nullopt);
}

TEST_F(FightSavingTest, maintenance_waits_for_nothing_records_nothing_before_the_first_hit_and_skips_a_busy_calculator)
{
    m_app.state->settings->set("dpsMeter.historyLimit", "1000");
    // Before any hit: the round stops before the batch, so the limit stays.
    run_history_maintenance(m_app.handle());
    // The limit serves as the marker in this test: it changes from 500 to 1000 only when a round
    // gets as far as the batch, which reads the setting.
    EXPECT_EQ(m_app.state->history->limit(), 500u);

    m_app.world.hit({ .attacker = 1001, .target = 700, .amount = 100, .at = 1'000 });
    {
        // Another thread holds the calculator: the round is skipped at once.
        std::unique_lock busy(m_app.state->calculator_mutex);
        // Needs its own thread, as this one owns the lock. That join returns while the lock is
        // still held shows that the round gave up instead of waiting.
        std::thread round([app = m_app.handle()] { run_history_maintenance(app); });
        round.join();
    }
    EXPECT_EQ(m_app.state->history->limit(), 500u);

    // A free calculator: the batch runs (empty here) and re-reads the limit.
    run_history_maintenance(m_app.handle());
    EXPECT_EQ(m_app.state->history->limit(), 1000u);
    EXPECT_TRUE(m_evidence->calls.empty());
    EXPECT_TRUE(quiet());
}

TEST_F(FightSavingTest, the_maintenance_loop_runs_one_gated_round_a_period_after_the_last_one_ended)
{
    auto const start = m_app.runtime.now();
    history_maintenance_loop(m_app.handle(), 30s);
    // The first round comes a full period after the start and not at once, so run_ready finds
    // nothing to do.
    EXPECT_EQ(m_app.runtime.next_due(), start + 30s);
    EXPECT_EQ(m_app.runtime.run_ready(), 0u);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(m_app.runtime.run_next());
        ASSERT_EQ(m_app.pool.pending(), 1u);
        EXPECT_EQ(m_app.pool.next_gate(), blocking::HISTORY_GATE);
        EXPECT_EQ(m_app.runtime.pending(), 0u) << "no round is due while one runs";
        // Time passes between posting the job and running it, so a period counted from the round's
        // start would differ from one counted from its end: the next round would be due 25 s after
        // the end instead of 30 s.
        m_app.runtime.advance(5s); // the round takes its time
        auto const ended = m_app.runtime.now();
        ASSERT_TRUE(m_app.pool.run_one());
        // The loop learns of the finished job through the runtime, so the next due time can only
        // be read after this call.
        m_app.runtime.run_ready();
        EXPECT_EQ(m_app.runtime.next_due(), ended + 30s);
    }
    EXPECT_TRUE(m_log.messages(Level::Warn).empty());
}

TEST_F(FightSavingTest, a_maintenance_round_that_fails_is_reported_and_the_loop_goes_on)
{
    // An optional, so that the pool can be destroyed in the middle of the test while the loop is
    // waiting for its job.
    std::optional<test::ManualPool> pool(std::in_place);
    AppHandle app { m_app.shell, m_app.runtime, *pool, nullptr };
    history_maintenance_loop(app, 30s);
    ASSERT_TRUE(m_app.runtime.run_next());
    ASSERT_EQ(pool->pending(), 1u);
    pool.reset(); // shut down with the round unrun
    m_app.runtime.run_ready();

    EXPECT_EQ(m_log.messages(Level::Warn), (std::vector<std::string> { "History maintenance failed: job cancelled" }));
    EXPECT_EQ(m_app.runtime.pending(), 1u) << "the next round is due a period later";
}

// A boss of a dungeon in the world's NPC table, and one fight on each of two of them.
class FightSavingThroughTheStore : public FightSavingTest {
protected:
    // Must equal the key in the NPC table loaded by SetUp, or the mob is not known as a boss and
    // its hits make no fight.
    static constexpr std::uint32_t BOSS_CODE = 2'410'001;

    void SetUp() override
    {
        // Registers the state and replaces its history and evidence before the tables are loaded.
        FightSavingTest::SetUp();
        m_app.world.load_tables("{}", R"({"2410001": {"name": "Test Boss", "isBoss": true, "dungeonId": 650100}})");
    }

    // Hits of one player on `boss` over `span_ms` from `first_ms`.
    void fight_on(std::uint32_t boss, std::int64_t first_ms, std::int64_t span_ms)
    {
        m_app.world.mob(boss, BOSS_CODE);
        // Both ends are included: fight_on(7001, 1'000, 6'000) hits at 1000, 2000 and so on up to
        // 7000, seven hits in all. Boss and first hit give the id the tests expect,
        // auto_7001_1000.
        for (std::int64_t at = first_ms; at <= first_ms + span_ms; at += 1'000)
            m_app.world.hit({ .attacker = 1001, .target = boss, .amount = 100, .at = at });
    }
};

TEST_F(FightSavingThroughTheStore, two_quick_resets_queue_both_fights_and_the_first_task_saves_them_in_push_order)
{
    fight_on(7001, 1'000, 6'000);
    queue_fight_and_save(m_app.handle());
    // Clearing comes after queueing, as in a reset. It also keeps the first fight out of the
    // second batch, which is why each log line below counts 1 fight and not 2.
    m_app.world.store->zones().clear_combat_data();
    fight_on(7002, 20'000, 8'000);
    queue_fight_and_save(m_app.handle());
    m_app.world.store->zones().clear_combat_data();

    EXPECT_EQ(queued(), 2u);
    EXPECT_EQ(m_log.messages(Level::Info),
        (std::vector<std::string> { "Saving 1 fight(s) before combat data is cleared", "Saving 1 fight(s) before combat data is cleared" }));
    EXPECT_TRUE(m_evidence->calls.empty()) << "a reset writes nothing itself";
    m_app.runtime.run_ready();
    ASSERT_EQ(m_app.pool.pending(), 2u);
    ASSERT_TRUE(m_app.pool.run_one());
    EXPECT_EQ(m_evidence->calls, (std::vector<std::string> { "slice auto_7001_1000", "prune", "slice auto_7002_20000", "prune" }));
    EXPECT_TRUE(saved("auto_7001_1000") && saved("auto_7002_20000"));
    m_evidence->calls.clear();
    // The second reset's job still runs but finds an empty queue, so neither fight is saved twice.
    ASSERT_TRUE(m_app.pool.run_one());
    EXPECT_TRUE(m_evidence->calls.empty());
}

TEST_F(FightSavingThroughTheStore, the_quit_saves_what_was_queued_first_and_then_the_fight_in_progress)
{
    fight_on(7001, 1'000, 6'000);
    queue_fight_and_save(m_app.handle());
    m_app.world.store->zones().clear_combat_data();
    // Neither queued nor cleared: this fight exists only in the store when the quit begins.
    fight_on(7002, 20'000, 8'000);

    flush_before_exit(m_app.handle());
    m_app.pool.run_all();
    // The queued batch comes before the fight in progress, so history keeps the order in which the
    // fights took place.
    EXPECT_EQ(m_evidence->calls, (std::vector<std::string> { "slice auto_7001_1000", "prune", "slice auto_7002_20000", "prune" }));
    EXPECT_EQ(m_app.shell.exit_code(), 0);
}

TEST_F(FightSavingThroughTheStore, the_store_clearing_on_its_own_hands_the_fight_to_the_queue_first_and_unshows_the_target)
{
    // The listener has to run before the store drops its data, since the fight is built from that
    // data.
    m_app.world.store->set_reset_listener([app = m_app.handle()] { before_store_clears(app); });
    fight_on(7001, 1'000, 6'000);
    // With one target hit, this mode can only pick 7001, which gives the listener a shown target
    // to take back.
    m_app.state->calculator->set_target_mode("mostDamage");
    (void)m_app.state->calculator->snapshot(); // only the shown target matters here
    ASSERT_EQ(m_app.state->shown_target->get(), 7001u);
    // Clearing the party makes the store clear its combat data too, without any reset asked for by
    // the app.
    m_app.world.store->party().clear_party();
    EXPECT_EQ(queued(), 1u);
    // At once, before the meter's next snapshot.
    EXPECT_EQ(m_app.state->shown_target->get(), 0u);
    EXPECT_TRUE(m_app.world.store->targets().targets().empty());
    m_app.runtime.run_ready();
    m_app.pool.run_all();
    EXPECT_TRUE(saved("auto_7001_1000"));
}

// Each step: hits first (or none), then one maintenance round; what the rounds
// have handed back so far.
TEST_F(FightSavingThroughTheStore, the_free_heap_goes_back_once_after_the_store_stayed_still_for_a_round)
{
    struct Step {
        bool hits;
        // A running total since the start of the test, not the releases of that step alone.
        std::uint64_t released;
    };
    std::vector<Step> const steps {
        { false, 0 }, // nothing recorded yet
        { true, 0 }, // in the fight
        { true, 0 }, // still in it
        { false, 1 }, // a whole round without a hit: the fight is over
        { false, 1 }, // nothing new to hand back
        { true, 1 }, // the next fight
        { false, 2 },
        { false, 2 },
    };
    // The counter belongs to the whole process and other tests may have raised it, so only the
    // difference is compared.
    std::uint64_t const before = platform::heap_releases();
    std::int64_t at = 1'000;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].hits) {
            fight_on(7001, at, 2'000);
            // Moves on only after hits. The steps with hits therefore start at 1000, 11000 and
            // 21000, and a still step leaves the store exactly as the round before saw it.
            at += 10'000;
        }
        run_history_maintenance(m_app.handle());
        EXPECT_EQ(platform::heap_releases() - before, steps[i].released) << "after step " << i;
    }
}

TEST_F(FightSavingThroughTheStore, the_periodic_round_saves_a_finished_fight_once)
{
    fight_on(7001, 1'000, 6'000);
    // The second round sees the same fight unchanged and must not save it again; a repeat would
    // add another slice and another pruning to the list.
    run_history_maintenance(m_app.handle());
    run_history_maintenance(m_app.handle());
    EXPECT_EQ(m_evidence->calls, (std::vector<std::string> { "slice auto_7001_1000", "prune" }));
    EXPECT_TRUE(saved("auto_7001_1000"));
}

}
}
