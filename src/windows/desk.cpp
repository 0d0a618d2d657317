/*
 * Keeps the program's notes about its windows in one map from label to record, next to a few
 * program-wide flags and sets, all behind one mutex. Calls that note something create the record
 * on demand, while queries only search, so asking about an unknown label adds nothing. Calls that
 * clear or take something erase the record once it is empty. Reasons to hide are stored as stamps
 * from one shared counter, so a single number says both that a reason holds and when it was added.
 */
#include "windows/desk.h"

#include <algorithm>
#include <utility>

namespace ky::windows {

namespace {

// The reason's number is its slot in added_at and holds_new, so the enumerators must run on from 0
// and stay below HIDE_REASON_COUNT; a seventh reason needs the count raised too, or it would index
// past the arrays.
std::size_t index_of(HideReason reason) { return static_cast<std::size_t>(reason); }

bool holds_any(std::array<std::uint64_t, HIDE_REASON_COUNT> const& added_at)
{
    return std::ranges::any_of(added_at, [](std::uint64_t stamp) { return stamp != 0; });
}

}

// Adding a reason twice keeps the first stamp, and so the window's place in the order. With
// last_added at 4, adding GameMenu stamps the window 5 and returns true; adding it again returns
// false and changes nothing.
bool Desk::add_reason(std::string const& label, HideReason reason)
{
    return m_records.with_lock([&](Records& records) {
        auto& stamp = records.windows[label].added_at[index_of(reason)];
        if (stamp != 0)
            return false;
        // Counted up before use, so the first stamp is 1 and 0 stays free to mean not held.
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
        if (!found->second.holds_anything())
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
            it = it->second.holds_anything() ? std::next(it) : records.windows.erase(it);
        }
        // The map was walked in label order; sorting by stamp brings back the order of adding.
        // Stamp 7 for "a" and 3 for "b" give "b", "a". No two stamps are equal, so the label never
        // decides.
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

// A window without a record counts as shown, and so does one whose record holds only other notes,
// such as click areas or a pending place.
bool Desk::shown(std::string const& label) const
{
    return m_records.with_lock([&](Records const& records) {
        auto found = records.windows.find(label);
        return found == records.windows.end() || !holds_any(found->second.added_at);
    });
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

// Turns the difference between two sets into stamp changes. With before {a, b} and after {b, c}, a
// loses its stamp, b keeps its old one and its place in the order, and c gets a new one. Several
// added labels are stamped in label order.
void Desk::keep_held(Records& records, HideReason reason, std::set<std::string> const& before, std::set<std::string> const& after)
{
    for (auto const& label : before) {
        if (after.contains(label))
            continue;
        // The set before was read from these records under the same lock, so the label is sure to
        // have a record and the result of find needs no check.
        auto found = records.windows.find(label);
        found->second.added_at[index_of(reason)] = 0;
        if (!found->second.holds_anything())
            records.windows.erase(found);
    }
    for (auto const& label : after) {
        if (!before.contains(label))
            records.windows[label].added_at[index_of(reason)] = ++records.last_added;
    }
}

// The test and the mark are one step under the lock, so of two threads that open the same window
// only one gets true. That one must see to end_opening, as OpeningGuard does; until then further
// openings are refused.
bool Desk::begin_opening(std::string const& label)
{
    return m_records.with_lock([&](Records& records) { return !std::exchange(records.windows[label].opening, true); });
}

void Desk::end_opening(std::string const& label)
{
    m_records.with_lock([&](Records& records) {
        if (auto found = records.windows.find(label); found != records.windows.end()) {
            found->second.opening = false;
            drop_if_empty(records, label);
        }
    });
}

bool Desk::opening(std::string const& label) const
{
    return m_records.with_lock([&](Records const& records) {
        auto found = records.windows.find(label);
        return found != records.windows.end() && found->second.opening;
    });
}

void Desk::set_click_areas(std::string const& label, plugins::widgets::ClickAreas areas)
{
    m_records.with_lock([&](Records& records) { records.windows[label].click_areas = std::move(areas); });
}

std::optional<plugins::widgets::ClickAreas> Desk::click_areas(std::string const& label) const
{
    return m_records.with_lock([&](Records const& records) -> std::optional<plugins::widgets::ClickAreas> {
        auto found = records.windows.find(label);
        if (found == records.windows.end())
            return std::nullopt;
        return found->second.click_areas;
    });
}

void Desk::forget_click_areas(std::string const& label)
{
    m_records.with_lock([&](Records& records) {
        if (auto found = records.windows.find(label); found != records.windows.end()) {
            found->second.click_areas.reset();
            drop_if_empty(records, label);
        }
    });
}

bool Desk::note_pending_place(std::string const& label, shell::Point place)
{
    return m_records.with_lock([&](Records& records) {
        auto& pending = records.windows[label].pending_place;
        // Read before the assignment below, which would make it false every time. Three moves in a
        // row answer true, false, false, and the next move after take_pending_place answers true
        // again.
        bool const first = !pending.has_value();
        pending = place;
        return first;
    });
}

std::optional<shell::Point> Desk::take_pending_place(std::string const& label)
{
    return m_records.with_lock([&](Records& records) -> std::optional<shell::Point> {
        auto found = records.windows.find(label);
        if (found == records.windows.end())
            return std::nullopt;
        auto const place = std::exchange(found->second.pending_place, std::nullopt);
        drop_if_empty(records, label);
        return place;
    });
}

void Desk::note_stand_in(std::string const& label, bool created_new)
{
    m_records.with_lock([&](Records& records) { records.windows[label].stand_in_created_new = created_new; });
}

bool Desk::drop_stand_in(std::string const& label)
{
    return m_records.with_lock([&](Records& records) {
        auto found = records.windows.find(label);
        if (found == records.windows.end() || !found->second.stand_in_created_new)
            return false;
        found->second.stand_in_created_new.reset();
        drop_if_empty(records, label);
        return true;
    });
}

std::vector<StandIn> Desk::take_stand_ins()
{
    return m_records.with_lock([&](Records& records) {
        std::vector<StandIn> taken;
        for (auto it = records.windows.begin(); it != records.windows.end();) {
            if (auto created_new = std::exchange(it->second.stand_in_created_new, std::nullopt))
                taken.push_back({ it->first, *created_new });
            it = it->second.holds_anything() ? std::next(it) : records.windows.erase(it);
        }
        return taken;
    });
}

void Desk::note_open_foreground(std::string const& label, OpenForeground foreground)
{
    m_records.with_lock([&](Records& records) { records.windows[label].open_foreground = foreground; });
}

std::optional<OpenForeground> Desk::take_open_foreground(std::string const& label)
{
    return m_records.with_lock([&](Records& records) -> std::optional<OpenForeground> {
        auto found = records.windows.find(label);
        if (found == records.windows.end())
            return std::nullopt;
        auto const foreground = std::exchange(found->second.open_foreground, std::nullopt);
        drop_if_empty(records, label);
        return foreground;
    });
}

void Desk::keep_layout_places(std::vector<SavedPlace> const& places)
{
    m_records.with_lock([&](Records& records) {
        // The old places go first, so a window missing from the new list does not keep one from an
        // earlier editing. Its record survives when it holds anything else.
        for (auto it = records.windows.begin(); it != records.windows.end();) {
            it->second.layout_place.reset();
            it = it->second.holds_anything() ? std::next(it) : records.windows.erase(it);
        }
        for (auto const& saved : places)
            records.windows[saved.label].layout_place = saved.place;
    });
}

std::vector<SavedPlace> Desk::take_layout_places()
{
    return m_records.with_lock([&](Records& records) {
        std::vector<SavedPlace> taken;
        for (auto it = records.windows.begin(); it != records.windows.end();) {
            if (auto place = std::exchange(it->second.layout_place, std::nullopt))
                taken.push_back({ it->first, *place });
            it = it->second.holds_anything() ? std::next(it) : records.windows.erase(it);
        }
        return taken;
    });
}

std::vector<SavedPlace> Desk::layout_places() const
{
    return m_records.with_lock([&](Records const& records) {
        std::vector<SavedPlace> places;
        for (auto const& [label, window] : records.windows) {
            if (window.layout_place)
                places.push_back({ label, *window.layout_place });
        }
        return places;
    });
}

void Desk::note_own_move(std::string const& label, std::chrono::steady_clock::time_point at)
{
    m_records.with_lock([&](Records& records) { records.windows[label].own_move = at; });
}

bool Desk::moved_by_us_within(std::string const& label, std::chrono::steady_clock::time_point now, std::chrono::milliseconds span) const
{
    return m_records.with_lock([&](Records const& records) {
        auto found = records.windows.find(label);
        // The comparison is strict: with a span of 500 ms a move 499 ms ago counts and one exactly
        // 500 ms ago does not. A move noted later than now gives a negative difference and counts
        // too.
        return found != records.windows.end() && found->second.own_move && now - *found->second.own_move < span;
    });
}

bool Desk::set_layout_editing(bool on)
{
    // The old value comes back from the same locked step that sets the new one, so when two
    // callers turn editing on at once, one sees false and the other true.
    return m_records.with_lock([&](Records& records) { return std::exchange(records.layout_editing, on); });
}

bool Desk::layout_editing() const
{
    return m_records.with_lock([](Records const& records) { return records.layout_editing; });
}

void Desk::set_fp_pin_shown(bool shown)
{
    m_records.with_lock([&](Records& records) { records.fp_pin_shown = shown; });
}

bool Desk::fp_pin_shown() const
{
    return m_records.with_lock([](Records const& records) { return records.fp_pin_shown; });
}

void Desk::remember_for_reopen(std::string const& id, bool add)
{
    m_records.with_lock([&](Records& records) {
        if (add)
            records.reopen.insert(id);
        else
            records.reopen.erase(id);
    });
}

std::vector<std::string> Desk::reopen_ids() const
{
    return m_records.with_lock([](Records const& records) { return std::vector<std::string>(records.reopen.begin(), records.reopen.end()); });
}

// Decides whether a record may be erased, so a new field in Window must be added here too, or its
// value can be lost at the next clean-up of that label. The optionals count when set, whatever
// they contain: an empty list of click areas still keeps the record.
bool Desk::Window::holds_anything() const
{
    return holds_any(added_at) || opening || click_areas || pending_place || stand_in_created_new || open_foreground || layout_place || own_move;
}

// Looks the label up again and may erase its record, so an iterator the caller still has must not
// be used afterwards.
void Desk::drop_if_empty(Records& records, std::string const& label)
{
    if (auto found = records.windows.find(label); found != records.windows.end() && !found->second.holds_anything())
        records.windows.erase(found);
}

}
