#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/store/progress/progress.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ky::capture {

// The local character's content entries: how often it entered each content,
// when its entries come back, and the odyle energy among them. 0C 61 carries a
// few entries, 0B 61 the whole board around the login. The decoders are pure;
// each `decode_and_apply_*` hands the result to the store's progress figures.

// One content entry of a body at position q: the kind byte, the content id
// (i32, 1..99,999,999), then by kind: 0 nothing; 1 a time (i64); 2 an added
// time (i64); 3 both; 4 a count, 8 an extra, 12 a count and an extra (each a
// content entry value, base/varint.h).
struct ContentEntry {
    std::uint8_t kind { 0 };
    std::uint32_t id { 0 };
    std::uint32_t count { 0 };
    std::uint32_t extra { 0 };
    std::int64_t time { 0 };
    std::int64_t added { 0 };
    std::size_t end { 0 }; // the body offset after the entry

    bool is_count() const { return kind == 0 || kind == 4 || kind == 8 || kind == 12; }
};
std::optional<ContentEntry> parse_content_entry(std::span<const std::uint8_t> body, std::size_t q);

// Adds one entry to the lists it goes into.
void add_content_entry(combat::ContentEntries& entries, ContentEntry const& entry);

// Exactly `count` entries from body offset `start` on; none when any fails.
struct ContentRun {
    combat::ContentEntries entries;
    std::size_t end { 0 };
};
std::optional<ContentRun> parse_content_counts(std::span<const std::uint8_t> body, std::size_t start, std::size_t count);

// The content id whose count entry is the odyle energy (count basic, extra charged).
inline constexpr std::uint32_t ODYLE_CONTENT_ID = 60'000'001;

// What a content message hands to the store.
struct ContentReport {
    combat::ContentEntries entries;
    std::optional<combat::OdyleEnergy> odyle;
};

// 0C 61: a count byte (0 means 1), that many entries, at most 5 bytes after
// them. Rejections: "truncated", "bad_entry", "no_entries", "bytes_after_entries".
Result<ContentReport> decode_content_counts(Message const& message);

// 0B 61: the run of entries that fills the body to its end behind a count of
// 1..1000 and holds the odyle entry, found at the first offset where one does;
// every start is looked at, each entry of the body parsed once. Without such a
// run the lists are empty and the odyle energy is searched on its own. Never
// fails: a board that says nothing still starts the day afresh.
ContentReport decode_content_board(Message const& message);

Result<void> decode_and_apply_content_counts(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_content_board(Message const& message, Context& context, combat::DataStorage& store);

}
