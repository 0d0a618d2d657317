#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ky::combat {

// One server of a pairing and the side it fights on.
struct MatchupServer {
    std::uint16_t server { 0 }; // 1000..2999
    std::uint8_t side { 0 }; // 1 or 2

    bool operator==(MatchupServer const&) const = default;
};

// The game's current pairing of servers into two sides in its cross-server areas.
struct Matchup {
    std::array<std::uint8_t, 2> kind {}; // the two bytes after the opcode
    std::vector<MatchupServer> servers; // 1 to 8, in message order

    bool operator==(Matchup const&) const = default;
};

// The latest pairing with a change counter. The process keeps one (`the()`);
// tests build their own. Any thread: the capture dispatcher stores, the plugin
// feed and the store's writers read.
class MatchupSlot {
public:
    static MatchupSlot& the();

    // Replaces the pairing when it differs from the one held (kind and every
    // entry in order), with an INFO line, and raises the counter.
    void store(Matchup const& matchup);
    // The pairing and its counter, unless the counter still equals `seen` (read
    // without the mutex, so an idle poll costs one atomic load) or the slot is empty.
    std::optional<std::pair<std::uint64_t, Matchup>> take_if_changed(std::uint64_t seen) const;
    std::optional<Matchup> current() const;
    std::uint64_t counter() const { return m_counter.load(std::memory_order_acquire); }

private:
    mutable std::mutex m_mutex;
    std::optional<Matchup> m_matchup; // guarded by m_mutex
    // Raised under m_mutex after each replacement; read without it.
    std::atomic<std::uint64_t> m_counter { 0 };
};

// The process-wide pairing: `MatchupSlot::the()` as free functions.
namespace matchup {

void store(Matchup const& matchup);
std::optional<std::pair<std::uint64_t, Matchup>> take_if_changed(std::uint64_t seen);
std::optional<Matchup> current();

// {"kind":[k0,k1],"servers":[{"server":S,"side":D},...]} as compact JSON text.
std::string to_json(Matchup const& matchup);

// The plugins' Abyss pairing of a server: no server has one to give.
std::optional<std::string> abyss_pairing_json(std::uint16_t server);

// "[(1001, 2), (1002, 1)] (kind [0a, 01])", the text of the change line.
std::string describe(Matchup const& matchup);

}

}
