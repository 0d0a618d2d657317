#include "history/fight_history.h"

#include "atomic_file/atomic_file.h"
#include "history/history_folder.h"
#include "logging/log.h"
#include "json/json.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <unistd.h>

namespace ky::history::fight_history {

std::uint64_t parse_history_limit(std::optional<std::string_view> text)
{
    constexpr std::uint64_t DEFAULT_LIMIT = 500;
    constexpr std::array<std::uint64_t, 5> OFFERED { 0, 500, 1000, 2000, 5000 };
    if (!text || text->empty())
        return DEFAULT_LIMIT;
    if (*text == "unlimited")
        return 0;
    auto digits = *text;
    if (digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return DEFAULT_LIMIT;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc {} || end != digits.data() + digits.size())
        return DEFAULT_LIMIT;
    if (std::find(OFFERED.begin(), OFFERED.end(), value) == OFFERED.end())
        return DEFAULT_LIMIT;
    return value;
}

}

namespace ky::history {

namespace {

Error invalid_id(std::string_view id)
{
    return Error(fmt::format("Invalid fight id: {}", id));
}

std::filesystem::path fight_file(std::filesystem::path const& folder, std::string_view id)
{
    return folder / fmt::format("{}.json", id);
}

void create_folder(std::filesystem::path const& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}

}

HistoryStore::HistoryStore(std::filesystem::path const& app_data_dir)
    : m_history_dir(app_data_dir / "history")
    , m_index_file(app_data_dir / "history-index.json")
    , m_bests_file(app_data_dir / "personal_bests.json")
    , m_bests(PersonalBests::load(m_bests_file))
{
    // A folder that cannot be made now is made again by the first save; until then
    // saves fail with a write error.
    create_folder(m_history_dir);
}

Result<void> HistoryStore::save_fight(combat::FightRecord const& record)
{
    if (!fight_history::is_valid_fight_id(record.id))
        return invalid_id(record.id);
    auto path = fight_file(m_history_dir, record.id);
    // The JSON writer cannot fail: every value it meets has a JSON form.
    auto text = json::to_text(record);
    // The folder may have been removed while the meter ran.
    create_folder(m_history_dir);
    if (auto written = atomic_file::write_atomic(path, text); !written)
        return Error("Write error: " + written.error().message(), written.error().code());
    invalidate_listing();
    KY_INFO("Fight saved: {}", record.id);
    prune();
    return {};
}

Result<combat::FightRecord> HistoryStore::load_fight(std::string_view id) const
{
    if (!fight_history::is_valid_fight_id(id))
        return invalid_id(id);
    return fight_history::read_fight_file(fight_file(m_history_dir, id));
}

Result<void> HistoryStore::delete_fight(std::string_view id)
{
    if (!fight_history::is_valid_fight_id(id))
        return invalid_id(id);
    auto path = fight_file(m_history_dir, id);
    if (::unlink(path.c_str()) != 0)
        return Error::from_errno(errno, "Delete error");
    invalidate_listing();
    {
        std::lock_guard lock(m_bests_mutex);
        if (m_bests.forget_fight(id))
            m_bests.save(m_bests_file);
    }
    KY_INFO("Fight deleted: {}", id);
    return {};
}

void HistoryStore::invalidate_listing()
{
    std::lock_guard lock(m_listing_mutex);
    m_listing.summaries.reset();
}

std::vector<Encounter> HistoryStore::personal_bests()
{
    // Brings the bests up to date with any change in the folder first.
    (void)list_fights();
    std::lock_guard lock(m_bests_mutex);
    return m_bests.encounters();
}

void HistoryStore::prune()
{
    std::uint64_t const limit = this->limit();
    if (limit == 0 || fight_history::folder_fingerprint(m_history_dir).count <= limit)
        return;
    // The listing offers every fight, the one just saved included, to the bests, so
    // a fight that has just become a best is protected below.
    auto candidates = list_fights();
    auto const count = fight_history::folder_fingerprint(m_history_dir).count;
    if (count <= limit)
        return;
    std::uint64_t const excess = count - limit;
    {
        std::lock_guard lock(m_bests_mutex);
        auto const protected_ids = m_bests.fight_ids();
        std::erase_if(candidates, [&](FightSummary const& summary) { return protected_ids.contains(summary.id); });
        std::stable_sort(candidates.begin(), candidates.end(),
            [](FightSummary const& a, FightSummary const& b) { return a.start_time_ms < b.start_time_ms; });
        // Every fight walked counts toward the excess, whether it goes or not, so a
        // fight that cannot be removed never takes a newer one down in its place.
        auto const walked = std::min<std::uint64_t>(excess, candidates.size());
        for (std::size_t i = 0; i < walked; ++i) {
            auto const& summary = candidates[i];
            if (!fight_history::is_valid_fight_id(summary.id)) {
                KY_WARN("Not pruning a fight with an invalid id: {}", summary.id);
                continue;
            }
            auto path = fight_file(m_history_dir, summary.id);
            if (::unlink(path.c_str()) != 0) {
                KY_WARN("Could not prune {}: {}", path.string(), Error::from_errno(errno).message());
                continue;
            }
            KY_INFO("Pruned old fight {}", path.string());
            m_bests.archive_fight(summary);
        }
        m_bests.save(m_bests_file);
    }
    invalidate_listing();
}

}
