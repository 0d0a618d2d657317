/*
 * Keeps the choice of the one server port and capture device that the dispatcher reads game
 * traffic from. Ports first gather as candidates through record_candidate, observe turns one of
 * them into the lock, set_port and move_device shift an existing lock, and reset returns to
 * searching. The lock and the candidates sit behind a shared mutex, while the published port and
 * the seen times are atomics that are read without it.
 */
#include "capture/combat_port_detector.h"

#include "base/text.h"

#include "base/clock.h"
#include "base/text.h"
#include "capture/announced_port.h"
#include "logging/log.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace ky::capture {

namespace {

// Blank labels become nullopt, so a device that is present after this has at least one visible
// character.
std::optional<std::string> normalise(std::optional<std::string> const& device)
{
    if (!device)
        return std::nullopt;
    auto trimmed = trim_whitespace(*device);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

bool mentions_loopback_text(std::string_view device)
{
    return to_ascii_lower(device).find("loopback") != std::string::npos;
}

bool mentions_loopback(std::optional<std::string> const& device) { return device && mentions_loopback_text(*device); }

// An optional device as the log lines write it: Some("name") or None.
std::string describe_device(std::optional<std::string> const& device)
{
    if (!device)
        return "None";
    std::string quoted = "Some(\"";
    for (char c : *device) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\")";
}

}

// An empty clock falls back to ky::monotonic_ms. Idle times are differences between now_ms() and
// stored stamps, so both sides must come from this same clock.
CombatPortDetector::CombatPortDetector(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(ky::monotonic_ms))
{
}

std::uint64_t CombatPortDetector::now_ms() const { return m_clock(); }

// Each value is loaded separately without the mutex, so a lock change in between can give a mix of
// old and new facts.
PortFacts CombatPortDetector::port_facts() const
{
    auto const announcement = announced_port::current();
    return { published_port.load(), stream_seen_ms.load(), server_seen_ms.load(), announcement.port, announcement.at_ms };
}

void CombatPortDetector::record_candidate(std::uint16_t port, std::optional<std::string> const& raw_device)
{
    auto device = normalise(raw_device);
    std::lock_guard lock(m_lock);
    auto now = now_ms();
    if (m_locked_port) {
        // A held lock changes here only from another device to loopback for the same port, and not
        // back again.
        if (device && port == *m_locked_port && mentions_loopback_text(*device) && !mentions_loopback(m_locked_device)) {
            KY_INFO("Switching combat device to loopback: {} -> {}", describe_device(m_locked_device), *device);
            m_locked_device = device;
        }
        return;
    }
    if (m_first_candidate_ms == 0)
        m_first_candidate_ms = now;
    // A known port only gets a fresh time; it keeps the device it was first seen on.
    if (auto found = m_candidates.find(port); found != m_candidates.end()) {
        found->second.last_seen_ms = now;
        return;
    }
    // A full table gives up the port unseen for longest. m_first_candidate_ms stays, so the lock
    // delay is not started over.
    if (m_candidates.size() >= MAX_CANDIDATES) {
        auto oldest = m_candidates.begin();
        for (auto it = m_candidates.begin(); it != m_candidates.end(); ++it) {
            if (it->second.last_seen_ms < oldest->second.last_seen_ms)
                oldest = it;
        }
        m_candidates.erase(oldest);
    }
    m_candidates.emplace(port, Candidate { device, now });
}

void CombatPortDetector::observe(std::uint16_t port_a, std::uint16_t port_b, std::optional<std::string> const& raw_device)
{
    std::lock_guard lock(m_lock);
    // Only a port already recorded can be locked, so record_candidate has to run before this.
    if (m_locked_port || m_candidates.empty())
        return;
    std::uint16_t port = 0;
    if (m_candidates.contains(port_a))
        port = port_a;
    else if (m_candidates.contains(port_b))
        port = port_b;
    else
        return;
    auto device = normalise(raw_device);
    if (!device)
        device = m_candidates[port].device;
    auto now = now_ms();
    // A clock behind the first candidate counts as zero: with first 5000 and now 4990, the
    // unsigned difference would wrap to a huge value and pass the delay at once.
    auto elapsed = now > m_first_candidate_ms ? now - m_first_candidate_ms : 0;
    // Loopback locks without waiting; other devices wait until LOCK_DELAY_MS after the first
    // candidate.
    if (!mentions_loopback(device) && m_first_candidate_ms != 0 && elapsed < LOCK_DELAY_MS)
        return;
    lock_unlocked(port, device);
    published_port.store(port);
    server_seen_ms.store(now);
}

// The caller must already hold m_lock, which is not recursive.
void CombatPortDetector::lock_unlocked(std::uint16_t port, std::optional<std::string> device)
{
    if (m_locked_port)
        return;
    m_locked_port = port;
    m_locked_device = std::move(device);
    KY_INFO("Combat port locked: {} on {}", port, m_locked_device ? *m_locked_device : std::string("an unnamed device"));
    m_candidates.clear();
}

void CombatPortDetector::set_port(std::uint16_t port)
{
    std::lock_guard lock(m_lock);
    // Moves an existing lock only; without one, a port has to go through observe. The device stays
    // as it was.
    if (!m_locked_port || *m_locked_port == port)
        return;
    KY_INFO("Combat port moved: Some({}) -> {}", *m_locked_port, port);
    m_locked_port = port;
    published_port.store(port);
    server_seen_ms.store(now_ms());
}

void CombatPortDetector::move_device(std::string const& device)
{
    std::lock_guard lock(m_lock);
    if (!m_locked_port)
        return;
    auto trimmed = std::string(trim_whitespace(device));
    KY_INFO("Combat device moved: {} -> {}", describe_device(m_locked_device), trimmed);
    m_locked_device = trimmed;
}

void CombatPortDetector::set_manual_device(std::optional<std::string> const& device)
{
    std::lock_guard lock(m_lock);
    m_manual_device = normalise(device);
}

// The manual device survives, as it is a setting and not part of the lock. Zero stamps mean "not
// seen yet", which keeps the dispatcher's idle and quiet checks from firing.
void CombatPortDetector::reset()
{
    std::lock_guard lock(m_lock);
    bool was_locked = m_locked_port.has_value();
    m_locked_port.reset();
    m_locked_device.reset();
    m_candidates.clear();
    m_first_candidate_ms = 0;
    stream_seen_ms.store(0);
    server_seen_ms.store(0);
    published_port.store(0);
    if (was_locked)
        KY_INFO("Combat port lock cleared");
}

std::optional<std::uint16_t> CombatPortDetector::locked_port() const
{
    std::shared_lock lock(m_lock);
    return m_locked_port;
}

std::optional<std::string> CombatPortDetector::locked_device() const
{
    std::shared_lock lock(m_lock);
    return m_locked_device;
}

std::optional<std::string> CombatPortDetector::manual_device() const
{
    std::shared_lock lock(m_lock);
    return m_manual_device;
}

std::size_t CombatPortDetector::candidate_count() const
{
    std::shared_lock lock(m_lock);
    return m_candidates.size();
}

}
