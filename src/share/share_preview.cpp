/*
 * Rebuilds a fight's shareable slice from packet logs on disk and writes it, a compressed copy and
 * an upload envelope into a preview folder. Control runs from preview_fight through build_preview
 * to slice_from_packet_logs. The chosen logs' records are merged by time and then used twice:
 * replayed_names runs them through a throwaway store to learn the player names, and the slice
 * builder reads them again with those names in hand. The replay sets a clock for its own thread,
 * and preview_fight holds a process-wide lock while it empties and refills the folder.
 */
#include "share/share_preview.h"

#include "base/clock.h"
#include "base/text.h"
#include "capture/messages/message_dispatcher.h"
#include "capture/stream/packet_accumulator.h"
#include "capture/stream/stream_processor.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/core/save_context.h"
#include "history/fight_id.h"
#include "i18n/skill_names.h"
#include "share/packet_logs.h"
#include "share/share_envelope.h"
#include "share/slice_saving.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace ky::share {

namespace {

// One stream of the replay: its receive buffer and its own processor, as the
// live capture keeps them per connection.
struct ReplayStream {
    // Keeps the bytes the processor has not consumed yet, so data cut off at the end of one record
    // can be completed by the next record of the same key.
    capture::PacketAccumulator buffer;
    std::unique_ptr<capture::StreamProcessor> processor;
};

// Clears the thread's replay clock however the replay ends.
struct ReplayClockReset {
    ~ReplayClockReset() { clear_thread_replay_time(); }
};

// The names a replay of `records` teaches a fresh store, with their numbers,
// taken as a save would take them.
combat::PlayerKeys replayed_names(std::span<const capture::RingPacket> records)
{
    // All streams' dispatchers share this one store, so a name seen in any stream reaches the
    // single snapshot at the end.
    auto store = std::make_shared<combat::DataStorage>();
    auto skill_names = std::make_shared<i18n::SkillNames const>();
    std::map<std::string, ReplayStream> streams;
    {
        // The inner block ends the replay time before the snapshot is taken; the destructor also
        // clears it if processing throws.
        ReplayClockReset reset;
        for (auto const& record : records) {
            // The clock takes an unsigned time, so a negative stamp is raised to 0 first: -1 would
            // otherwise wrap to 18446744073709551615. It is set before the record's bytes are
            // processed.
            set_thread_replay_time(static_cast<std::uint64_t>(std::max<std::int64_t>(record.at_ms, 0)));
            // For a known key try_emplace changes nothing, so leftover bytes and processor state
            // carry over between its records.
            auto [found, created] = streams.try_emplace(record.key);
            ReplayStream& stream = found->second;
            if (created)
                stream.processor = std::make_unique<capture::StreamProcessor>(std::make_unique<capture::MessageDispatcher>(store, skill_names));
            stream.buffer.push(record.bytes);
            std::size_t const consumed = stream.processor->process_bytes(stream.buffer.buffer(), record.at_ms);
            stream.buffer.consume(consumed);
        }
    }
    return combat::combat_snapshot(*store);
}

Result<void> write_plain(std::filesystem::path const& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return Error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    file.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a write that fails only then, as on a full disk,
    // is caught by the check below.
    file.close();
    if (!file)
        return Error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    return {};
}

}

Result<RebuiltSlice> slice_from_packet_logs(combat::FightRecord const& record, std::span<const std::filesystem::path> logs)
{
    std::int64_t const start_ms = record.start_time_ms;
    std::int64_t const end_ms = fight_end_ms(record);
    // For a start of 100000 and a duration of 30000 the end is 130000, and a log must reach into
    // 40000 to 145000, both ends included.
    std::int64_t const low_ms = add_saturating(start_ms, -LOG_BEFORE_MS);
    std::int64_t const high_ms = add_saturating(end_ms, LOG_AFTER_MS);

    RebuiltSlice rebuilt;
    std::vector<capture::RingPacket> records;
    for (auto const& log : logs) {
        auto packets = KY_TRY(read_packet_log(log));
        // The empty test comes first because front and back need an element. Those two records
        // stand for the log's whole span, which relies on the log being in time order. A log that
        // passes is taken whole, records outside the bounds included.
        if (packets.empty() || high_ms < packets.front().at_ms || packets.back().at_ms < low_ms)
            continue;
        rebuilt.sources.push_back(log.string());
        std::move(packets.begin(), packets.end(), std::back_inserter(records));
    }
    if (records.empty())
        return Error(std::string(NO_CAPTURE_COVERS));
    // Stability keeps records of the same millisecond in their logged order; swapping two of one
    // stream would scramble its bytes.
    std::stable_sort(records.begin(), records.end(), [](auto const& a, auto const& b) { return a.at_ms < b.at_ms; });

    auto const names = replayed_names(records);
    // The builder gets the fight's own start and end; the widened bounds only choose logs.
    auto built = capture::evidence_slice::build(records, start_ms, end_ms, names, fresh_salt());
    if (!built)
        return built.error().to_error();
    // The counts are taken before the slice is moved away on the next line.
    rebuilt.stats = built->stats;
    rebuilt.bytes = serialize_for_sharing(std::move(*built));
    return rebuilt;
}

Result<SharePreview> build_preview(combat::FightRecord const& record, std::span<const std::filesystem::path> logs, std::filesystem::path const& preview_dir)
{
    // Slice, envelope and compressed copy are all made in memory before the folder is touched, so
    // a failure in any of them writes no file.
    auto rebuilt = KY_TRY(slice_from_packet_logs(record, logs));
    ShareEnvelope const envelope = build_envelope(record, rebuilt.bytes);
    std::string const envelope_file = envelope_text(envelope);
    auto compressed = KY_TRY(compress_slice(rebuilt.bytes));

    std::error_code made;
    std::filesystem::create_directories(preview_dir, made);
    if (made)
        return Error(made.message());
    std::filesystem::path const slice_file = preview_dir / fmt::format("{}.kyes", record.id);
    std::filesystem::path const envelope_path = preview_dir / fmt::format("{}.upload.json", record.id);
    KY_TRY_VOID(write_plain(slice_file, rebuilt.bytes));
    KY_TRY_VOID(write_plain(preview_dir / fmt::format("{}.kyes.gz", record.id), compressed));
    KY_TRY_VOID(write_plain(envelope_path, bytes_of_text(envelope_file)));

    SharePreview preview;
    preview.out_dir = preview_dir.string();
    preview.slice_path = slice_file.string();
    preview.envelope_path = envelope_path.string();
    preview.slice_bytes = rebuilt.bytes.size();
    preview.slice_compressed_bytes = compressed.size();
    preview.envelope_bytes = envelope_file.size();
    preview.packets_seen = rebuilt.stats.packets_seen;
    preview.packets_kept = rebuilt.stats.packets_kept;
    preview.bytes_seen = rebuilt.stats.bytes_seen;
    preview.bytes_kept = rebuilt.stats.bytes_kept;
    preview.names_blinded = rebuilt.stats.names_blinded;
    preview.participants = envelope.participants.size();
    preview.sources = std::move(rebuilt.sources);
    return preview;
}

Result<SharePreview> preview_fight(std::filesystem::path const& app_data_dir, combat::FightRecord const& record)
{
    // build_preview puts the id into three file names without checking it, so the check belongs
    // here, ahead of the removal of the old preview.
    if (!history::fight_history::is_valid_fight_id(record.id))
        return Error(fmt::format("Invalid fight id: {}", record.id));
    // Both would write the same folder: the second starts once the first is done.
    static std::mutex one_at_a_time;
    std::lock_guard lock(one_at_a_time);
    auto const logs = list_packet_logs(app_data_dir);
    std::filesystem::path const preview_dir = app_data_dir / PREVIEW_FOLDER;
    std::error_code ignored;
    std::filesystem::remove_all(preview_dir, ignored);
    return build_preview(record, logs, preview_dir);
}

}
