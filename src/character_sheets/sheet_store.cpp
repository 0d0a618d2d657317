/*
 * Holds the sheets in a map under "{server}:{name}" and ties them to one JSON file. update pulls
 * readings from a SheetSource into the local character's sheet; when that alters the sheet, it
 * sets the dirty flag and raises the generation. save writes only while the flag is set, and
 * changed_since copies the sheets only when the generation differs from the caller's. One mutex
 * guards this state, while file access happens outside it. load replaces the whole map, so it
 * belongs before the first update.
 */
#include "character_sheets/sheet_store.h"

#include "atomic_file/atomic_file.h"
#include "base/text.h"
#include "logging/log.h"
#include "json/json.h"

#include <cerrno>
#include <fmt/format.h>
#include <fstream>
#include <sstream>

namespace ky::character_sheets {

namespace {

// The file's bytes; none when it is absent or cannot be read, which at a first
// start is the normal case.
std::optional<std::string> read_sheets_file(std::filesystem::path const& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad())
        return std::nullopt;
    return std::move(contents).str();
}

std::filesystem::path bad_copy_path(std::filesystem::path const& path)
{
    // The suffix is appended to the full name: "character_sheets.json" becomes
    // "character_sheets.json.bad".
    std::filesystem::path copy = path;
    copy += ".bad";
    return copy;
}

// A partial stat change adds and overwrites; it never removes a stat.
StatMap merged_stats(StatMap held, StatMap const& changed)
{
    for (auto const& [id, value] : changed)
        held.insert_or_assign(id, value);
    return held;
}

// Whether a skills block brings anything the sheet lacks: a non-empty skill
// list that differs, else a non-empty speciality list that differs.
bool brings_news(SkillsReading const& reading, Sheet const& sheet)
{
    if (!reading.levels.empty() && reading.levels != sheet.skills)
        return true;
    return !reading.specialities.empty() && reading.specialities != sheet.specialities;
}

}

// A name that is not valid UTF-8 comes back as it is, blanks included.
std::string_view trimmed_sheet_name(std::string_view name)
{
    if (!is_valid_utf8(name))
        return name;
    return trim_whitespace(name);
}

std::string sheet_key(std::uint16_t server, std::string_view name) { return fmt::format("{}:{}", server, trimmed_sheet_name(name)); }

// Fails as a whole only for text that does not parse or whose top level is not an object. A sheet
// that does not read is set down in `unreadable` with its error, and the others are still taken.
Result<SheetsDocument> read_sheets_document(std::string_view text)
{
    auto parsed = KY_TRY(json::parse_text(text));
    if (parsed.kind() != json::Value::Kind::Object) {
        auto error = json::invalid_type(parsed, "a map");
        return Error(error.message + json::position_suffix(text, error.offset));
    }
    SheetsDocument document;
    for (auto const& member : parsed.members()) {
        Sheet sheet;
        auto status = json::Codec<Sheet>::read(member.value, sheet);
        if (!status) {
            document.unreadable.emplace_back(
                to_valid_utf8(member.key), to_valid_utf8(status.error().message) + json::position_suffix(text, status.error().offset));
            continue;
        }
        // The key is used as the file has it, not rebuilt from the sheet's server and name.
        document.sheets.insert_or_assign(member.key, std::move(sheet));
    }
    return document;
}

std::string write_sheets_document(std::map<std::string, Sheet> const& sheets)
{
    std::string out;
    out.reserve(128);
    json::Writer writer(out);
    json::Codec<std::map<std::string, Sheet>>::write(writer, sheets);
    return out;
}

void SheetStore::load(std::filesystem::path const& path)
{
    auto text = read_sheets_file(path);
    if (!text)
        return;
    auto document = read_sheets_document(*text);
    bool const whole_unreadable = !document.has_value();
    if (whole_unreadable)
        KY_WARN("character sheets: {} unreadable: {}", path.string(), document.error().message());
    else {
        for (auto const& [key, error] : document->unreadable)
            KY_WARN("character sheets: {} unreadable: sheet {}: {}", path.string(), key, error);
    }
    // Whatever did not read stays on disk beside the file the next save writes.
    bool keep_file = false;
    if (whole_unreadable || !document->unreadable.empty()) {
        auto copy = bad_copy_path(path);
        if (atomic_file::write_atomic(copy, *text))
            KY_WARN("character sheets: kept a copy of {} as {}", path.string(), copy.string());
        else {
            KY_WARN("character sheets: could not keep a copy of {}; it will not be replaced", path.string());
            keep_file = true;
        }
    }
    std::lock_guard lock(m_mutex);
    // Or-ed, so a later load that goes well does not lift an earlier block on saving. It is
    // recorded before the return below, because an unreadable file is the case that needs it.
    m_keep_file = m_keep_file || keep_file;
    if (whole_unreadable)
        return;
    KY_INFO("character sheets: {} read back", document->sheets.size());
    // The dirty flag stays as it was, since what was just read needs no writing back; the
    // generation moves so that changed_since reports the new sheets.
    m_sheets = std::move(document->sheets);
    m_generation += 1;
}

void SheetStore::save(std::filesystem::path const& path)
{
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        if (!m_dirty || m_keep_file)
            return;
        // Cleared under the same lock that takes the text, before the write. An update during the
        // write sets it again and is kept for the next save; clearing it afterwards would lose
        // that change. A failed write sets it back so that the next save retries.
        m_dirty = false;
        text = write_sheets_document(m_sheets);
    }
    if (atomic_file::write_atomic(path, text))
        return;
    KY_WARN("character sheets: could not write {}", path.string());
    std::lock_guard lock(m_mutex);
    m_dirty = true;
}

void SheetStore::update(SheetSource& source, std::int64_t now)
{
    SheetIdentity const identity = source.identity();
    // Without a name and a nonzero server there is no key, so nothing is touched.
    if (!identity.name || identity.server == 0)
        return;
    std::string const name(trimmed_sheet_name(*identity.name));
    if (name.empty())
        return;
    std::string const key = fmt::format("{}:{}", identity.server, name);

    // Held to the end, calls to the source included: a source that called back into the store
    // would lock the mutex a second time.
    std::lock_guard lock(m_mutex);
    // True when the local character differs from the last update's, even if its sheet has long
    // existed: going from A to B and back to A makes it true at each switch.
    bool const is_new = m_last_key != key;
    auto [place, inserted] = m_sheets.try_emplace(key);
    Sheet& sheet = place->second;
    if (inserted) {
        sheet.name = name;
        sheet.server_id = identity.server;
        sheet.seen_at = now;
    }
    Sheet const before = sheet;

    // An absent value means not known at the moment, so the sheet keeps what it holds.
    if (identity.character_class)
        sheet.character_class = identity.character_class;
    if (identity.level)
        sheet.level = identity.level;
    if (identity.combat_power)
        sheet.combat_power = identity.combat_power;
    if (identity.gear_score)
        sheet.gear_score = identity.gear_score;
    if (auto id = source.character_id())
        sheet.character_id = id;

    if (is_new) {
        sheet.seen_at = now;
        m_last_key = key;
        // Works the other way round: the stored genus is handed to a source that has none yet.
        if (!source.local_genus() && sheet.genus)
            source.seed_genus(name, *sheet.genus);
    }

    // The count is noted only once a record arrives, so a missing record is asked for again at the
    // next update. A record under another name counts as seen and is dropped.
    if (std::uint64_t const changes = source.genus_changes(); changes != m_genus_seen) {
        if (auto record = source.genus_record()) {
            m_genus_seen = changes;
            if (trimmed_sheet_name(record->first) == name && sheet.genus != record->second) {
                sheet.genus = std::move(record->second);
                sheet.genus_at = now;
            }
        }
    }

    if (auto skills = source.skills_since(m_skills_seen)) {
        m_skills_seen = skills->changes;
        if (brings_news(*skills, sheet) && skills->owner && trimmed_sheet_name(*skills->owner) == name) {
            // An empty list does not clear the held one; the two lists are replaced independently
            // but share one time.
            if (!skills->levels.empty())
                sheet.skills = std::move(skills->levels);
            if (!skills->specialities.empty())
                sheet.specialities = std::move(skills->specialities);
            sheet.skills_at = now;
        }
    }

    take_stats(sheet, source, now);

    if (sheet != before) {
        m_dirty = true;
        m_generation += 1;
    }
}

// Runs under the mutex that update holds. The change count is read before the stats, so a change
// arriving between the two calls leaves the count behind and is picked up by the next update.
void SheetStore::take_stats(Sheet& sheet, SheetSource& source, std::int64_t now)
{
    std::uint64_t const changes = source.stats_changes();
    if (changes == m_stats_seen)
        return;
    auto reading = source.current_stats();
    if (!reading)
        return;
    m_stats_seen = changes;
    // Both entity ids must be present and equal. A reading of another entity is already marked as
    // seen and is not looked at again.
    std::optional<std::uint32_t> const local = reading->entity ? source.local_entity() : std::nullopt;
    bool const local_player = reading->entity && local && *reading->entity == *local;
    if (!local_player)
        return;
    if (reading->complete && !reading->values.empty()) {
        // Copied before the move below empties reading->values.
        sheet.base_stats = reading->values;
        sheet.base_stats_at = now;
    }
    // With {1: 10, 2: 20} held, a complete reading {1: 12} gives {1: 12}; a partial one gives {1:
    // 12, 2: 20}.
    StatMap candidate = reading->complete ? std::move(reading->values) : merged_stats(sheet.stats, reading->values);
    if (candidate.empty() || candidate == sheet.stats)
        return;
    sheet.stats = std::move(candidate);
    sheet.stats_at = now;
    // Taken only when the stats change, so the buffs belong to the same moment as stats_at.
    sheet.buffs_at_stats = source.local_buff_ids();
}

std::vector<Sheet> SheetStore::all() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Sheet> sheets;
    sheets.reserve(m_sheets.size());
    for (auto const& [key, sheet] : m_sheets)
        sheets.push_back(sheet);
    return sheets;
}

std::optional<SheetList> SheetStore::changed_since(std::uint64_t generation) const
{
    std::lock_guard lock(m_mutex);
    // Tested for inequality, not order. The list carries the generation read under this same lock,
    // for the caller to pass next time.
    if (generation == m_generation)
        return std::nullopt;
    SheetList list { m_generation, {} };
    list.sheets.reserve(m_sheets.size());
    for (auto const& [key, sheet] : m_sheets)
        list.sheets.push_back(sheet);
    return list;
}

SheetStore& SheetStore::process_store()
{
    // Built on the first call; C++ makes that initialization happen once even when threads race to
    // it.
    static SheetStore store;
    return store;
}

}
