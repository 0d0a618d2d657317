// Reads arbitrary bytes as entry_ledger.json at an arbitrary time and reads the
// result back into a ledger, checking that a record comes back with at most
// 4,096 spawns and its file kept, that anything else deletes the file, that
// nothing else in the folder is touched, and that the read-back keeps the spawn
// limit and only messages of their slot's kind. Input: eight bytes of "now",
// then the file.

#include "capture/messages/ledger_kinds.h"
#include "combat/store/ledger/entry_ledger.h"
#include "history/entry_ledger_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <unistd.h>

namespace {

using namespace ky;
using combat::EntryLedger;
using combat::LedgerEntry;
using combat::LedgerKind;

std::filesystem::path const& folder()
{
    static std::filesystem::path const path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "entry-ledger-fuzz-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            std::abort();
        return std::filesystem::path(name);
    }();
    return path;
}

void check_slot(std::optional<combat::KeptMessage> const& slot, LedgerKind kind)
{
    if (slot && capture::ledger_class(slot->bytes).kind != kind)
        __builtin_trap();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::int64_t now = 0;
    if (size >= sizeof now) {
        std::memcpy(&now, data, sizeof now);
        data += sizeof now;
        size -= sizeof now;
    }
    auto const path = folder() / "entry_ledger.json";
    auto const neighbour = folder() / "other.json";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
        std::ofstream other(neighbour, std::ios::trunc);
        other << "{}";
    }

    std::optional<EntryLedger::Saved> saved = history::read_entry_ledger(path, now);
    if (std::filesystem::exists(path) != saved.has_value() || !std::filesystem::exists(neighbour))
        __builtin_trap();
    std::size_t entries = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(folder()))
        ++entries;
    if (entries != (saved ? 2u : 1u))
        __builtin_trap();
    if (!saved)
        return 0;
    if (saved->spawns.size() > LedgerEntry::MAX_SPAWNS)
        __builtin_trap();

    EntryLedger ledger;
    ledger.set_pending(capture::pending_record(*saved));
    if (!ledger.read_back(saved->local_id))
        __builtin_trap();
    LedgerEntry const& current = ledger.current();
    if (current.spawns.size() > LedgerEntry::MAX_SPAWNS)
        __builtin_trap();
    check_slot(current.map_load, LedgerKind::MapLoad);
    check_slot(current.roster, LedgerKind::PartyRoster);
    check_slot(current.run, LedgerKind::DungeonState);
    for (auto const& [entity, message] : current.spawns) {
        if (capture::ledger_class(message.bytes) != combat::LedgerClass { LedgerKind::Spawn, entity })
            __builtin_trap();
    }
    (void)ledger.snapshot(saved->local_id, 0);
    return 0;
}
