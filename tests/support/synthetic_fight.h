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
// Around the boss fight: buffs and debuffs added, changed and removed on the
// boss and on the players; two players of another server who strike the local
// player before the boss fight, its fall during it (its HP falls to 0, a kill
// record names its killer), its rise and its kill of one of them.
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
    // Two players of another server, announced by their spawns with profiles:
    // the ranger kills the local player with the sorcerer's help and is killed
    // by it later.
    static constexpr std::uint32_t RANGER = 1005;
    static constexpr std::uint32_t SORCERER = 1006;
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
    static constexpr char const* RANGER_NAME = "Vorgath";
    static constexpr char const* RANGER_LEGION = "Iron Pact";
    static constexpr std::uint16_t RANGER_SERVER = 2003;
    static constexpr char const* SORCERER_NAME = "Miravel";
    static constexpr std::uint16_t SORCERER_SERVER = 2005;

    // Buffs, with times as offsets from the file's first packet. The server's
    // clock runs SERVER_CLOCK_BEHIND_MS behind the capture's.
    static constexpr std::int64_t SERVER_CLOCK_BEHIND_MS = 150;
    // The gladiator's debuff on the boss: instance 1 from 4.1 s (refreshed with
    // two stacks at 4.8 s), a second instance from 5.05 s that runs out at
    // 5.5 s, and instance 1 taken off by TAKE_OFF_SKILL at 6.4 s.
    static constexpr std::uint32_t BOSS_DEBUFF = 500'101;
    static constexpr std::uint32_t TAKE_OFF_SKILL = 11'040'000;
    // The elementalist's buff on the assassin from 4.15 s; the gladiator casts
    // it again over the same instance at 5.3 s; removed (code 3) at 6.1 s.
    static constexpr std::uint32_t PLAYER_BUFF = 600'201;
    // The gladiator's own buff from 4.05 s, still on at the end.
    static constexpr std::uint32_t SELF_BUFF = 700'301;

    // The local player's life: 15,000 at 3.65 s, 0 at 5.25 s (the kill record
    // follows in the same packet), 9,000 again at 5.9 s. It kills the ranger at 6.45 s.
    static constexpr std::int64_t GLADIATOR_DIES_MS = 5'250;
    static constexpr std::int64_t GLADIATOR_REVIVES_MS = 5'900;
    static constexpr std::int64_t RANGER_KILLED_MS = 6'450;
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
