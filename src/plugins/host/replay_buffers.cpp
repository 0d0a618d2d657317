/*
 * Numbers events and keeps a bounded tail of each plugin's texts for replay. The two have separate
 * locks, so texts kept by racing threads may lie in another order than their numbers.
 */
#include "plugins/host/replay_buffers.h"

#include <utility>

namespace ky::plugins {

std::uint64_t ReplayBuffers::next_seq()
{
    std::lock_guard lock(m_seq_mutex);
    return ++m_seq;
}

void ReplayBuffers::keep(std::string const& plugin, std::string text)
{
    std::lock_guard lock(m_mutex);
    auto& buffer = m_buffers[plugin];
    buffer.bytes += text.size();
    buffer.texts.push_back(std::move(text));
    // A text longer than MAX_BYTES pushes out the older ones and then itself, leaving an empty
    // buffer that counts 0 bytes.
    while (buffer.texts.size() > MAX_EVENTS || (buffer.bytes > MAX_BYTES && !buffer.texts.empty())) {
        buffer.bytes -= buffer.texts.front().size();
        buffer.texts.pop_front();
    }
}

std::vector<std::string> ReplayBuffers::replay_of(std::string_view plugin) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_buffers.find(plugin);
    if (found == m_buffers.end())
        return {};
    return { found->second.texts.begin(), found->second.texts.end() };
}

void ReplayBuffers::drop(std::string_view plugin)
{
    std::lock_guard lock(m_mutex);
    auto found = m_buffers.find(plugin);
    if (found != m_buffers.end())
        m_buffers.erase(found);
}

}
