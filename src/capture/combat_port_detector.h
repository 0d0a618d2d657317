#pragma once

#include "base/rw_lock.h"
#include "capture/pcap/port_facts.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ky::capture {

// The shared memory of which TCP server port carries the game's combat stream,
// and on which capture device it shows best. The capture dispatcher drives it
// with every packet; the settings commands reset it and set the hand-chosen
// device; the capture threads read its port facts, which take no lock.
//
// Times: every stamp is a reading of the detector's clock (ky::monotonic_ms
// unless a test or a replay injects another), so that the capture threads and
// the dispatcher measure silences on one base. 0 means "never".
//
// Any thread. Every method but the atomics and the port facts takes m_lock for
// its whole run, the getters as readers: the dispatcher asks for the locked
// port several times per packet.
class CombatPortDetector : public PortFactsSource {
public:
    using Clock = std::function<std::uint64_t()>;

    // Candidates held at most while learning.
    static constexpr std::size_t MAX_CANDIDATES = 16;
    // A device other than loopback locks only this long after the first candidate.
    static constexpr std::uint64_t LOCK_DELAY_MS = 2500;

    explicit CombatPortDetector(Clock clock = {});

    // The clock that every stamp of this detector uses.
    std::uint64_t now_ms() const override;

    // The three atomics below with the port the server announced last
    // (announced_port::current()).
    PortFacts port_facts() const override;

    // A packet's source port and device name a candidate; while locked, a
    // loopback device seen on the locked port takes over as the locked device.
    void record_candidate(std::uint16_t port, std::optional<std::string> const& device);

    // A stream between two ports: locks the first of them that is a candidate,
    // at once on loopback, otherwise from LOCK_DELAY_MS after the first candidate.
    void observe(std::uint16_t port_a, std::uint16_t port_b, std::optional<std::string> const& device);

    // The locked stream moved to another server port.
    void set_port(std::uint16_t port);

    // The locked stream now shows on another device.
    void move_device(std::string const& device);

    void set_manual_device(std::optional<std::string> const& device);

    // Back to learning; the hand-chosen device stays.
    void reset();

    std::optional<std::uint16_t> locked_port() const;
    std::optional<std::string> locked_device() const;
    std::optional<std::string> manual_device() const;
    std::size_t candidate_count() const;

    // Read and written without the lock, as plain loads and stores.
    std::atomic<std::uint64_t> stream_seen_ms { 0 };
    std::atomic<std::uint64_t> server_seen_ms { 0 };
    std::atomic<std::uint32_t> published_port { 0 };

private:
    struct Candidate {
        std::optional<std::string> device;
        std::uint64_t last_seen_ms { 0 };
    };

    void lock_unlocked(std::uint16_t port, std::optional<std::string> device);

    Clock m_clock;
    // Guards every member below.
    mutable RwLock m_lock;
    std::optional<std::string> m_locked_device; // guarded by m_lock
    std::optional<std::string> m_manual_device; // guarded by m_lock
    std::map<std::uint16_t, Candidate> m_candidates; // guarded by m_lock
    std::uint64_t m_first_candidate_ms { 0 }; // guarded by m_lock
    std::optional<std::uint16_t> m_locked_port; // guarded by m_lock
};

}
