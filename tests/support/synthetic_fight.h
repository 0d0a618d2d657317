#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

// A short fight written as the game's traffic: a marker run that locks the
// stream, spawn messages, hits of three players on a boss and two adds, damage
// over time, a heal, a summon's hits, ping requests and answers, an LZ4 bundle,
// a lost segment and a tunnelled stretch at the end.
namespace ky::test {

struct SyntheticFight {
    static constexpr std::uint16_t SERVER_PORT = 7777;
    static constexpr std::uint16_t CLIENT_PORT = 50'000;
    static constexpr std::uint32_t BOSS = 7001;
    static constexpr std::uint32_t ADD_A = 7002;
    static constexpr std::uint32_t ADD_B = 7003;
    static constexpr std::uint32_t GLADIATOR = 1001;
    static constexpr std::uint32_t RANGER = 1002;
    static constexpr std::uint32_t CLERIC = 1003;
    static constexpr std::uint32_t SUMMON = 9001;
    static constexpr std::uint32_t DOT_SKILL = 11'030'000;
    // Capture time of the first packet, Unix ms.
    static constexpr std::int64_t START_MS = 1'760'000'000'000;
    // A hit stream's first hit: its offset from the file's first packet, and
    // its amount; each later hit deals one more.
    static constexpr std::int64_t HIT_STREAM_FIRST_HIT_MS = 4'000;
    static constexpr std::uint32_t HIT_STREAM_FIRST_AMOUNT = 100;
};

enum class FightStart {
    Clean, // the capture sees the stream from a message boundary
    MidMessage, // the capture starts inside a message
};

// Writes the fight as an Ethernet pcap (server 10.0.0.1:7777 to client 10.0.0.2:50000).
// Returns false with a reason when the file cannot be written.
bool write_synthetic_fight(std::filesystem::path const& path, std::string* error = nullptr, FightStart start = FightStart::Clean);

// Writes the marker run that locks the stream, then `count` hits of the
// gladiator on the boss, `interval_ms` apart from 4 s on: hits faster than
// any meter update period. Hit i (from 0) deals HIT_STREAM_FIRST_AMOUNT + i, so
// the running total tells which hits a figure holds.
bool write_hit_stream(std::filesystem::path const& path, std::int64_t interval_ms, int count, std::string* error = nullptr);

}
