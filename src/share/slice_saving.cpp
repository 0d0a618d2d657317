#include "share/slice_saving.h"

#include "atomic_file/atomic_file.h"
#include "base/hex.h"
#include "base/text.h"
#include "capture/evidence_slice_format.h"
#include "share/share_state.h"

#include <sodium.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

namespace ky::share {

namespace {

// Level 19 packs a slice tightest, but it compresses at a few MB/s at best: a long
// raid's slice (up to the ring's 96 MiB) took minutes, and the quit waited for
// it, or for a history round that held the history lock while it compressed.
// Past SMALL_SLICE_BYTES a slice takes level 3, which runs some hundred times
// faster for a file about a sixth larger. Any level writes the same frame
// format and reads back the same, so readers and shared files never know.
constexpr int SMALL_SLICE_LEVEL = 19;
constexpr int LARGE_SLICE_LEVEL = 3;

struct ContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// The trimmed text, or nothing when it is not UTF-8 or trims to nothing.
std::optional<std::string_view> trimmed_player_name(std::string_view name)
{
    if (!is_valid_utf8(name))
        return std::nullopt;
    std::string_view const trimmed = trim_whitespace(name);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::optional<std::int32_t> as_actor(std::optional<std::int64_t> entity)
{
    if (!entity || *entity < std::numeric_limits<std::int32_t>::min() || *entity > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*entity);
}

// The entry's kept messages that belong with a fight: the entry before the
// last switch while the fight began before it.
std::vector<combat::KeptMessage> const& entry_list(combat::SaveContext const& context, std::int64_t start_ms)
{
    if (context.previous_entry && start_ms < context.previous_entry->switched_ms)
        return context.previous_entry->messages;
    return context.entry_messages;
}

capture::RingPacket context_record(std::int64_t at_ms, std::vector<std::uint8_t> const& bytes)
{
    return capture::RingPacket { std::string(CONTEXT_STREAM_KEY), bytes, at_ms };
}

}

Result<std::vector<std::uint8_t>> compress_slice(std::span<const std::uint8_t> bytes)
{
    std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
    if (!context)
        return Error("could not create a zstd compression context");
    std::vector<std::uint8_t> out(ZSTD_compressBound(bytes.size()));
    int const level = bytes.size() <= SMALL_SLICE_BYTES ? SMALL_SLICE_LEVEL : LARGE_SLICE_LEVEL;
    std::size_t const written = ZSTD_compressCCtx(context.get(), out.data(), out.size(), bytes.data(), bytes.size(), level);
    if (ZSTD_isError(written))
        return Error(ZSTD_getErrorName(written));
    out.resize(written);
    return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return hex_lower(digest);
}

capture::SliceSalt fresh_salt()
{
    capture::SliceSalt salt {};
    randombytes_buf(salt.data(), salt.size());
    return salt;
}

std::optional<std::int32_t> find_uploader(
    std::span<const combat::DetailsActorSummary> actors, std::optional<std::int32_t> local_actor, std::optional<std::string> const& local_name)
{
    if (local_actor && std::any_of(actors.begin(), actors.end(), [&](auto const& actor) { return actor.actor_id == *local_actor; }))
        return local_actor;
    if (!local_name)
        return std::nullopt;
    auto const name = trimmed_player_name(*local_name);
    if (!name)
        return std::nullopt;
    for (auto const& actor : actors) {
        auto const nickname = trimmed_player_name(actor.nickname);
        if (nickname && *nickname == *name)
            return actor.actor_id;
    }
    return std::nullopt;
}

std::vector<capture::RingPacket> slice_records(
    std::vector<capture::RingPacket> held, combat::SaveContext const& context, std::int64_t start_ms, std::int64_t end_ms)
{
    if (held.empty() || end_ms < held.front().at_ms || held.back().at_ms < start_ms)
        return {};
    std::int64_t const first_ms = held.front().at_ms;
    std::vector<capture::RingPacket> records;
    for (auto const& message : context.stat_messages) {
        if (message.time < first_ms)
            records.push_back(context_record(message.time, message.bytes));
    }
    for (auto const& message : entry_list(context, start_ms)) {
        if (message.at < first_ms)
            records.push_back(context_record(message.at, message.bytes));
    }
    std::stable_sort(records.begin(), records.end(), [](auto const& a, auto const& b) { return a.at_ms < b.at_ms; });
    records.reserve(records.size() + held.size());
    std::move(held.begin(), held.end(), std::back_inserter(records));
    return records;
}

std::vector<std::uint8_t> serialize_for_sharing(capture::EvidenceSlice slice)
{
    // The characters' numbers stay on this machine: the file carries 0 for every name.
    for (auto& [name, number] : slice.names)
        number = 0;
    return capture::evidence_slice::serialize(slice);
}

std::int64_t add_saturating(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return sum;
}

std::int64_t fight_end_ms(combat::FightRecord const& record) { return add_saturating(record.start_time_ms, record.duration_ms); }

Result<std::uint64_t> save_fight_slice(std::filesystem::path const& app_data_dir, combat::FightRecord const& record,
    combat::SaveContext const& context, std::vector<capture::RingPacket> held)
{
    auto const path = slice_path(app_data_dir, record.id);
    if (!path)
        return Error(fmt::format("Invalid fight id: {}", record.id));
    std::int64_t const start_ms = record.start_time_ms;
    std::int64_t const end_ms = fight_end_ms(record);
    auto records = slice_records(std::move(held), context, start_ms, end_ms);
    if (records.empty())
        return Error(std::string(NO_PACKETS_IN_MEMORY));
    auto built = capture::evidence_slice::build(records, start_ms, end_ms, context.player_keys, fresh_salt());
    if (!built)
        return built.error().to_error();
    auto compressed = KY_TRY(compress_slice(serialize_for_sharing(std::move(*built))));

    std::error_code made;
    std::filesystem::create_directories(path->parent_path(), made);
    if (made)
        return Error(made.message());
    KY_TRY_VOID(atomic_file::write_atomic(*path, compressed));

    auto const uploader = find_uploader(record.actors, as_actor(context.local_entity), context.local_name);
    update_state(app_data_dir, record.id, [&](ShareState& state) { state.uploader_actor_id = uploader; });
    return static_cast<std::uint64_t>(compressed.size());
}

}
