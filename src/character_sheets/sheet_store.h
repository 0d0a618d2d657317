#pragma once

#include "base/result.h"
#include "character_sheets/sheet.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ky::character_sheets {

// The local player as the combat store knows it; absent parts are not known yet.
struct SheetIdentity {
    std::optional<std::string> name;
    std::uint16_t server { 0 }; // 0 = not known
    std::optional<std::string> character_class; // display name, "Gladiator" … "Fighter"
    std::optional<std::uint32_t> level;
    std::optional<std::int64_t> combat_power;
    std::optional<std::int32_t> gear_score;
};

// The combat store's skills block: the character it belongs to, its levels
// and its specialities, with the change count it was taken at.
struct SkillsReading {
    std::uint64_t changes { 0 };
    std::optional<std::string> owner;
    std::vector<SkillLevel> levels;
    std::vector<Specialities> specialities;
};

// The local character's stats with every recorded change applied: whether
// they come from a whole stat sheet, and the entity the latest partial change
// named.
struct StatsReading {
    StatMap values;
    bool complete { false };
    std::optional<std::uint32_t> entity;
};

// What a tick reads from the combat store. The store lives in a higher layer,
// so the program hands an implementation over it; tests hand their own. The
// tick asks for the genus, the skills and the stats only when their change
// counters moved since it last took them.
class SheetSource {
public:
    virtual ~SheetSource() = default;

    virtual SheetIdentity identity() const = 0;
    // The game's numeric id of the local character (its login character key).
    virtual std::optional<std::uint64_t> character_id() const = 0;
    // The held genus when it belongs to the local player.
    virtual std::optional<Genus> local_genus() const = 0;
    // Hands a saved genus to the combat store, which keeps it unless it holds
    // one recorded for that name already.
    virtual void seed_genus(std::string name, Genus genus) = 0;
    virtual std::uint64_t genus_changes() const = 0;
    // The held genus with the name it was recorded for.
    virtual std::optional<std::pair<std::string, Genus>> genus_record() const = 0;
    // The skills block unless nothing was recorded or `seen` is its count.
    virtual std::optional<SkillsReading> skills_since(std::uint64_t seen) const = 0;
    virtual std::uint64_t stats_changes() const = 0;
    // None while no stat of the local character was ever recorded.
    virtual std::optional<StatsReading> current_stats() const = 0;
    virtual std::optional<std::uint32_t> local_entity() const = 0;
    // The buffs on the local player now, ascending, each once.
    virtual std::vector<std::uint32_t> local_buff_ids() const = 0;
};

// A list of sheets with the generation it belongs to.
struct SheetList {
    std::uint64_t generation { 0 };
    std::vector<Sheet> sheets;
};

// The key a character's sheet is kept under: "{server}:{name}" with the name's
// white space (Unicode's) removed at both ends.
std::string sheet_key(std::uint16_t server, std::string_view name);

// A name with the Unicode white space at both ends removed; text that is not
// UTF-8 comes back as it is.
std::string_view trimmed_sheet_name(std::string_view name);

// The sheets file read: the sheets that read, and for each that did not its key
// and the reader's error text.
struct SheetsDocument {
    std::map<std::string, Sheet> sheets;
    std::vector<std::pair<std::string, std::string>> unreadable;
};

// Reads the text of character_sheets.json: one object from key to sheet, only
// white space after it. A sheet that breaks the record's rules is left out and
// named in `unreadable`; the others read. A document that is not such an
// object at all fails with the reader's text. Pure.
Result<SheetsDocument> read_sheets_document(std::string_view text);

// The file's text: one compact object, members in key order; "{}" when empty.
std::string write_sheets_document(std::map<std::string, Sheet> const& sheets);

// Every character the player played with the meter, one sheet each, kept in
// character_sheets.json. The program keeps one (process_store); tests make
// their own. Sheets are never removed. All of it is behind one mutex, taken
// before any lock of the combat store and never held over disk writes. Any
// thread.
class SheetStore {
public:
    // Reads the file back and puts what read in place of the held sheets. A
    // file that is absent or cannot be read is no news and logs nothing. A
    // document that does not read logs WARN "character sheets: {} unreadable: {}"
    // and keeps the sheets held; a sheet that does not read is skipped with the
    // same WARN naming its key and the others load. Whatever could not be read
    // is first copied beside the file as character_sheets.json.bad; when even
    // that fails, the file is never replaced in this run. Logs INFO
    // "character sheets: {} read back" with the count of sheets read.
    void load(std::filesystem::path const& path);

    // Writes the sheets to `path` through the atomic write when a tick changed
    // one since the last write; otherwise does nothing. A failed write logs WARN
    // "character sheets: could not write {}" and is tried again at the next save.
    void save(std::filesystem::path const& path);

    // One tick: copies what changed about the local player into its sheet,
    // stamping each changed part with `now` (Unix ms).
    void update(SheetSource& source, std::int64_t now);

    // Copies of every sheet, in key order.
    std::vector<Sheet> all() const;

    // None while `generation` is the current one; otherwise the current
    // generation and copies of every sheet, taken under one holding of the lock.
    std::optional<SheetList> changed_since(std::uint64_t generation) const;

    // The store the program keeps for its whole run.
    static SheetStore& process_store();

private:
    // What the sheet's stats become, and whether the values were the local
    // player's; under the lock.
    void take_stats(Sheet& sheet, SheetSource& source, std::int64_t now);

    mutable std::mutex m_mutex;
    std::map<std::string, Sheet> m_sheets;
    std::uint64_t m_generation { 0 };
    bool m_dirty { false };
    std::optional<std::string> m_last_key;
    std::uint64_t m_genus_seen { 0 };
    std::uint64_t m_skills_seen { 0 };
    std::uint64_t m_stats_seen { 0 };
    // A file that could not be read and could not be copied aside either.
    bool m_keep_file { false };
};

}
