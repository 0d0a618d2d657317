#pragma once

#include "support/wire.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A short fight written as the game's traffic: a marker run that locks the
// stream; a skirmish in the open world, handed over and cleared by a zone
// change; the map load and run state of a dungeon; the local player's self
// record, a party roster naming it and a party join; two players' spawns with their
// profiles, a name list, spawn messages (among them a summon's with its parent
// record), hits of four players on a boss and two adds, damage over time, a
// heal, a summon's hits, ping requests and answers, an LZ4 bundle, a lost
// segment, a tunnelled stretch and a record that tells a player's server.
// Around the boss fight: buffs and debuffs added, changed and removed on the
// boss and on the players; two players of another server who strike the local
// player before the boss fight, its fall during it (its HP falls to 0, a kill
// record names its killer), its rise and its kill of one of them. The boss
// carries a stagger gauge that the players' hits deplete twice before it
// breaks; HP updates give its maximum, and a kill notice ends it after the
// last hit.
namespace ky::test {

struct SyntheticFight {
    static constexpr std::uint16_t SERVER_PORT = 7777;
    static constexpr std::uint16_t CLIENT_PORT = 50'000;
    static constexpr std::uint32_t BOSS = 7001;
    // The boss's NPC code, carried by its spawn when the fight is written with
    // BossSpawn::WithCode and by the hit stream's: a code no built-in table
    // knows, so only a game data folder (history_game_data) makes it a boss.
    static constexpr std::uint32_t BOSS_CODE = 2'410'001;
    static constexpr std::uint32_t ADD_A = 7002;
    static constexpr std::uint32_t ADD_B = 7003;
    // The local player, a gladiator, bound by its self record.
    static constexpr std::uint32_t GLADIATOR = 1001;
    // The local player's flight power in write_synthetic_fight_with_flight_power:
    // far from full, so the meter's refill timer has minutes to show.
    static constexpr std::uint32_t FLIGHT_POWER_NOW = 9'000;
    static constexpr std::uint32_t FLIGHT_POWER_MAX = 1'000'000;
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
    // The zero of the fight's times, Unix ms: every time below is an offset
    // from it. The marker run and the open-world skirmish come before it.
    static constexpr std::int64_t START_MS = 1'760'000'000'000;
    // The marker run's first packet (the file's first but for a mid-message
    // start's cut message); the stream locks 2.5 s later.
    static constexpr std::int64_t MARKERS_MS = -10'000;

    // The open world: a map load, the gladiator's hits on a field mob, then,
    // 2 s after the last of them, a zone change that hands that skirmish to the
    // reset listener and clears it.
    static constexpr std::int32_t FIELD_MAP = 110'010;
    static constexpr std::uint32_t FIELD_MOB = 7'100;
    static constexpr std::int64_t FIELD_MOB_TOTAL = 600 + 650;
    static constexpr std::int64_t ZONE_CHANGE_MS = -4'000;
    // The dungeon: its map load right after the zone change, its run state, and
    // the party roster that announces it.
    static constexpr std::int32_t DUNGEON_MAP = 650'100;
    static constexpr std::int64_t DUNGEON_MAP_MS = -3'900;
    static constexpr std::int64_t DUNGEON_STATE_MS = -3'800;
    static constexpr std::int64_t DUNGEON_DEADLINE_MS = 1'200'000; // after the run state's time

    // The party: a complete roster of the gladiator (slot 1), the assassin
    // (slot 2) and the elementalist (slot 3) at 3.56 s, after the self record
    // named the local player; the templar joins in slot 4 at 3.57 s.
    static constexpr std::uint32_t PARTY_ID = 31'337;
    static constexpr std::int32_t ASSASSIN_GEAR_SCORE = 2'700;
    static constexpr std::int64_t ASSASSIN_COMBAT_POWER = 184'250;
    static constexpr std::int32_t ELEMENTALIST_GEAR_SCORE = 2'640;
    static constexpr std::int64_t ELEMENTALIST_COMBAT_POWER = 152'700;
    static constexpr std::int32_t TEMPLAR_GEAR_SCORE = 2'610;
    static constexpr std::int64_t TEMPLAR_COMBAT_POWER = 160'900;

    // The boss: HP 50,000 of 50,000 at 3.61 s and 46,000 at 6.05 s; a stagger
    // gauge of 1,000, full at 3.62 s, 600 at 4.25 s, 450 at 5.3 s, broken by
    // the gladiator's hit at 6 s; the kill notice at 6.8 s.
    static constexpr std::int64_t BOSS_MAX_HP = 50'000;
    static constexpr std::uint32_t BOSS_GAUGE = 1'000;
    static constexpr std::int64_t BOSS_BROKEN_MS = 6'000;
    static constexpr std::int64_t BOSS_KILLED_MS = 6'800;

    // A training session (write_training_session): a dummy whose HP is 1 at
    // 3.7 s and rises to 100,000 at 3.8 s, so it counts as a training target;
    // the gladiator's hits on it at TRAINING_HIT_MS with TRAINING_HIT_AMOUNTS,
    // and one of the elementalist's (500) at 4.2 s.
    static constexpr std::uint32_t TRAINING_DUMMY = 7'200;
    // The dummy's NPC code, carried by its spawn: one of the codes that are
    // training dummies whatever the NPC file says.
    static constexpr std::uint32_t TRAINING_DUMMY_CODE = 2'300'229;
    static constexpr std::int64_t TRAINING_HIT_MS[] = { 4'000, 4'500, 5'000, 5'001, 7'000 };
    static constexpr std::uint32_t TRAINING_HIT_AMOUNTS[] = { 100, 110, 120, 130, 140 };
    static constexpr std::int64_t TRAINING_OTHER_HIT_MS = 4'200;
    static constexpr std::uint32_t TRAINING_OTHER_HIT_AMOUNT = 500;
    // A hit stream's first hit: its offset from the file's first packet, and
    // its amount; each later hit deals one more.
    static constexpr std::int64_t HIT_STREAM_FIRST_HIT_MS = 4'000;
    static constexpr std::uint32_t HIT_STREAM_FIRST_AMOUNT = 100;
    // A long boss fight's stream of the gladiator's hits on the boss starts
    // here, after the fight's own hits (write_long_boss_fight).
    static constexpr std::int64_t BOSS_STREAM_START_MS = 7'000;
    // A solo boss fight (write_solo_boss_fight): the gladiator's hits on the
    // boss, a second apart from HIT_STREAM_FIRST_HIT_MS on, each dealing
    // HIT_STREAM_FIRST_AMOUNT; the kill notice 100 ms after the last.
    static constexpr int SOLO_BOSS_HITS = 7;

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

enum class BossSpawn {
    Plain, // the boss's spawn names no NPC code
    WithCode, // the boss's spawn carries BOSS_CODE: the boss is a mob with a code (and a kill of it a loot event)
};

// Writes the fight as an Ethernet pcap (server 10.0.0.1:7777 to client 10.0.0.2:50000).
// Returns false with a reason when the file cannot be written.
bool write_synthetic_fight(
    std::filesystem::path const& path, std::string* error = nullptr, FightStart start = FightStart::Clean, BossSpawn boss = BossSpawn::Plain);

// Writes the fight as write_synthetic_fight does, with the local player's flight
// power (FLIGHT_POWER_NOW of FLIGHT_POWER_MAX) reported 100 ms after its self record.
bool write_synthetic_fight_with_flight_power(std::filesystem::path const& path, std::string* error = nullptr);

// Writes the fight as write_synthetic_fight does with BossSpawn::WithCode, but
// the gladiator goes on striking the boss before it falls: `count` hits
// `interval_ms` apart from BOSS_STREAM_START_MS on, hit i dealing
// HIT_STREAM_FIRST_AMOUNT + i, and the kill notice 100 ms after the last of
// them (in place of BOSS_KILLED_MS).
bool write_long_boss_fight(std::filesystem::path const& path, std::int64_t interval_ms, int count, std::string* error = nullptr);

// Writes the marker run that locks the stream, the boss's spawn with its NPC
// code at 3.6 s, then `count` hits of the gladiator on the boss, `interval_ms` apart from 4 s on: hits faster than
// any meter update period. Hit i (from 0) deals HIT_STREAM_FIRST_AMOUNT + i, so
// the running total tells which hits a figure holds.
bool write_hit_stream(std::filesystem::path const& path, std::int64_t interval_ms, int count, std::string* error = nullptr);

// Writes the marker run, the gladiator's self record at 3.3 s, the boss's spawn
// with BOSS_CODE at 3.6 s, then SOLO_BOSS_HITS hits of the gladiator alone on
// it and the kill notice: a fight of 6 s that a game data folder makes a boss
// fight to save. Each of `extra` (an offset from START_MS after the marker run,
// and a whole message) goes in by its time, after the fight's own messages of
// the same time.
bool write_solo_boss_fight(
    std::filesystem::path const& path, std::vector<std::pair<std::int64_t, Bytes>> const& extra = {}, std::string* error = nullptr);

// Writes the marker run and the gladiator's self record alone, at the fight's
// times: a capture that binds the same local player and shows nothing else.
bool write_local_player_only(std::filesystem::path const& path, std::string* error = nullptr);

// Writes the marker run, the gladiator's self record, the elementalist's spawn
// and the training session on TRAINING_DUMMY.
bool write_training_session(std::filesystem::path const& path, std::string* error = nullptr);

}
