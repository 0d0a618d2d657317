/*
 * Runs the cycle that turns readings of the combat store, sheets, ping, matchup, frame rate and
 * game window into plugin events. start_feed fills a FeedMemory; feed_loop then alternates
 * take_due, which waits for queued events, with deliver_and_look, which hands them out and calls
 * the look_at_ functions in a fixed order. Each of those compares a fresh reading with the
 * FeedMemory and tells only what is new, so the same memory object has to be carried from cycle to
 * cycle.
 */
#include "plugins/delivery/plugin_feed.h"

#include "base/clock.h"
#include "character_sheets/sheet_store.h"
#include "combat/ping_tracker.h"
#include "combat/store/buffs/buffs_read.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_read.h"
#include "combat/store/hp/hp_read.h"
#include "combat/store/kda/kda_read.h"
#include "combat/store/kda/matchup.h"
#include "logging/log.h"
#include "logging/watchdog_stamps.h"
#include "plugins/delivery/record_payloads.h"
#include "plugins/host/plugin_host.h"

#include <atomic>
#include <utility>

namespace ky::plugins {

namespace {

// The least gap between two "second" events, not an exact period: the clock restarts at the cycle
// that sends. With the last one at 10,000 ms and a cycle at 11,300, the next is due from 12,300,
// not 12,000.
constexpr std::uint64_t SECOND_MS = 1'000;
constexpr std::uint64_t GAME_CHECK_MS = 5'000;

// Outlives any FeedMemory, whose own game_running is the feed's private copy for noticing a
// change.
std::atomic<bool> g_game_running { false };

using Store = combat::DataStorage const;

void note_built(FeedReads const& reads, std::string_view event)
{
    // The hook is optional, and calling an empty std::function would throw.
    if (reads.built)
        reads.built(event);
}

// Whole milliseconds since `since`; a clock read earlier than `since` counts 0.
std::optional<nlohmann::json> character_value(FeedReads const& reads, std::optional<CharacterFacts> const& facts)
{
    if (!facts)
        return std::nullopt;
    note_built(reads, "character");
    // The true asks for the inventory too, where the hello passes hears_inventory for its one
    // plugin: this value is not made for a single receiver.
    return character_json(*facts, true);
}

std::optional<CharacterFacts> facts_of(std::shared_ptr<Store> const& store)
{
    if (!store)
        return std::nullopt;
    return character_facts(*store);
}

// Two unknown lives are the same, a known and an unknown one are not. Only life and max count, so
// a change in any other field of LocalLife sends no "hp".
bool same_life(std::optional<combat::LocalLife> const& a, std::optional<combat::LocalLife> const& b)
{
    if (!a || !b)
        return !a && !b;
    return a->life == b->life && a->max == b->max;
}

void look_at_character(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedMemory& memory, std::shared_ptr<Store> const& store)
{
    auto facts = facts_of(store);
    // The value is made of these facts alone: while they stand, so does it.
    if (facts == memory.character_facts)
        return;
    // Kept even when nothing is sent below, so unchanged facts do not build the JSON again in the
    // next cycle.
    memory.character_facts = facts;
    auto value = character_value(reads, facts);
    if (!value && !memory.character)
        return;
    // Different facts can still give the same JSON; then the plugins have nothing new to hear.
    if (value && memory.character && *value == *memory.character)
        return;
    // A character that is gone is told once as null. After that memory.character is empty, and the
    // check for two missing values keeps the feed quiet.
    send_character(shell, host, value ? *value : nlohmann::json(nullptr));
    memory.character = std::move(value);
}

void look_at_hp(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedMemory& memory, std::shared_ptr<Store> const& store)
{
    std::optional<combat::LocalLife> life;
    if (store)
        life = store->hp().local_life();
    // hp_sent tells "nothing sent yet" from "sent as unknown". Without it a first unknown life
    // would equal the empty memory.hp and would not be sent.
    if (memory.hp_sent && same_life(life, memory.hp))
        return;
    note_built(reads, "hp");
    emit_permitted(shell, host, "events:character", "hp", hp_json(life));
    memory.hp_sent = true;
    memory.hp = life;
}

void look_at_party(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedMemory& memory, Store& store)
{
    auto rows = party_rows(store.hp().life_rows());
    // The memory starts without rows, which equals no list, so the first look with a store sends
    // the party even when it is empty.
    if (memory.party_rows == rows)
        return;
    // Copied before the rows are moved into the JSON builder below.
    memory.party_rows = rows;
    note_built(reads, "party");
    auto party = party_rows_json(std::move(rows), true);
    if (memory.party == party)
        return;
    send_party(shell, host, party);
    memory.party = std::move(party);
}

// Of the maps' reports whose kind is 0, the newest; the later in the list of two
// equally new ones.
combat::ActorRow const* chosen_boss_map(std::vector<combat::ActorRow> const& rows)
{
    // Points into `rows`, so the result is good only while the caller keeps that vector unchanged.
    combat::ActorRow const* chosen = nullptr;
    for (auto const& row : rows) {
        // The >= lets a later row win a tie: with tags 0, 1, 0 at times 50, 90, 50 the third row
        // is chosen. The second is newer but has the wrong tag.
        if (row.tag == 0 && (!chosen || row.time >= chosen->time))
            chosen = &row;
    }
    return chosen;
}

void look_at_boss_maps(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedMemory& memory, Store& store)
{
    auto copy = store.events().actor_rows_since(memory.boss_map_generation);
    if (!copy)
        return;
    // Taken before a row is chosen, so a copy without any tag 0 row is not searched again in the
    // next cycle.
    memory.boss_map_generation = copy->generation;
    if (auto const* chosen = chosen_boss_map(copy->rows)) {
        note_built(reads, "bossMap");
        emit_permitted(shell, host, "feed:boss-timers", "bossMap", boss_map_json(field_boss_report(*chosen)));
    }
}

void look_at_abyss(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedMemory& memory, Store& store)
{
    auto copy = store.events().abyss_siege_since(memory.abyss_generation);
    if (!copy)
        return;
    memory.abyss_generation = copy->generation;
    // An empty siege counts as seen but is not sent, so plugins keep what they were last told.
    if (copy->artifacts.empty())
        return;
    note_built(reads, "abyss");
    emit_permitted(shell, host, "feed:boss-timers", "abyss", abyss_json(*copy));
}

// Logs each entry added to a log since the feed last read it, oldest first.
template<typename T, typename Build>
void log_entries(PluginHost const& host, FeedReads const& reads, FeedClock& clock, combat::Since<T> since, std::uint64_t& seen,
    std::string_view permission, std::string const& event, Build const& build)
{
    if (!since.entries)
        return;
    // `seen` is the FeedMemory field whose old value the caller used to ask for `since`. That
    // argument is already evaluated here, so moving the field on cannot change which entries are
    // logged now.
    seen = since.seq;
    for (T const& entry : *since.entries) {
        note_built(reads, event);
        // The entry's own time goes out as the time of the event; the monotonic reading is taken
        // anew for each entry as it is logged.
        log_event(host, permission, event, entry.at, build(entry), clock.monotonic_ms());
    }
}

// Each call names one FeedMemory field twice, once to ask the store and once for log_entries to
// advance. A field of another topic in either place would skip or repeat entries.
void look_at_logs(PluginHost const& host, FeedReads const& reads, FeedClock& clock, FeedMemory& memory, Store& store)
{
    log_entries(host, reads, clock, store.kda().death_recaps_since(memory.death_recap_seq), memory.death_recap_seq, "events:death-recap",
        "deathRecap", [](combat::DeathRecap const& recap) { return death_recap_json(recap); });
    log_entries(host, reads, clock, store.events().loot_rolls_since(memory.loot_roll_seq), memory.loot_roll_seq, "events:loot-rolls", "lootRoll",
        [](combat::LootRollEvent const& roll) { return loot_roll_json(roll); });
    log_entries(host, reads, clock, store.events().loot_events_since(memory.loot_seq), memory.loot_seq, "events:loot", "loot",
        [](combat::LootEvent const& loot) { return loot_json(loot); });
    log_entries(host, reads, clock, store.events().black_market_since(memory.black_market_seq), memory.black_market_seq, "events:black-market",
        "blackMarket", [&](combat::BlackMarketEvent const& stock) {
            // Without the hook the plain payload is used. The choice is made for each entry,
            // inside the builder.
            return reads.black_market_record ? reads.black_market_record(stock) : black_market_json(stock);
        });
}

void look_at_kda(PluginHost const& host, FeedReads const& reads, FeedClock& clock, FeedMemory& memory, Store& store)
{
    log_entries(host, reads, clock, store.kda().kda_since(memory.kda_seq), memory.kda_seq, "events:kda", "kda",
        [](combat::KdaEvent const& entry) { return kda_json(entry); });
}

void look_at_stats(PluginHost const& host, FeedReads const& reads, FeedClock& clock, FeedMemory& memory, Store& store)
{
    auto seen = std::as_const(store).buffs().stats_since(memory.stats_generation);
    // No history yet: the generation stays, so the next cycle looks again.
    if (!seen || !seen->current)
        return;
    // Moved on before the check for empty stats, so an empty snapshot is passed over once and not
    // looked at in every cycle.
    memory.stats_generation = seen->count;
    if (seen->current->stats.empty())
        return;
    // Stat values are unsigned on the wire and signed hundredths of a percent.
    std::map<std::uint16_t, std::int32_t> values;
    // The cast brings back the sign: 4294967196 becomes -100, which is -1.00 percent.
    for (auto const& [id, value] : seen->current->stats)
        values.emplace(id, static_cast<std::int32_t>(value));
    std::optional<std::int32_t> entity;
    if (seen->current->entity)
        entity = static_cast<std::int32_t>(*seen->current->entity);
    note_built(reads, "stats");
    // Stamped with the clock's present time, unlike the entries of log_entries, which carry their
    // own.
    log_event(host, "events:stats", "stats", clock.unix_ms(), stats_json(entity, values), clock.monotonic_ms());
}

void look_at_sheets(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedClock& clock, FeedMemory& memory)
{
    auto changed = reads.sheets.changed_since(memory.sheets_generation);
    if (!changed)
        return;
    // Remembers the generation that came with these sheets, so the next call asks only for what
    // changed after them.
    memory.sheets_generation = changed->generation;
    note_built(reads, "characterSheets");
    emit_permitted(shell, host, "events:stats", "characterSheets", character_sheets_json(changed->sheets, clock.unix_ms()));
}

void look_at_ping(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedMemory& memory)
{
    // A missing hook and a null tracker are treated alike: nothing is sent and the memory stays as
    // it is.
    auto tracker = reads.ping ? reads.ping() : nullptr;
    if (!tracker)
        return;
    // The sample time is part of the comparison so that a steady ping is still told: 40 ms sampled
    // at 1,000 and again 40 ms at 2,000 are two events. Jitter is not compared, so a change in it
    // alone sends nothing.
    FeedMemory::PingSeen const now { tracker->latest(), tracker->newest_sample_time() };
    if (now == memory.ping)
        return;
    memory.ping = now;
    note_built(reads, "ping");
    send_event(shell, host, "ping", ping_json(now.ms, tracker->jitter()));
}

void look_at_matchup(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedMemory& memory)
{
    auto changed = reads.matchup.take_if_changed(memory.matchup_counter);
    if (!changed)
        return;
    // The counter and the matchup come as one pair, so the number remembered belongs to the value
    // sent.
    memory.matchup_counter = changed->first;
    note_built(reads, "abyssPairing");
    send_event(shell, host, "abyssPairing", pairing_json(changed->second));
}

void look_at_own_server(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedMemory& memory)
{
    std::uint16_t const server = reads.own_server ? reads.own_server() : 0;
    // An unknown server changes nothing: coming back to the last one sends nothing.
    if (server == 0 || server == memory.own_server)
        return;
    // Remembered before the pairing is looked up, so a server without one is not asked about again
    // while it stays the same. Servers 5, 0, 5 in a row lead to one lookup.
    memory.own_server = server;
    auto text = reads.pairing_of ? reads.pairing_of(server) : std::nullopt;
    if (!text)
        return;
    note_built(reads, "pairings");
    // With exceptions off, bad text gives a discarded value, which is sent as null and does not
    // end the cycle.
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, /* allow_exceptions= */ false);
    send_event(shell, host, "pairings", value.is_discarded() ? nlohmann::json(nullptr) : value);
}

void look_at_supply_boards(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedMemory& memory, Store& store)
{
    auto copy = store.events().supply_boards_since(memory.supply_boards_generation);
    if (!copy)
        return;
    memory.supply_boards_generation = copy->generation;
    note_built(reads, "supplyBoards");
    // An empty list of boards is sent as well, while the hello gives null for it.
    send_event(shell, host, "supplyBoards", supply_boards_json(copy->boards));
}

void look_at_fps(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedMemory& memory)
{
    // Runs in every cycle without a watcher, so fps_stop has to bear being called again when the
    // trace is already stopped.
    if (!reads.fps_watched || !reads.fps_watched()) {
        // A watcher that comes later gets the next reading, whatever was sent before.
        if (reads.fps_stop)
            reads.fps_stop();
        memory.fps.reset();
        return;
    }
    auto payload = reads.fps_payload ? reads.fps_payload() : std::nullopt;
    // No reading leaves the last payload in memory, so the same numbers after a gap are not sent
    // twice.
    if (!payload || payload == memory.fps)
        return;
    emit_permitted(shell, host, "fps", "fps", *payload);
    memory.fps = std::move(payload);
}

void look_at_game(shell::Shell& shell, PluginHost const& host, FeedReads const& reads, FeedClock& clock, FeedMemory& memory)
{
    std::uint64_t const now = clock.monotonic_ms();
    if (elapsed(now, memory.game_clock) < GAME_CHECK_MS)
        return;
    // Restarted at every check, whether or not the answer changed; otherwise the window would be
    // looked for in each cycle once five seconds had passed.
    memory.game_clock = now;
    bool const running = reads.game_window_found && reads.game_window_found();
    if (running == memory.game_running)
        return;
    KY_DEBUG("Plugins: told the game is {}", running ? "open" : "closed");
    note_built(reads, "game");
    send_event(shell, host, "game", game_json(running));
    // Has to come before the rule, which shows or hides the plugin windows by this flag.
    set_game_running(running);
    if (reads.apply_game_closed_rule)
        reads.apply_game_closed_rule();
    memory.game_running = running;
}

}

// The acquire pairs with the release in set_game_running: a thread that sees the new flag also
// sees what was written before it was set.
bool game_running() { return g_game_running.load(std::memory_order_acquire); }

void set_game_running(bool running) { g_game_running.store(running, std::memory_order_release); }

FeedMemory start_feed(FeedReads const& reads, FeedClock& clock)
{
    FeedMemory memory;
    // An opening page gets the character in its hello; the feed tells only changes.
    memory.character_facts = facts_of(reads.store ? reads.store() : nullptr);
    memory.character = character_value(reads, memory.character_facts);
    memory.game_running = reads.game_window_found && reads.game_window_found();
    set_game_running(memory.game_running);
    if (reads.apply_game_closed_rule)
        reads.apply_game_closed_rule();
    // Both clocks start from one reading, so the first "second" comes a full second later and the
    // first window check five seconds later.
    memory.second_clock = clock.monotonic_ms();
    memory.game_clock = memory.second_clock;
    return memory;
}

std::vector<QueuedEvent> take_due(PluginHost& host, FeedClock& clock)
{
    auto& stamps = logging::WatchdogStamps::the();
    // Stamped before the wait, so the stamp grows old while the wait lasts.
    stamps.plugin_events_round.store(logging::watchdog_time_ms(), std::memory_order_release);
    return gather_due_events(*host.queue(), clock);
}

void deliver_and_look(shell::Shell& shell, PluginHost& host, FeedReads const& reads, FeedClock& clock, FeedMemory& memory,
    std::vector<QueuedEvent> due)
{
    auto& stamps = logging::WatchdogStamps::the();
    // Read once and held for the whole cycle: the looks below take plain references, and all of
    // them see the same store.
    auto const store = reads.store ? reads.store() : nullptr;

    if (!due.empty()) {
        stamps.plugin_events_send.open(static_cast<std::uint8_t>(logging::PluginSendPhase::SendingEvents));
        // The character is built afresh for the flush and memory.character is left alone, so
        // look_at_character below still notices and sends a change.
        flush_logged(shell, host, std::move(due), character_value(reads, facts_of(store)));
        stamps.plugin_events_send.close();
    }

    std::uint64_t const now = clock.monotonic_ms();
    if (elapsed(now, memory.second_clock) >= SECOND_MS) {
        memory.second_clock = now;
        stamps.plugin_events_send.open(static_cast<std::uint8_t>(logging::PluginSendPhase::SendingClock));
        broadcast(shell, "second", clock.unix_ms());
        stamps.plugin_events_send.close();
        // Stored only after the broadcast has returned, so a send that hangs leaves the old time
        // standing.
        stamps.page_activity.store(logging::watchdog_time_ms(), std::memory_order_release);
    }

    // These two run without a store too, since a character or life that is no longer known is
    // itself news.
    look_at_character(shell, host, reads, memory, store);
    look_at_hp(shell, host, reads, memory, store);
    if (store) {
        look_at_party(shell, host, reads, memory, *store);
        look_at_boss_maps(shell, host, reads, memory, *store);
        look_at_abyss(shell, host, reads, memory, *store);
        look_at_logs(host, reads, clock, memory, *store);
        look_at_kda(host, reads, clock, memory, *store);
        look_at_stats(host, reads, clock, memory, *store);
    }
    look_at_sheets(shell, host, reads, clock, memory);
    look_at_ping(shell, host, reads, memory);
    look_at_matchup(shell, host, reads, memory);
    look_at_own_server(shell, host, reads, memory);
    // Apart from the other store topics only to keep the order of sending, in which the boards
    // follow the pairings.
    if (store)
        look_at_supply_boards(shell, host, reads, memory, *store);
    look_at_fps(shell, host, reads, memory);
    look_at_game(shell, host, reads, clock, memory);
}

void run_cycle(shell::Shell& shell, PluginHost& host, FeedReads const& reads, FeedClock& clock, FeedMemory& memory)
{
    // The wait ends before deliver_and_look begins, as take_due is evaluated as its argument. Both
    // halves run directly on the calling thread.
    deliver_and_look(shell, host, reads, clock, memory, take_due(host, clock));
}

void feed_loop(shell::Shell& shell, PluginHost& host, FeedReads const& reads, FeedClock& clock,
    std::function<bool(std::function<void()> const&)> const& through)
{
    // Empty until `through` has run start_feed, since the first readings have to be made inside it
    // as well.
    std::optional<FeedMemory> memory;
    if (!through([&] { memory = start_feed(reads, clock); }))
        return;
    for (;;) {
        auto due = take_due(host, clock);
        // The lambda borrows `due` and `memory` by reference, so `through` must have finished with
        // it by the time it returns. When it answers false the loop ends, and events taken but not
        // delivered go with it.
        if (!through([&] { deliver_and_look(shell, host, reads, clock, *memory, std::move(due)); }))
            return;
    }
}

}
