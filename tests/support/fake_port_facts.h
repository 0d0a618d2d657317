#pragma once

#include "capture/pcap/port_facts.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ky::test {

// Port facts and a clock that the test sets, in place of the capture
// dispatcher's detector. Any thread: capture threads may read while the test
// thread writes.
class FakePortFacts final : public capture::PortFactsSource {
public:
    explicit FakePortFacts(std::uint64_t now = 0)
        : m_now(now)
    {
    }

    std::uint64_t now_ms() const override { return m_now.load(); }

    capture::PortFacts port_facts() const override
    {
        std::lock_guard lock(m_mutex);
        return m_facts;
    }

    void advance(std::uint64_t milliseconds) { m_now.fetch_add(milliseconds); }

    void set_published_port(std::uint32_t port)
    {
        std::lock_guard lock(m_mutex);
        m_facts.published_port = port;
    }

    void set(capture::PortFacts const& facts)
    {
        std::lock_guard lock(m_mutex);
        m_facts = facts;
    }

private:
    std::atomic<std::uint64_t> m_now;
    // Guards m_facts.
    mutable std::mutex m_mutex;
    capture::PortFacts m_facts; // guarded by m_mutex
};

}
