/*
 * Cuts raw byte windows out of messages as keys and keeps each in both a hash set for lookup and a
 * queue for age, evicting from both together.
 */
#include "capture/messages/decoder_state.h"

#include <algorithm>

namespace ky::capture {

std::string EmbeddedMemory::key_at(std::span<const std::uint8_t> message, std::size_t at)
{
    // An offset past the end gives an empty key.
    at = std::min(at, message.size());
    std::size_t const end = std::min(at + WINDOW, message.size());
    return std::string(reinterpret_cast<char const*>(message.data() + at), end - at);
}

void EmbeddedMemory::remember(std::string key)
{
    if (m_keys.contains(key))
        return;
    if (m_order.size() >= LIMIT) {
        m_keys.erase(m_order.front());
        m_order.pop_front();
    }
    m_keys.insert(key);
    m_order.push_back(std::move(key));
}

}
