#pragma once

#include "capture/messages/message_hook.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ky::test {

// Collects every message the dispatcher is handed, through the message hook,
// while it lives. The hook slot is process-wide: one recorder at a time.
class MessageRecorder {
public:
    MessageRecorder()
    {
        capture::set_message_hook(std::make_shared<const std::function<void(std::span<const std::uint8_t>)>>(
            [this](std::span<const std::uint8_t> message) {
                std::lock_guard lock(m_mutex);
                m_messages.emplace_back(message.begin(), message.end());
            }));
    }
    ~MessageRecorder() { capture::set_message_hook(nullptr); }
    MessageRecorder(MessageRecorder const&) = delete;
    MessageRecorder& operator=(MessageRecorder const&) = delete;

    std::vector<std::vector<std::uint8_t>> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::size_t count() const { return messages().size(); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_messages; // guarded by m_mutex
};

}
