#pragma once

#include "support/server_capture.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A capture in which the local character's day and week counters, its
// inventory, its character tables, the stat values, the world tables and the
// loot, loot-roll and black-market messages each arrive at least once, after
// the self record that names the local player. Every figure is chosen so that
// what the store keeps of it can be told apart from its neighbours.
namespace ky::test {

struct EveryKindCapture {
    // Wednesday 10 December 2025, 08:00 UTC: an hour after the day's turnover,
    // so the day's figures still count when the capture ends.
    static constexpr std::int64_t START_MS = 1'765'353'600'000;
    // The next day's turnover (07:00 UTC): the Daily Duty board holds until then
    // and the first shop limit resets then.
    static constexpr std::int64_t NEXT_DAY_MS = 1'765'436'400'000;

    static constexpr std::uint32_t LOCAL = 12'345;
    static constexpr char const* LOCAL_NAME = "Alda";
    static constexpr std::uint32_t MOB = 7'001;
    static constexpr std::uint32_t MOB_CODE = 2'000'123;
    static constexpr std::uint32_t DUNGEON_MAP = 650'100;

    // Offset (ms from the first packet) of the last message.
    static constexpr std::int64_t LAST_OFFSET_MS = 11'500;
};

// Every message of the capture with its offset, in the order they are sent.
std::vector<TimedMessage> every_kind_messages();

// Writes the capture (write_server_capture from EveryKindCapture::START_MS).
bool write_every_kind_capture(std::filesystem::path const& path, std::string* error = nullptr);

}
