#pragma once

// A saved fight's evidence slice: the packets the capture still holds for the
// fight's window, preceded by the dungeon entry's earlier messages, built with
// names blinded, compressed to one zstd frame and stored as
// <data>/slices/<id>.kyes.gz; the local player's actor goes into the fight's
// share record.

#include "base/result.h"
#include "capture/evidence_slice.h"
#include "capture/packet_ring.h"
#include "combat/records/actor_summary.h"
#include "combat/records/fight_record.h"
#include "combat/store/core/save_context.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ky::share {

// The key the entry's earlier messages are replayed under: they come from no stream.
inline constexpr std::string_view CONTEXT_STREAM_KEY = "Client:0:0";

// The failure of a fight whose window the held packets do not reach.
inline constexpr std::string_view NO_PACKETS_IN_MEMORY = "no packets in memory for this fight";

// Up to this many bytes a slice is compressed at zstd's level 19, within a
// fraction of a second; a larger one at level 3, so that no slice, however long
// its fight, holds up a save or the quit for more than a moment.
inline constexpr std::size_t SMALL_SLICE_BYTES = 256 * 1024;

// One zstd frame holding `bytes` (level 19 up to SMALL_SLICE_BYTES, level 3
// beyond; a fresh context, the content size written, no checksum); Err with the
// compressor's text. Pure; any thread.
Result<std::vector<std::uint8_t>> compress_slice(std::span<const std::uint8_t> bytes);

// SHA-256 of `bytes` as 64 lower-case hex digits. Pure; any thread.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// 32 bytes from the system's cryptographic random source. Any thread.
capture::SliceSalt fresh_salt();

// The local player's actor among a fight's actors: the known local actor id
// when an actor has it, else the first actor whose trimmed nickname equals the
// trimmed local name exactly; none otherwise. Pure.
std::optional<std::int32_t> find_uploader(
    std::span<const combat::DetailsActorSummary> actors, std::optional<std::int32_t> local_actor, std::optional<std::string> const& local_name);

// The records a slice is built from: the entry context (the stat messages,
// then the entry's kept messages: the previous entry's when the fight began
// before it was set aside) stamped before the first held packet, sorted by
// time, then the held packets in their order. Empty when the held packets do
// not reach the window [start, end]. Pure.
std::vector<capture::RingPacket> slice_records(
    std::vector<capture::RingPacket> held, combat::SaveContext const& context, std::int64_t start_ms, std::int64_t end_ms);

// Built slice → serialised bytes, with every name's number cleared first.
std::vector<std::uint8_t> serialize_for_sharing(capture::EvidenceSlice slice);

// a + b, or the nearest end of the range when it would not fit: fight times
// come from files.
std::int64_t add_saturating(std::int64_t a, std::int64_t b);
// The end of a fight's window: its start plus its duration.
std::int64_t fight_end_ms(combat::FightRecord const& record);

// Builds, compresses and stores the fight's slice from `held` (a snapshot of
// the packet ring) and records the uploader in its share record; Ok with the
// compressed size. Failures (nothing written): NO_PACKETS_IN_MEMORY, the
// builder's two texts, the compressor's, the file system's. Any thread; heavy.
Result<std::uint64_t> save_fight_slice(std::filesystem::path const& app_data_dir, combat::FightRecord const& record,
    combat::SaveContext const& context, std::vector<capture::RingPacket> held);

}
