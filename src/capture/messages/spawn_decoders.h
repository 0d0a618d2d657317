#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ky::capture {

class StreamProcessor;

// A summon-ownership record (message 04 8D).
struct SummonOwner {
    combat::EntityId summon { 0 };
    combat::EntityId owner { 0 };
    bool has_name { false };
    std::size_t name_position { 0 };
    std::size_t name_length { 0 };
};

// A player record found somewhere in a message: whose name sits where.
struct PlayerRecordCandidate {
    combat::EntityId entity { 0 };
    std::size_t name_position { 0 };
    std::size_t name_length { 0 };
};

// One entry of a name list: the name and the byte range it came from.
struct NameListEntry {
    combat::EntityId entity { 0 };
    std::string name;
    std::size_t start { 0 };
    std::size_t end { 0 };
};

// The spawn, summon and name decoders the dispatcher runs on every message.
// The default answers "nothing found" for each, so the dispatcher's own stages
// run unchanged until they are filled in. Called on the stream processor's thread.
class SpawnDecoders {
public:
    virtual ~SpawnDecoders() = default;

    virtual std::optional<SummonOwner> parse_summon_owner(std::span<const std::uint8_t>) const { return std::nullopt; }
    virtual void player_spawn(StreamProcessor&, std::span<const std::uint8_t>, std::size_t) { }
    // The actor record after a 44 36 or 45 36 opcode (`offset` just past it): actor
    // information and death handling.
    virtual void death(StreamProcessor&, std::span<const std::uint8_t>, std::size_t) { }
    // True when the spawn named someone.
    virtual bool summon_spawn(StreamProcessor&, std::span<const std::uint8_t>, std::size_t) { return false; }
    virtual std::vector<PlayerRecordCandidate> scan_player_records(std::span<const std::uint8_t>) const { return {}; }
    // True when the name was applied to the entity.
    virtual bool apply_player_name(StreamProcessor&, std::span<const std::uint8_t>, combat::EntityId, std::size_t, std::size_t) { return false; }
    virtual std::vector<NameListEntry> scan_name_list(std::span<const std::uint8_t>) const { return {}; }
    virtual std::vector<std::pair<std::string, combat::EntityId>> scan_player_list(std::span<const std::uint8_t>) const { return {}; }
    // Self and player records, and party rosters (02 97), searched in bytes outside
    // whole messages and in the contents of embedded bundles.
    virtual void self_and_player_records(StreamProcessor&, std::span<const std::uint8_t>) { }
    virtual void party_roster(StreamProcessor&, std::span<const std::uint8_t>) { }
};

}
