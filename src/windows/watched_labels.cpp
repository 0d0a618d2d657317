/*
 * Keeps a mutex-guarded set of window labels, and a guard that takes one label out again. The
 * guard only removes, so add must have put the label in first, and only a caller that got true
 * should make a guard for it.
 */
#include "windows/watched_labels.h"

namespace ky::windows {

bool WatchedLabels::add(std::string const& label)
{
    std::lock_guard lock(m_mutex);
    // Test and insert are one step under the lock, so of two threads adding the same label just
    // one gets true.
    return m_labels.insert(label).second;
}

void WatchedLabels::remove(std::string const& label)
{
    std::lock_guard lock(m_mutex);
    m_labels.erase(label);
}

bool WatchedLabels::contains(std::string const& label) const
{
    std::lock_guard lock(m_mutex);
    return m_labels.contains(label);
}

std::size_t WatchedLabels::size() const
{
    std::lock_guard lock(m_mutex);
    return m_labels.size();
}

FocusWatchLabels& focus_watch_labels()
{
    static FocusWatchLabels labels;
    return labels;
}

void focus_watch_done(std::string const& label) { focus_watch_labels().remove(label); }

LabelGuard::LabelGuard(WatchedLabels& labels, std::string label)
    : m_labels(&labels)
    , m_label(std::move(label))
{
}

LabelGuard::~LabelGuard() { release(); }

LabelGuard::LabelGuard(LabelGuard&& other) noexcept
    : m_labels(other.m_labels)
    , m_label(std::move(other.m_label))
{
    // A moved-from optional still holds a value; without this reset the old guard would remove the
    // label while the new one still stands for it.
    other.m_label.reset();
}

void LabelGuard::release()
{
    if (m_label)
        m_labels->remove(*m_label);
    // Emptied so that the destructor, after an early release, does not remove a label that a newer
    // watcher has added since.
    m_label.reset();
}

}
