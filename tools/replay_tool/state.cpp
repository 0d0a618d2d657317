/*
 * Turns what a finished replay left in its store into two JSON texts: a state document written
 * piece by piece, and a character sheet export built as a tree and then printed. For the state
 * document, small helpers each write one complete JSON value to a shared Writer while the caller
 * writes the key before it, so the order of calls is the order of the text. Both replies first set
 * up a replay time from the last packet and keep it in scope until they return, so every store
 * read happens under it.
 */
#include "app/sheet_readings.h"
#include "base/clock.h"
#include "character_sheets/sheet_json.h"
#include "combat/records/item_stack_json.h"
#include "combat/records/supply_board_json.h"
#include "combat/store/character/character_read.h"
#include "combat/store/events/events_read.h"
#include "combat/store/progress/progress_read.h"
#include "replay.h"
#include "json/json.h"
#include "json/tree_text.h"

#include <algorithm>

// The --state document: what the store holds about the local character and the
// world beside the fights, each part null while the game has not said it.
namespace ky::replay {

namespace {

using json::Writer;

// Writes exactly one JSON value on either path, so a key written just before the call is never
// left without one. The callback runs only when there is a value, and may be a lambda or a
// whole-object writer such as write_flight_power.
template<typename T, typename Write>
void optional_part(Writer& writer, std::optional<T> const& value, Write write)
{
    if (value)
        write(writer, *value);
    else
        writer.null();
}

// {"<id>": value} in id order, null when empty.
template<typename Map, typename Write>
void id_map(Writer& writer, Map const& map, Write write)
{
    // An empty map becomes null, not {}, so a reader of the document has to accept null wherever
    // an id map can stand.
    if (map.empty()) {
        writer.null();
        return;
    }
    writer.raw('{');
    bool first = true;
    // The loop follows the container's own order, so id order in the output depends on passing a
    // sorted map. Ids 12 and 7 in a std::map come out as {"7":...,"12":...}.
    for (auto const& [id, value] : map) {
        if (!first)
            writer.raw(',');
        first = false;
        // JSON object keys must be strings, so the integer id is wrapped in quotes by hand.
        writer.raw('"');
        writer.integer(static_cast<std::int64_t>(id));
        writer.raw("\":");
        write(writer, value);
    }
    writer.raw('}');
}

// Expects the caller to have checked that there is something to report, since it always writes an
// object, even if each part inside is null. The membership end is a separate argument because the
// store hands it out apart from the view.
void write_progress(Writer& writer, combat::ProgressView const& view, std::optional<std::int64_t> membership_end)
{
    writer.raw("{\"owner\":");
    optional_part(writer, view.progress_owner, [](Writer& w, std::string const& name) { w.string(name); });
    writer.next_key("kinahToday");
    optional_part(writer, view.kinah_today, [](Writer& w, std::uint64_t kinah) { w.unsigned_integer(kinah); });
    writer.next_key("abyssPoints");
    optional_part(writer, view.abyss_points, [](Writer& w, combat::AbyssPointsView const& points) {
        w.raw("{\"points\":");
        w.unsigned_integer(points.points);
        w.next_key("limit");
        w.unsigned_integer(points.limit);
        w.raw('}');
    });
    writer.next_key("odyleEnergy");
    optional_part(writer, view.odyle_energy, [](Writer& w, combat::OdyleEnergy const& energy) {
        w.raw("{\"basic\":");
        w.unsigned_integer(energy.basic);
        w.next_key("charged");
        w.unsigned_integer(energy.charged);
        w.raw('}');
    });
    writer.next_key("contentCounts");
    // Written as a two-element array, so position carries the meaning: count first, extra second.
    // Swapping the writes would still give valid JSON but change what readers see.
    id_map(writer, view.content_counts, [](Writer& w, combat::ContentCount const& count) {
        w.raw('[');
        w.unsigned_integer(count.count);
        w.raw(',');
        w.unsigned_integer(count.extra);
        w.raw(']');
    });
    writer.next_key("shopLimits");
    // The view holds the limits as a sequence, so they are keyed by entry here to fit id_map. This
    // sorts them and drops duplicates, the last one winning: entries 9, 4, 9 give "4" and then "9"
    // with the values of the second 9.
    std::map<std::uint32_t, combat::ShopLimitView> limits;
    for (combat::ShopLimitView const& limit : view.shop_limits)
        limits[limit.entry] = limit;
    id_map(writer, limits, [](Writer& w, combat::ShopLimitView const& limit) {
        w.raw("{\"bought\":");
        w.unsigned_integer(limit.bought);
        w.next_key("active");
        w.boolean(limit.active);
        w.next_key("resetsAt");
        w.integer(limit.resets_at);
        w.raw('}');
    });
    writer.next_key("crafts");
    id_map(writer, view.craft_counts, [](Writer& w, std::uint32_t count) { w.unsigned_integer(count); });
    writer.next_key("contentTimes");
    id_map(writer, view.content_times, [](Writer& w, combat::ContentTime const& time) {
        w.raw("{\"time\":");
        w.integer(time.time);
        w.next_key("recordedAt");
        w.integer(time.recorded_at);
        w.raw('}');
    });
    writer.next_key("contentAdded");
    id_map(writer, view.content_added, [](Writer& w, std::int64_t time) { w.integer(time); });
    writer.next_key("membershipEnds");
    optional_part(writer, membership_end, [](Writer& w, std::int64_t end) { w.integer(end); });
    writer.raw('}');
}

// Only the maximum can be null here; the current value and the rates are written as plain numbers
// even when the maximum is not known.
void write_flight_power(Writer& writer, combat::FlightPowerView const& view)
{
    writer.raw("{\"current\":");
    writer.unsigned_integer(view.current);
    writer.next_key("max");
    optional_part(writer, view.max, [](Writer& w, std::uint32_t max) { w.unsigned_integer(max); });
    writer.next_key("at");
    writer.integer(view.at_ms);
    writer.next_key("ratePerSecond");
    writer.unsigned_integer(view.rate_per_s);
    writer.next_key("drainPerSecond");
    writer.unsigned_integer(view.drain_per_s);
    writer.next_key("flying");
    writer.boolean(view.flying);
    writer.raw('}');
}

// The level list is itself optional and its codec is given the optional whole, while specialities
// is a plain vector, so the two can differ in how they show having nothing.
void write_skills(Writer& writer, combat::SkillLevels const& skills)
{
    writer.raw("{\"owner\":");
    optional_part(writer, skills.owner, [](Writer& w, std::string const& name) { w.string(name); });
    writer.next_key("levels");
    json::Codec<std::optional<std::vector<character_sheets::SkillLevel>>>::write(writer, skills.levels);
    writer.next_key("specialities");
    json::Codec<std::vector<character_sheets::Specialities>>::write(writer, skills.specialities);
    writer.raw('}');
}

// [item, ...] with each item written by `write`.
template<typename T, typename Write>
void array(Writer& writer, std::vector<T> const& items, Write write)
{
    // Unlike id_map, an empty list is written as [], so "known but empty" stays distinct from the
    // null that optional_part writes for an absent part.
    writer.raw('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            writer.raw(',');
        write(writer, items[i]);
    }
    writer.raw(']');
}

// The inner array call receives the same Writer under another name, so each row's entries land
// inside that row's object before its closing brace.
void write_actor_rows(Writer& writer, combat::ActorRowsCopy const& copy)
{
    array(writer, copy.rows, [](Writer& w, combat::ActorRow const& row) {
        w.raw("{\"key\":");
        w.unsigned_integer(row.key);
        w.next_key("tag");
        w.unsigned_integer(row.tag);
        w.next_key("time");
        w.integer(row.time);
        w.next_key("entries");
        array(w, row.entries, [](Writer& e, combat::ActorRowEntry const& entry) {
            e.raw("{\"time\":");
            e.integer(entry.time);
            e.next_key("id");
            e.unsigned_integer(entry.id);
            e.next_key("flag");
            e.unsigned_integer(entry.flag);
            e.raw('}');
        });
        w.raw('}');
    });
}

void write_abyss_siege(Writer& writer, combat::AbyssSiegeCopy const& siege)
{
    writer.raw("{\"wars\":");
    array(writer, siege.wars, [](Writer& w, combat::AbyssWar const& war) {
        w.raw("{\"event\":");
        w.unsigned_integer(war.event);
        w.next_key("since");
        w.integer(war.since);
        w.next_key("until");
        w.integer(war.until);
        w.raw('}');
    });
    writer.next_key("artifacts");
    array(writer, siege.artifacts, [](Writer& w, combat::AbyssArtifact const& artifact) {
        w.raw("{\"event\":");
        w.unsigned_integer(artifact.event);
        w.next_key("owner");
        w.unsigned_integer(artifact.owner);
        w.next_key("rawOwner");
        w.unsigned_integer(artifact.raw_owner);
        w.raw('}');
    });
    writer.next_key("observed");
    writer.integer(siege.observed_ms);
    writer.raw('}');
}

}

// Needs a result whose store pointer is set, as it is dereferenced without a check.
std::string state_reply(ReplayResult const& result)
{
    // The time is signed but the clock takes unsigned, so negatives are clamped first: -1 becomes
    // 0 instead of wrapping to 18446744073709551615. The explicit template argument lets the int
    // literal 0 be compared with a 64-bit value.
    ky::ScopedReplayTime replay_time(static_cast<std::uint64_t>(std::max<std::int64_t>(result.last_packet_ms, 0)));
    combat::DataStorage const& store = *result.store;
    // The view comes back as an object whether or not progress was seen, so this separate question
    // decides between an object and null further down.
    bool const holds_progress = store.read([](combat::StorageState const& state) { return state.progress.holds_any(); });
    combat::ProgressView const progress = store.progress().progress_view();
    std::optional<std::int64_t> const membership_end = store.progress().membership_end();

    std::string out;
    // The Writer appends to this string, and json::write_text below appends to it directly as
    // well. Every piece must therefore be written in document order.
    Writer writer(out);
    writer.raw("{\"inventory\":");
    // Inventory comes from the progress view but is its own top-level part, tested separately from
    // the progress object.
    if (progress.inventory)
        json::write_text(out, *progress.inventory);
    else
        writer.null();
    writer.next_key("progress");
    // A known membership end is enough by itself: the object is then written with the end filled
    // in and the unknown parts null.
    if (holds_progress || membership_end)
        write_progress(writer, progress, membership_end);
    else
        writer.null();
    writer.next_key("flightPower");
    optional_part(writer, store.character().flight_power(), write_flight_power);
    writer.next_key("genus");
    json::Codec<std::optional<character_sheets::Genus>>::write(writer, store.character().local_genus());
    writer.next_key("skills");
    optional_part(writer, store.character().skills_since(0), write_skills);
    writer.next_key("actorRows");
    optional_part(writer, store.events().actor_rows_since(0), write_actor_rows);
    writer.next_key("abyssSiege");
    optional_part(writer, store.events().abyss_siege_since(0), write_abyss_siege);
    writer.next_key("supplyBoards");
    // The result is kept in a local so that the boards stay alive while they are written.
    auto const boards = store.events().supply_boards_since(0);
    if (boards)
        json::write_text(out, boards->boards);
    else
        writer.null();
    writer.raw('}');
    return out;
}

// Starts from an empty SheetStore on each call, so the export reflects this replay's store alone
// and nothing carries over from an earlier reply. The update must come before all(), which would
// otherwise have no sheets to return.
std::string sheets_reply(ReplayResult const& result)
{
    ky::ScopedReplayTime replay_time(static_cast<std::uint64_t>(std::max<std::int64_t>(result.last_packet_ms, 0)));
    character_sheets::SheetStore sheets;
    app::SheetReadings readings(*result.store);
    sheets.update(readings, result.last_packet_ms);
    std::vector<character_sheets::Sheet> const kept = sheets.all();
    auto const tables = character_sheets::ExportTables::built_in();
    // The UTC offset is asked for at the last packet's time, not the present, so a replay recorded
    // under a different daylight saving offset keeps the one that applied then.
    return json::tree_text(character_sheets::sheets_json(kept, result.last_packet_ms, tables, character_sheets::local_utc_offset(result.last_packet_ms)));
}

}
