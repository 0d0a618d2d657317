#include "capture/messages/content_decoders.h"

#include "base/byte_reader.h"
#include "base/varint.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/progress/progress_write.h"

#include <algorithm>
#include <vector>

namespace ky::capture {

namespace {

constexpr std::int32_t MAX_CONTENT_ID = 99'999'999;
// 0C 61 may carry a few padding bytes after its entries, never more.
constexpr std::size_t MAX_BYTES_AFTER_ENTRIES = 5;
// The board's count of entries.
constexpr std::uint32_t MAX_BOARD_ENTRIES = 1'000;
// Odyle energy beyond this is not the odyle entry but bytes that look like it.
constexpr std::uint32_t MAX_ODYLE = 100'000;

enum EntryKind : std::uint8_t {
    COUNT_ONLY = 0,
    TIME = 1,
    ADDED_TIME = 2,
    BOTH_TIMES = 3,
    COUNT = 4,
    EXTRA = 8,
    COUNT_AND_EXTRA = 12,
};

std::optional<std::uint32_t> read_count_value(ByteReader& reader)
{
    auto const value = varint::content_entry_value(reader.rest());
    if (!value)
        return std::nullopt;
    (void)reader.skip(value->length); // its bytes were just read
    return value->value;
}

std::optional<combat::OdyleEnergy> odyle_of(ContentEntry const& entry)
{
    if (entry.count > MAX_ODYLE || entry.extra > MAX_ODYLE)
        return std::nullopt;
    return combat::OdyleEnergy { entry.count, entry.extra };
}

bool is_odyle_entry(ContentEntry const& entry) { return entry.is_count() && entry.id == ODYLE_CONTENT_ID; }

// The odyle energy of the first odyle entry of a run; none when there is none
// or its values are too large.
std::optional<combat::OdyleEnergy> odyle_in(combat::ContentEntries const& entries)
{
    for (combat::ContentEntries::Count const& count : entries.counts) {
        if (count.id == ODYLE_CONTENT_ID)
            return odyle_of(ContentEntry { COUNT_AND_EXTRA, count.id, count.count, count.extra });
    }
    return std::nullopt;
}

// The first count entry of the odyle content anywhere in the body that reads
// with plausible values: its kind byte, then the id 60,000,001.
std::optional<combat::OdyleEnergy> search_odyle(std::span<const std::uint8_t> body)
{
    for (std::size_t q = 0; q < body.size(); ++q) {
        std::uint8_t const kind = body[q];
        if ((kind != COUNT && kind != EXTRA && kind != COUNT_AND_EXTRA) || u32_le_at(body, q + 1) != ODYLE_CONTENT_ID)
            continue;
        auto const entry = parse_content_entry(body, q);
        if (!entry)
            continue;
        if (auto odyle = odyle_of(*entry))
            return odyle;
    }
    return std::nullopt;
}

// Every run of entries that ends exactly at the end of the body, from each
// offset: how many entries it has (capped past the largest count a board
// states) and whether it holds the odyle entry. An entry reads the same from
// any start, so each offset's entry is parsed once, from the end backwards.
class RunsToEnd {
public:
    explicit RunsToEnd(std::span<const std::uint8_t> body)
        : m_entries(body.size() + 1, NO_RUN)
        , m_odyle(body.size() + 1, false)
    {
        m_entries[body.size()] = 0;
        for (std::size_t q = body.size(); q-- > 0;) {
            auto const entry = parse_content_entry(body, q);
            if (!entry || m_entries[entry->end] == NO_RUN)
                continue;
            m_entries[q] = static_cast<std::uint16_t>(std::min<std::uint32_t>(m_entries[entry->end] + 1u, CAP));
            m_odyle[q] = m_odyle[entry->end] || is_odyle_entry(*entry);
        }
    }

    // Whether exactly `count` entries from `start` end at the body's end and
    // hold the odyle entry.
    bool fits(std::size_t start, std::uint32_t count) const { return start < m_entries.size() && m_entries[start] == count && m_odyle[start]; }

private:
    static constexpr std::uint16_t NO_RUN = 0xFFFF;
    static constexpr std::uint16_t CAP = MAX_BOARD_ENTRIES + 1;

    std::vector<std::uint16_t> m_entries;
    std::vector<bool> m_odyle;
};

}

std::optional<ContentEntry> parse_content_entry(std::span<const std::uint8_t> body, std::size_t q)
{
    if (q >= body.size())
        return std::nullopt;
    ByteReader reader(body.subspan(q));
    auto const kind = reader.u8();
    auto const id = reader.i32_le();
    if (!kind || !id || *id < 1 || *id > MAX_CONTENT_ID)
        return std::nullopt;
    ContentEntry entry { *kind, static_cast<std::uint32_t>(*id) };
    switch (*kind) {
    case COUNT_ONLY:
        break;
    case TIME:
    case ADDED_TIME:
    case BOTH_TIMES: {
        auto const first = reader.i64_le();
        if (!first)
            return std::nullopt;
        (*kind == ADDED_TIME ? entry.added : entry.time) = *first;
        if (*kind == BOTH_TIMES) {
            auto const second = reader.i64_le();
            if (!second)
                return std::nullopt;
            entry.added = *second;
        }
        break;
    }
    case COUNT:
    case EXTRA:
    case COUNT_AND_EXTRA: {
        if (*kind != EXTRA) {
            auto const count = read_count_value(reader);
            if (!count)
                return std::nullopt;
            entry.count = *count;
        }
        if (*kind != COUNT) {
            auto const extra = read_count_value(reader);
            if (!extra)
                return std::nullopt;
            entry.extra = *extra;
        }
        break;
    }
    default:
        return std::nullopt;
    }
    entry.end = q + reader.position();
    return entry;
}

void add_content_entry(combat::ContentEntries& entries, ContentEntry const& entry)
{
    if (entry.is_count()) {
        entries.counts.push_back({ entry.id, entry.count, entry.extra });
        return;
    }
    entries.times.push_back({ entry.id, entry.time });
    entries.added.push_back({ entry.id, entry.added });
}

std::optional<ContentRun> parse_content_counts(std::span<const std::uint8_t> body, std::size_t start, std::size_t count)
{
    ContentRun run;
    run.end = start;
    for (std::size_t i = 0; i < count; ++i) {
        auto const entry = parse_content_entry(body, run.end);
        if (!entry)
            return std::nullopt;
        add_content_entry(run.entries, *entry);
        run.end = entry->end;
    }
    return run;
}

Result<ContentReport> decode_content_counts(Message const& message)
{
    std::span<const std::uint8_t> const body = message.body();
    if (body.empty())
        return Error("truncated");
    // A count byte of 0 still announces one entry.
    std::size_t const count = std::max<std::size_t>(body[0], 1);
    auto run = parse_content_counts(body, 1, count);
    if (!run)
        return Error("bad_entry");
    if (run->entries.counts.empty() && run->entries.times.empty())
        return Error("no_entries");
    if (body.size() - run->end > MAX_BYTES_AFTER_ENTRIES)
        return Error("bytes_after_entries");
    std::optional<combat::OdyleEnergy> odyle = odyle_in(run->entries);
    return ContentReport { std::move(run->entries), odyle };
}

ContentReport decode_content_board(Message const& message)
{
    std::span<const std::uint8_t> const body = message.body();
    ContentReport report;
    RunsToEnd const runs(body);
    for (std::size_t i = 0; i < body.size(); ++i) {
        auto const count = varint::message_field_at(body, i);
        if (!count || count->value < 1 || count->value > MAX_BOARD_ENTRIES || !runs.fits(i + count->length, count->value))
            continue;
        // The run fits, so its entries parse.
        if (auto run = parse_content_counts(body, i + count->length, count->value)) {
            report.entries = std::move(run->entries);
            report.odyle = odyle_in(report.entries);
            break;
        }
    }
    if (!report.odyle)
        report.odyle = search_odyle(body);
    return report;
}

Result<void> decode_and_apply_content_counts(Message const& message, Context& context, combat::DataStorage& store)
{
    ContentReport const report = KY_TRY(decode_content_counts(message));
    store.progress().record_content(report.entries, report.odyle, combat::ContentScope::Entries, context.time_ms);
    return {};
}

Result<void> decode_and_apply_content_board(Message const& message, Context& context, combat::DataStorage& store)
{
    ContentReport const report = decode_content_board(message);
    store.progress().record_content(report.entries, report.odyle, combat::ContentScope::WholeBoard, context.time_ms);
    return {};
}

}
