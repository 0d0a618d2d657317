#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "data_files/game_tables.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ky::combat {

// One kept game message: when it was observed (the packet's time) and its
// bytes from the length varint on.
struct KeptMessage {
    std::int64_t at { 0 };
    std::vector<std::uint8_t> bytes;

    bool operator==(KeptMessage const&) const = default;
};

// The kept messages of one dungeon entry: the map load that opened it, the
// last party roster, the last dungeon state and the last spawn of each entity.
struct LedgerEntry {
    // A dungeon with more entities than this forgets the oldest spawn first.
    static constexpr std::size_t MAX_SPAWNS = 4'096;

    std::optional<KeptMessage> map_load;
    std::optional<KeptMessage> roster;
    std::optional<KeptMessage> run;
    HashMap<EntityId, KeptMessage> spawns;

    // Copies of every kept message, oldest first. Messages of the same
    // millisecond come as map load, roster, dungeon state, then the spawns by
    // entity id.
    std::vector<KeptMessage> messages() const;
};

// The messages that saving a fight takes along: the current entry's and, while
// the ledger still holds one, the previous entry's with the time it was
// replaced.
struct PreviousEntry {
    std::int64_t switched_ms { 0 };
    std::vector<KeptMessage> messages;

    bool operator==(PreviousEntry const&) const = default;
};

struct EntryMessages {
    std::vector<KeptMessage> current;
    std::optional<PreviousEntry> previous;

    bool operator==(EntryMessages const&) const = default;
};

// What a message is to the ledger. The ledger books what it is handed; which
// messages those are is read by the capture side, in the kind table's column
// for the ledger (capture/messages/ledger_kinds.h).
enum class LedgerKind : std::uint8_t {
    NotKept,
    MapLoad, // `id` is the map id
    PartyRoster,
    DungeonState,
    Spawn, // `id` is the entity
};

struct LedgerClass {
    LedgerKind kind { LedgerKind::NotKept };
    std::uint32_t id { 0 };

    bool operator==(LedgerClass const&) const = default;
};

// A kept message with what the ledger keeps it as.
struct BookedMessage {
    LedgerClass found;
    KeptMessage message;

    bool operator==(BookedMessage const&) const = default;
};

// The messages of the dungeon entry the player is in, and of the one before
// it, so that a saved fight can take them along and a restarted meter can get
// its dungeon back from entry_ledger.json.
//
// A side store of DataStorage behind its own mutex (`ledger`), which is never
// held together with the store's main lock: the capture dispatcher's thread
// calls observe for every message, the "entry-ledger" thread and the saving of
// fights take snapshots and read the pending record back. The file itself is
// read and written outside the store (history/entry_ledger_file.h).
class EntryLedger {
public:
    // A message as the file keeps it: its time and its bytes as lower-case hex.
    using SavedMessage = std::pair<std::int64_t, std::string>;

    // The content of entry_ledger.json, fields in file order.
    struct Saved {
        std::int64_t local_id { 0 };
        std::int32_t map_id { 0 };
        std::int32_t roster_dungeon { 0 };
        SavedMessage map_load;
        std::optional<SavedMessage> roster;
        std::optional<SavedMessage> run;
        std::vector<SavedMessage> spawns; // oldest first

        bool operator==(Saved const&) const = default;
    };

    enum class SnapshotAction : std::uint8_t {
        Unchanged, // write nothing
        Remove, // delete the file
        Write, // write `saved`
    };

    struct Snapshot {
        SnapshotAction action { SnapshotAction::Unchanged };
        std::optional<Saved> saved;
    };

    // The previous entry goes along with saved fights for this long after it
    // was replaced.
    static constexpr std::int64_t PREVIOUS_KEPT_MS = 1'800'000;

    // A record read from the file with the messages of its slots as the ledger
    // books them: a slot is empty when its text held no message of the slot's
    // kind. Spawns in file order.
    struct Pending {
        Saved saved;
        std::optional<BookedMessage> map_load;
        std::optional<BookedMessage> roster;
        std::optional<BookedMessage> run;
        std::vector<BookedMessage> spawns;
    };

    // Keeps a map load, party roster, dungeon state or spawn message as `found`
    // says it is one; NotKept changes nothing. A map load of another map starts
    // a new entry (the old one becomes the previous entry when it kept a map
    // load or a spawn), one of the same map forgets the spawns; either drops a
    // pending file that was not read back yet.
    void keep(LedgerClass found, std::int64_t at, std::span<const std::uint8_t> bytes);

    // What the file should hold now for this local player (absent: none
    // identified) and the roster's dungeon. Unchanged while a file read at
    // setup waits to be read back, and while nothing changed for the same
    // player; Remove when no map load is kept, no player is identified or the
    // map is an overworld map.
    Snapshot snapshot(std::optional<std::int64_t> local, std::int32_t roster_dungeon,
        game_tables::CodeSet const& overworld = game_tables::overworld_maps());

    // Makes a record read from the file the pending one, replacing any.
    void set_pending(Pending pending);
    bool has_pending() const { return m_pending.has_value(); }

    // Consumes the pending record: none, or one of another player (logged and
    // dropped), gives nothing. Otherwise its booked messages fill the slots of
    // the current entry that are empty and add the spawns of entities without
    // a live spawn, and the record as read is returned. The spawn limit holds
    // afterwards (the newest are kept).
    std::optional<Saved> read_back(std::int64_t local);

    // The current entry's messages and the previous entry's, which is dropped
    // for good once it was replaced more than PREVIOUS_KEPT_MS before `now`.
    EntryMessages entry_messages(std::int64_t now);

    // Notes how the write of a Write snapshot went. A failed write marks the
    // ledger changed again, so the next snapshot retries it; the answer is
    // true for the first failure after a success (or since the start), which
    // the caller reports louder than the repeats.
    bool note_write(bool written);

    // For the views and tests.
    LedgerEntry const& current() const { return m_current; }
    std::optional<LedgerEntry> const& previous() const { return m_previous; }
    std::int64_t previous_switched_ms() const { return m_previous_switched_ms; }
    bool changed() const { return m_changed; }

private:
    void keep_spawn(EntityId entity, std::int64_t at, std::span<const std::uint8_t> bytes);
    void keep_map_load(std::uint32_t map, std::int64_t at, std::span<const std::uint8_t> bytes);

    std::optional<std::int64_t> m_last_local;
    std::optional<Pending> m_pending;
    LedgerEntry m_current;
    // The map of m_current's map load, as it was handed with it; none while
    // no map load is kept.
    std::optional<std::uint32_t> m_current_map;
    std::int64_t m_previous_switched_ms { 0 };
    std::optional<LedgerEntry> m_previous;
    bool m_changed { false };
    bool m_write_failing { false };
};

}
