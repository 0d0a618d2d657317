#pragma once

// The saved fights: one JSON file per fight in <app data>/history, the summary index
// history-index.json and the personal bests personal_bests.json beside that folder.
// One store per process, built by setup and kept until the process ends.
//
// Threads: any. The history jobs reach it one at a time through the history gate,
// the saves on exit and quit on their own threads; the store's three mutexes
// (summary index, listing cache, bests) keep every operation safe and are never held
// two at a time. Writers (save, delete) are also serialised by the application's
// history write lock.

#include "base/result.h"
#include "combat/records/fight_record.h"
#include "history/fight_id.h"
#include "history/personal_bests.h"
#include "history/summary_records.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::game_tables {
struct BossData;
}

namespace ky::history::fight_history {

// The limit text of dpsMeter.historyLimit → the number of fights kept; 0 keeps all.
std::uint64_t parse_history_limit(std::optional<std::string_view> text);

// The history folder's entries ending in ".json": their count and the newest
// last-write time (absent when the count is 0).
struct FolderFingerprint {
    std::uint64_t count { 0 };
    std::optional<std::filesystem::file_time_type> newest;

    bool operator==(FolderFingerprint const&) const = default;
};

// Cannot fail: an unlistable folder gives count 0, an unreadable entry is passed over.
FolderFingerprint folder_fingerprint(std::filesystem::path const& folder);

}

namespace ky::history {

// One saved fight in brief, from its record and the boss data.
FightSummary summary_from_record(combat::FightRecord const& record, game_tables::BossData const& bosses);

class HistoryStore {
public:
    // Creates the history folder (a failure is ignored) and loads the bests.
    explicit HistoryStore(std::filesystem::path const& app_data_dir);

    // Errors: "Invalid fight id: {}", "Serialization error: {}", "Write error: {}".
    Result<void> save_fight(combat::FightRecord const& record);
    // Errors: "Invalid fight id: {}", "Read error: {}", "Parse error: {}".
    Result<combat::FightRecord> load_fight(std::string_view id) const;
    // Errors: "Invalid fight id: {}", "Delete error: {}".
    Result<void> delete_fight(std::string_view id);
    // Newest first; answers from the cache while the folder is unchanged.
    std::vector<FightSummary> list_fights();
    // Every encounter in key order, after refreshing the listing.
    std::vector<Encounter> personal_bests();
    void invalidate_listing();

    void set_limit(std::uint64_t limit) { m_limit.store(limit, std::memory_order_relaxed); }
    std::uint64_t limit() const { return m_limit.load(std::memory_order_relaxed); }

    std::filesystem::path const& history_dir() const { return m_history_dir; }
    std::filesystem::path const& index_file() const { return m_index_file; }
    std::filesystem::path const& bests_file() const { return m_bests_file; }

private:
    // The listing's rebuild from the folder and the held index; writes the index
    // when it changed. Runs under the index mutex.
    std::vector<FightSummary> rebuild_listing();
    // Trims the folder to the limit after a save, keeping every fight that holds a
    // best; never fails.
    void prune();

    struct ListingCache {
        fight_history::FolderFingerprint fingerprint;
        std::optional<std::vector<FightSummary>> summaries;
    };

    std::filesystem::path m_history_dir;
    std::filesystem::path m_index_file;
    std::filesystem::path m_bests_file;

    mutable std::mutex m_index_mutex;
    std::optional<SummaryIndex> m_index; // guarded by m_index_mutex

    mutable std::mutex m_listing_mutex;
    ListingCache m_listing; // guarded by m_listing_mutex

    mutable std::mutex m_bests_mutex;
    PersonalBests m_bests; // guarded by m_bests_mutex

    std::atomic<std::uint64_t> m_limit { 500 };
};

}
