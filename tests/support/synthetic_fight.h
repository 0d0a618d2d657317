#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

// A short fight written as the game's traffic: a marker run that locks the
// stream, the local player's self record, two players' spawns with their
// profiles, a name list, spawn messages (among them a summon's with its parent
// record), hits of four players on a boss and two adds, damage over time, a
// heal, a summon's hits, ping requests and answers, an LZ4 bundle, a lost
// segment, a tunnelled stretch and a record that tells a player's server.
namespace ky::test {

struct SyntheticFight {
    static constexpr std::uint16_t SERVER_PORT = 7777;
    static constexpr std::uint16_t CLIENT_PORT = 50'000;
    static constexpr std::uint32_t BOSS = 7001;
    static constexpr std::uint32_t ADD_A = 7002;
    static constexpr std::uint32_t ADD_B = 7003;
    // The local player, a gladiator, bound by its self record.
    static constexpr std::uint32_t GLADIATOR = 1001;
    // Two players announced by their spawns, each with a profile.
    static constexpr std::uint32_t ASSASSIN = 1002;
    static constexpr std::uint32_t ELEMENTALIST = 1003;
    // A player named by a name list before its first hit; its server comes from
    // the record of the add it finished.
    static constexpr std::uint32_t TEMPLAR = 1004;
    // The assassin's summon: its spawn's parent record names its owner.
    static constexpr std::uint32_t SUMMON = 9001;
    static constexpr std::uint32_t DOT_SKILL = 11'030'000;
    // Capture time of the first packet, Unix ms.
    static constexpr std::int64_t START_MS = 1'760'000'000'000;
    // A hit stream's first hit: its offset from the file's first packet, and
    // its amount; each later hit deals one more.
    static constexpr std::int64_t HIT_STREAM_FIRST_HIT_MS = 4'000;
    static constexpr std::uint32_t HIT_STREAM_FIRST_AMOUNT = 100;

    // Who is who, as the records of the fight tell it.
    static constexpr char const* GLADIATOR_NAME = "Kaelen";
    static constexpr char const* ASSASSIN_NAME = "은빛여우";
    static constexpr char const* ELEMENTALIST_NAME = "Lunara";
    static constexpr char const* TEMPLAR_NAME = "Tessaly";
    static constexpr std::uint16_t GLADIATOR_SERVER = 1003;
    static constexpr std::uint16_t ASSASSIN_SERVER = 2012;
    static constexpr std::uint16_t ELEMENTALIST_SERVER = 1504;
    static constexpr std::uint16_t TEMPLAR_SERVER = 1012;
    static constexpr std::int32_t GLADIATOR_LEVEL = 45;
    static constexpr std::int32_t GLADIATOR_GEAR_SCORE = 2'850;
    static constexpr std::int64_t GLADIATOR_COMBAT_POWER = 215'400;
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
