#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ky::plugins {

// The numbered events kept for pages opened or reloaded later in the run, per
// plugin as compact JSON texts, oldest first, at most MAX_EVENTS and MAX_BYTES of
// text a plugin. One per host. Any thread.
class ReplayBuffers {
public:
    static constexpr std::size_t MAX_EVENTS = 20000;
    static constexpr std::size_t MAX_BYTES = 2 * 1024 * 1024;

    // The next number of the run, from 1.
    std::uint64_t next_seq();

    void keep(std::string const& plugin, std::string text);
    // The plugin's kept texts, oldest first; none when it has no buffer.
    std::vector<std::string> replay_of(std::string_view plugin) const;
    // A plugin turned off loses what was kept for it.
    void drop(std::string_view plugin);

private:
    struct Buffer {
        std::deque<std::string> texts;
        std::size_t bytes { 0 };
    };

    std::mutex m_seq_mutex; // guards m_seq
    std::uint64_t m_seq { 0 }; // guarded by m_seq_mutex
    mutable std::mutex m_mutex; // guards m_buffers
    std::map<std::string, Buffer, std::less<>> m_buffers; // guarded by m_mutex
};

}
