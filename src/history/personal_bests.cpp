/*
 * Turns fight summaries into per-encounter bests and tallies, all held in one map that load fills
 * from JSON and save writes back whole. A summary must pass counts_for_encounter, then finds or
 * makes its map entry by encounter_key, and either competes for the three slots through
 * Best::offer or adds to the archived counts. Those steps change memory alone, so the caller has
 * to save afterwards. Load also decides whether save must first put aside a file that did not
 * parse, so the two have to work on the same object.
 */
#include "history/personal_bests.h"

#include "atomic_file/atomic_file.h"
#include "base/text.h"
#include "logging/log.h"
#include "json/json.h"

#include <cerrno>
#include <fmt/format.h>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace ky::history {

namespace {

// An outcome that equals neither text is handled as unconfirmed.
constexpr std::string_view KILL = "kill";
constexpr std::string_view WIPE = "wipe";

// A fight that can count for an encounter at all: a dungeon fight of a known
// character that is saved, not a training, and lasted.
bool counts_for_encounter(FightSummary const& summary)
{
    // The duration test also protects per_second, which divides by duration_ms without a check of
    // its own.
    return summary.dungeon_id != 0 && !summary.is_train && !summary.is_live && !summary.my_name.empty() && summary.duration_ms >= 1;
}

// Damage per second as a whole number. The product is taken wide and the result
// clamped, so that no damage figure, however large, overflows.
std::int64_t per_second(std::int64_t damage, std::int64_t duration_ms)
{
    // Multiplying before dividing keeps the fraction of a second: 500 damage in 1500 ms gives
    // 500000 / 1500 = 333, where dividing first would give 0.
    __int128 value = static_cast<__int128>(damage) * 1000 / duration_ms;
    if (value > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    if (value < std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Stops at the largest value instead of wrapping round to 0.
void count_one(std::uint32_t& count)
{
    if (count < std::numeric_limits<std::uint32_t>::max())
        ++count;
}

// Fills just the four fields that encounter_key is built from, so an entry's identity agrees with
// its key; describe_boss and offer_fight supply the rest.
Encounter encounter_of(FightSummary const& summary)
{
    Encounter encounter;
    encounter.character = summary.my_name;
    encounter.server = summary.my_server;
    encounter.dungeon_id = summary.dungeon_id;
    encounter.mob_code = summary.mob_code;
    return encounter;
}

// Copies the boss's descriptive fields from a summary; true when any differed.
bool describe_boss(Encounter& encounter, FightSummary const& summary)
{
    // The fields compared here must be the same ones copied below, or a difference would go
    // unreported and the caller would not save it.
    if (encounter.boss_name == summary.boss_name && encounter.final_boss == summary.final_boss && encounter.raid == summary.raid
        && encounter.dungeon_tier == summary.dungeon_tier)
        return false;
    encounter.boss_name = summary.boss_name;
    encounter.final_boss = summary.final_boss;
    encounter.raid = summary.raid;
    encounter.dungeon_tier = summary.dungeon_tier;
    return true;
}

// Offers one fight's three results to its encounter; true when a slot changed.
bool offer_fight(Encounter& encounter, FightSummary const& summary)
{
    // One candidate serves all three slots; only its value is replaced between offers.
    Best candidate;
    candidate.fight_id = summary.id;
    candidate.job = summary.my_job;
    candidate.at_ms = summary.start_time_ms;
    candidate.confirmed = summary.outcome == KILL;

    bool changed = false;
    candidate.value = summary.duration_ms;
    // The |= evaluates its right side even when changed is already true, so no offer is skipped as
    // it would be with ||.
    changed |= Best::offer(encounter.fastest, candidate, Better::Lower);
    candidate.value = per_second(summary.my_damage, summary.duration_ms);
    changed |= Best::offer(encounter.my_dps, candidate, Better::Higher);
    candidate.value = per_second(summary.total_damage, summary.duration_ms);
    changed |= Best::offer(encounter.party_dps, candidate, Better::Higher);
    return changed;
}

// Missing and Unreadable are kept apart because a missing file is a normal start without a
// warning, and leaves save nothing to preserve.
enum class ReadOutcome : std::uint8_t {
    Missing,
    Unreadable,
    Read,
};

struct FileText {
    ReadOutcome outcome { ReadOutcome::Missing };
    std::string text; // the content, or the reason it could not be read
};

FileText read_bests_file(std::filesystem::path const& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        // Copied at once, since later library calls may overwrite errno.
        int code = errno;
        if (code == ENOENT)
            return { ReadOutcome::Missing, {} };
        return { ReadOutcome::Unreadable, Error::from_errno(code).message() };
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad())
        return { ReadOutcome::Unreadable, "the read failed" };
    return { ReadOutcome::Read, std::move(contents).str() };
}

std::filesystem::path kept_copy_path(std::filesystem::path const& path)
{
    // += extends the file name itself, whereas /= would name an entry inside a folder called after
    // the file.
    std::filesystem::path copy = path;
    copy += ".bad";
    return copy;
}

Result<BestsFile> parse_bests(std::string const& text)
{
    if (!is_valid_utf8(text))
        return Error("the file is not UTF-8 text");
    return json::read_text<BestsFile>(text);
}

// Copies an unparsable bests file aside before anything replaces it; true when the
// copy is on disk.
bool keep_unreadable_file(std::filesystem::path const& path, std::string const& text)
{
    return atomic_file::write_atomic(kept_copy_path(path), text).has_value();
}

}

// The keys are stored in the bests file, so a changed format would no longer find the encounters
// saved under the old one.
std::string encounter_key(FightSummary const& summary)
{
    return fmt::format("{}|{}|{}|{}", summary.my_name, summary.my_server, summary.dungeon_id, summary.mob_code);
}

// The order of the tests carries the rule: same fight, then confirmation, then value. With
// Better::Lower, a slot holding an unconfirmed 90000 ms yields to a confirmed 120000 ms, and an
// unconfirmed 80000 ms offered after that is refused.
bool Best::offer(std::optional<Best>& slot, Best const& candidate, Better better)
{
    if (!slot) {
        slot = candidate;
        return true;
    }
    if (slot->fight_id == candidate.fight_id) {
        // The same fights are offered again at later listings, so an identical result must report
        // no change or each of those would cause a needless save.
        if (*slot == candidate)
            return false;
        slot = candidate;
        return true;
    }
    if (slot->confirmed != candidate.confirmed) {
        if (!candidate.confirmed)
            return false;
        slot = candidate;
        return true;
    }
    // The comparison is strict both ways, so a tie leaves the holder in place.
    bool improves = better == Better::Lower ? candidate.value < slot->value : candidate.value > slot->value;
    if (!improves)
        return false;
    slot = candidate;
    return true;
}

PersonalBests PersonalBests::load(std::filesystem::path const& path)
{
    PersonalBests bests;
    auto file = read_bests_file(path);
    if (file.outcome == ReadOutcome::Missing)
        return bests;
    if (file.outcome == ReadOutcome::Unreadable) {
        KY_WARN("Could not read {} ({}); starting without personal bests", path.string(), file.text);
        return bests;
    }
    auto parsed = parse_bests(file.text);
    if (parsed) {
        bests.m_file = std::move(*parsed);
        return bests;
    }
    // Once the copy exists the flag stays false, and the next save may replace the original.
    if (keep_unreadable_file(path, file.text)) {
        KY_WARN("Could not read {} ({}); kept a copy as {}", path.string(), parsed.error().message(), kept_copy_path(path).string());
    } else {
        KY_WARN("Could not read {} ({}) nor keep a copy; it is not replaced until a copy is kept", path.string(), parsed.error().message());
        bests.m_keep_unreadable_file = true;
    }
    return bests;
}

void PersonalBests::save(std::filesystem::path const& path)
{
    // The copy is tried again at each save until it succeeds. The file is read afresh because it
    // may have gone since load, in which case there is nothing left to keep; if it cannot be read,
    // the save is given up and the flag stays set.
    if (m_keep_unreadable_file) {
        auto file = read_bests_file(path);
        bool kept = file.outcome == ReadOutcome::Missing || (file.outcome == ReadOutcome::Read && keep_unreadable_file(path, file.text));
        if (!kept) {
            KY_WARN("Personal bests not written: {}", fmt::format("the unreadable {} could not be kept as {}", path.string(), kept_copy_path(path).string()));
            return;
        }
        m_keep_unreadable_file = false;
    }
    std::string text = json::to_text(m_file);
    auto written = atomic_file::write_atomic(path, text);
    if (!written)
        KY_WARN("Personal bests not written: {}", written.error().message());
}

bool PersonalBests::update_from_summaries(std::vector<FightSummary> const& summaries)
{
    bool changed = false;
    for (auto const& summary : summaries) {
        // Wipes never compete, but unconfirmed fights do: they can hold a slot until a kill is
        // offered.
        if (!counts_for_encounter(summary) || summary.outcome == WIPE)
            continue;
        // try_emplace leaves an existing entry as it is, with its slots and archived counts; the
        // freshly built Encounter is used only for a new key.
        auto [found, inserted] = m_file.encounters.try_emplace(encounter_key(summary), encounter_of(summary));
        changed |= inserted;
        changed |= describe_boss(found->second, summary);
        changed |= offer_fight(found->second, summary);
    }
    return changed;
}

// Wipes are counted here, unlike in update_from_summaries. Nothing records which fights were
// counted, so a second call for the same fight counts it twice.
void PersonalBests::archive_fight(FightSummary const& summary)
{
    if (!counts_for_encounter(summary))
        return;
    auto [found, inserted] = m_file.encounters.try_emplace(encounter_key(summary), encounter_of(summary));
    Encounter& encounter = found->second;
    // An existing encounter keeps its description, so a removed fight does not overwrite what a
    // listed one supplied.
    if (inserted)
        describe_boss(encounter, summary);
    if (summary.outcome == KILL)
        count_one(encounter.archived.kills);
    else if (summary.outcome == WIPE)
        count_one(encounter.archived.wipes);
    else
        count_one(encounter.archived.unconfirmed);
}

// No runner-up is remembered, so an emptied slot stays empty until fights are offered again, and
// then takes the first one that qualifies.
bool PersonalBests::forget_fight(std::string_view fight_id)
{
    bool changed = false;
    auto forget = [&](std::optional<Best>& slot) {
        if (slot && slot->fight_id == fight_id) {
            slot.reset();
            changed = true;
        }
    };
    for (auto& [key, encounter] : m_file.encounters) {
        forget(encounter.fastest);
        forget(encounter.my_dps);
        forget(encounter.party_dps);
    }
    return changed;
}

std::unordered_set<std::string> PersonalBests::fight_ids() const
{
    std::unordered_set<std::string> ids;
    for (auto const& [key, encounter] : m_file.encounters) {
        // Pointers avoid copying the slots. A fight that holds several slots appears once in the
        // set.
        for (auto const* slot : { &encounter.fastest, &encounter.my_dps, &encounter.party_dps }) {
            if (*slot)
                ids.insert((*slot)->fight_id);
        }
    }
    return ids;
}

std::vector<Encounter> PersonalBests::encounters() const
{
    std::vector<Encounter> list;
    list.reserve(m_file.encounters.size());
    for (auto const& [key, encounter] : m_file.encounters)
        list.push_back(encounter);
    return list;
}

}
