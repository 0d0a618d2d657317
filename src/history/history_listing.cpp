#include "atomic_file/atomic_file.h"
#include "base/text.h"
#include "data_files/game_tables.h"
#include "history/fight_history.h"
#include "history/history_folder.h"
#include "logging/log.h"
#include "json/json.h"

#include <algorithm>

namespace ky::history::fight_history {

FolderFingerprint folder_fingerprint(std::filesystem::path const& folder)
{
    FolderFingerprint fingerprint;
    for (auto const& entry : json_entries(folder)) {
        ++fingerprint.count;
        if (!fingerprint.newest || entry.modified > *fingerprint.newest)
            fingerprint.newest = entry.modified;
    }
    return fingerprint;
}

}

namespace ky::history {

namespace {

// The held index as the first listing of the process finds it: a file that is
// missing, unreadable, malformed or of another version gives an empty one, and
// every fight file is then summarised again.
SummaryIndex read_index(std::filesystem::path const& file)
{
    auto text = fight_history::read_fight_text(file);
    if (!text)
        return {};
    auto index = json::read_text<SummaryIndex>(*text);
    if (!index || index->version != SummaryIndex::CURRENT_VERSION)
        return {};
    return std::move(*index);
}

}

std::vector<FightSummary> HistoryStore::list_fights()
{
    // Taken before any mutex, so a file saved while the rebuild runs changes the
    // fingerprint the next listing compares with.
    auto const fingerprint = fight_history::folder_fingerprint(m_history_dir);
    {
        std::lock_guard lock(m_listing_mutex);
        if (m_listing.summaries && m_listing.fingerprint == fingerprint)
            return *m_listing.summaries;
    }
    auto summaries = rebuild_listing();
    {
        std::lock_guard lock(m_listing_mutex);
        m_listing = { fingerprint, summaries };
    }
    {
        std::lock_guard lock(m_bests_mutex);
        if (m_bests.update_from_summaries(summaries))
            m_bests.save(m_bests_file);
    }
    return summaries;
}

std::vector<FightSummary> HistoryStore::rebuild_listing()
{
    std::lock_guard lock(m_index_mutex);
    if (!m_index)
        m_index = read_index(m_index_file);

    std::unordered_map<std::string, IndexEntry> files;
    bool summarised = false;
    for (auto& entry : fight_history::json_entries(m_history_dir)) {
        std::string key = entry.name.substr(0, entry.name.rfind('.'));
        if (!is_valid_utf8(key))
            continue;
        if (auto held = m_index->files.find(key);
            held != m_index->files.end() && held->second.size == entry.size && held->second.modified_ms == entry.modified_ms) {
            files.emplace(std::move(key), held->second);
            continue;
        }
        // A file that cannot be read or parsed gets no entry and is tried again at
        // every rebuild.
        auto record = fight_history::read_fight_file(m_history_dir / entry.name);
        if (!record)
            continue;
        files.emplace(std::move(key), IndexEntry { entry.size, entry.modified_ms, summary_from_record(*record, game_tables::boss_data()) });
        summarised = true;
    }

    auto const held_count = m_index->files.size();
    m_index->files = std::move(files);
    m_index->version = SummaryIndex::CURRENT_VERSION;
    if (m_index->files.size() != held_count || summarised) {
        if (auto written = atomic_file::write_atomic(m_index_file, json::to_text(*m_index)); !written)
            KY_WARN("History index not written: {}", written.error().message());
    }

    std::vector<FightSummary> summaries;
    summaries.reserve(m_index->files.size());
    for (auto const& [key, entry] : m_index->files)
        summaries.push_back(entry.summary);
    // Newest first; equal start times by id, so that a listing is repeatable.
    std::sort(summaries.begin(), summaries.end(), [](FightSummary const& a, FightSummary const& b) {
        if (a.start_time_ms != b.start_time_ms)
            return a.start_time_ms > b.start_time_ms;
        return a.id < b.id;
    });
    return summaries;
}

}
