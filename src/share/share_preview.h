#pragma once

// The share preview: what sharing a fight would send, rebuilt from the raw
// packet logs on disk (never the packets in memory) and written into
// <data>/share-preview: the slice, the slice as one zstd frame and the
// envelope. Nothing is sent; the stored slice and share record stay untouched.

#include "base/result.h"
#include "capture/evidence_slice.h"
#include "combat/records/fight_record.h"
#include "json/json.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ky::share {

inline constexpr std::string_view PREVIEW_FOLDER = "share-preview";

// How far around the fight a log's records must reach for the log to be used.
inline constexpr std::int64_t LOG_BEFORE_MS = 60'000;
inline constexpr std::int64_t LOG_AFTER_MS = 15'000;

// The failure when no log reaches the fight.
inline constexpr std::string_view NO_CAPTURE_COVERS
    = "No packet capture covers this fight. Packet logging is off by default —              turn it on in Settings → Diagnostics and fight again, then "
      "preview.";

// A slice rebuilt from logs: its serialised bytes, the builder's counts and
// the logs used, in the order read.
struct RebuiltSlice {
    std::vector<std::uint8_t> bytes;
    capture::SliceStats stats;
    std::vector<std::string> sources;
};

// The reply of a written preview.
struct SharePreview {
    std::string out_dir;
    std::string slice_path;
    std::string envelope_path;
    std::uint64_t slice_bytes { 0 };
    std::uint64_t slice_compressed_bytes { 0 };
    std::uint64_t envelope_bytes { 0 };
    std::uint64_t packets_seen { 0 };
    std::uint64_t packets_kept { 0 };
    std::uint64_t bytes_seen { 0 };
    std::uint64_t bytes_kept { 0 };
    std::uint64_t names_blinded { 0 };
    std::uint64_t participants { 0 };
    std::vector<std::string> sources;

    bool operator==(SharePreview const&) const = default;
};

// The fight's slice from the logs that reach its window: their records merged
// by time (a stable sort), replayed through a fresh combat store with the real
// message dispatcher and stream processor under this thread's replay clock to
// learn the names, then built with a fresh salt and serialised with every
// name's number cleared. Err: a log's read failure, NO_CAPTURE_COVERS, the
// builder's two texts. Any thread; heavy; the replay clock is cleared after.
Result<RebuiltSlice> slice_from_packet_logs(combat::FightRecord const& record, std::span<const std::filesystem::path> logs);

// Rebuilds the slice and writes "<id>.kyes", "<id>.kyes.gz" and
// "<id>.upload.json" into `preview_dir` (created with its parents) with plain
// writes; the first failure ends it with its text. Any thread; heavy.
Result<SharePreview> build_preview(combat::FightRecord const& record, std::span<const std::filesystem::path> logs, std::filesystem::path const& preview_dir);

// The whole preview of a fight over the logs of `app_data_dir`: empties
// <data>/share-preview, then builds into it. One preview at a time in the
// process: a second waits for the first, then starts from an empty folder.
// Any thread; blocks.
Result<SharePreview> preview_fight(std::filesystem::path const& app_data_dir, combat::FightRecord const& record);

}

namespace ky::json {

template<>
struct RecordInfo<share::SharePreview> {
    using S = share::SharePreview;
    static constexpr std::string_view name = "SharePreview";
    static constexpr std::tuple fields {
        field<&S::out_dir>("outDir", Missing::Required),
        field<&S::slice_path>("slicePath", Missing::Required),
        field<&S::envelope_path>("envelopePath", Missing::Required),
        field<&S::slice_bytes>("sliceBytes", Missing::Required),
        field<&S::slice_compressed_bytes>("sliceCompressedBytes", Missing::Required),
        field<&S::envelope_bytes>("envelopeBytes", Missing::Required),
        field<&S::packets_seen>("packetsSeen", Missing::Required),
        field<&S::packets_kept>("packetsKept", Missing::Required),
        field<&S::bytes_seen>("bytesSeen", Missing::Required),
        field<&S::bytes_kept>("bytesKept", Missing::Required),
        field<&S::names_blinded>("namesBlinded", Missing::Required),
        field<&S::participants>("participants", Missing::Required),
        field<&S::sources>("sources", Missing::Required),
    };
};

}
