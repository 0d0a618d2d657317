#pragma once

#include "combat/store/core/store_core.h"
#include "combat/store/ledger/entry_ledger.h"

#include <cstdint>
#include <span>
#include <utility>

namespace ky::combat {

// The entry ledger's records. Every call may read the ledger back first, so
// each is a write; each takes the ledger's mutex and the main lock one after
// the other, never both at once. Its file is read and written outside the
// store (history/entry_ledger_file.h). Any thread.
class LedgerWrite {
public:
    explicit LedgerWrite(StoreCore& core)
        : m_core(core)
    {
    }

    // Hands the ledger a message the capture side found it keeps, as `found`
    // (see EntryLedger::keep); one it does not keep takes no lock.
    void keep(LedgerClass found, std::int64_t at, std::span<const std::uint8_t> bytes);
    // Keeps a record read from entry_ledger.json pending until the local
    // player is identified, replacing any.
    void take_record(EntryLedger::Pending record);
    // Reads the pending record back once the game's records bound the local
    // player, and gives a store that knows no map yet the saved map and
    // dungeon.
    void confirm();
    // Confirms, then what the file should hold now for the identified player
    // and the roster's dungeon (see EntryLedger::snapshot).
    EntryLedger::Snapshot snapshot();
    // Notes how the write of a Write snapshot went; true for the first failure
    // in a row (see EntryLedger::note_write).
    bool note_write(bool written);
    // The current and the previous entry's kept messages (confirming first).
    EntryMessages entry_messages();
    // Runs `function` on the ledger under its mutex, for tests.
    template<typename F>
    decltype(auto) with_ledger(F&& function)
    {
        return m_core.with_ledger(std::forward<F>(function));
    }

private:
    StoreCore& m_core;
};

}
