#include "windows/desk.h"

#include <algorithm>
#include <utility>

namespace ky::windows {

namespace {

std::size_t index_of(HideReason reason) { return static_cast<std::size_t>(reason); }

bool holds_any(std::array<std::uint64_t, HIDE_REASON_COUNT> const& added_at)
{
    return std::ranges::any_of(added_at, [](std::uint64_t stamp) { return stamp != 0; });
}

}

bool Desk::add_reason(std::string const& label, HideReason reason)
{
    return m_records.with_lock([&](Records& records) {
        auto& stamp = records.windows[label].added_at[index_of(reason)];
        if (stamp != 0)
            return false;
        stamp = ++records.last_added;
        return true;
    });
}

bool Desk::drop_reason(std::string const& label, HideReason reason)
{
    return m_records.with_lock([&](Records& records) {
        auto found = records.windows.find(label);
        if (found == records.windows.end() || found->second.added_at[index_of(reason)] == 0)
            return false;
        found->second.added_at[index_of(reason)] = 0;
        if (!holds_any(found->second.added_at))
            records.windows.erase(found);
        return true;
    });
}

std::vector<std::string> Desk::drop_reason_everywhere(HideReason reason)
{
    return m_records.with_lock([&](Records& records) {
        std::vector<std::pair<std::uint64_t, std::string>> held;
        for (auto it = records.windows.begin(); it != records.windows.end();) {
            auto& stamp = it->second.added_at[index_of(reason)];
            if (stamp != 0)
                held.emplace_back(std::exchange(stamp, 0), it->first);
            it = holds_any(it->second.added_at) ? std::next(it) : records.windows.erase(it);
        }
        std::ranges::sort(held);
        std::vector<std::string> labels;
        labels.reserve(held.size());
        for (auto& [stamp, label] : held)
            labels.push_back(std::move(label));
        return labels;
    });
}

bool Desk::holds(std::string const& label, HideReason reason) const
{
    return m_records.with_lock([&](Records const& records) {
        auto found = records.windows.find(label);
        return found != records.windows.end() && found->second.added_at[index_of(reason)] != 0;
    });
}

std::vector<std::string> Desk::held_for(HideReason reason) const
{
    return m_records.with_lock([&](Records const& records) {
        std::vector<std::pair<std::uint64_t, std::string>> held;
        for (auto const& [label, window] : records.windows) {
            if (auto stamp = window.added_at[index_of(reason)]; stamp != 0)
                held.emplace_back(stamp, label);
        }
        std::ranges::sort(held);
        std::vector<std::string> labels;
        labels.reserve(held.size());
        for (auto& [stamp, label] : held)
            labels.push_back(std::move(label));
        return labels;
    });
}

bool Desk::shown(std::string const& label) const
{
    return m_records.with_lock([&](Records const& records) { return !records.windows.contains(label); });
}

void Desk::set_holds_new_windows(HideReason reason, bool holds)
{
    m_records.with_lock([&](Records& records) { records.holds_new[index_of(reason)] = holds; });
}

bool Desk::holds_new_windows(HideReason reason) const
{
    return m_records.with_lock([&](Records const& records) { return records.holds_new[index_of(reason)]; });
}

std::set<std::string> Desk::held_set(Records const& records, HideReason reason)
{
    std::set<std::string> held;
    for (auto const& [label, window] : records.windows) {
        if (window.added_at[index_of(reason)] != 0)
            held.insert(label);
    }
    return held;
}

void Desk::keep_held(Records& records, HideReason reason, std::set<std::string> const& before, std::set<std::string> const& after)
{
    for (auto const& label : before) {
        if (after.contains(label))
            continue;
        auto found = records.windows.find(label);
        found->second.added_at[index_of(reason)] = 0;
        if (!holds_any(found->second.added_at))
            records.windows.erase(found);
    }
    for (auto const& label : after) {
        if (!before.contains(label))
            records.windows[label].added_at[index_of(reason)] = ++records.last_added;
    }
}

}
