#pragma once

// The character export: a self-describing JSON view of one sheet for readers
// without game tables (names in place of ids, stat values divided and named,
// derived totals, the server's English name and region, the genus laid out per
// insight type and preset), and the share code that carries it as one line of
// text: "KYRDANE_CHAR_V1:" and the URL-safe base64, without padding, of one
// gzip member of the export's compact text. Pure apart from the local clock's
// UTC offset; any thread.

#include "character_sheets/sheet.h"
#include "data_files/game_tables.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ky::character_sheets {

inline constexpr std::string_view SHARE_CODE_PREFIX = "KYRDANE_CHAR_V1:";

// The game tables the export names things with. The program passes the built-in
// ones (built_in()); tests pass their own.
struct ExportTables {
    game_tables::StatNames const& stat_names;
    game_tables::TextTable const& skill_names;
    game_tables::TextTable const& abnormal_names;
    game_tables::TextTable const& speciality_texts;
    game_tables::ServerNames const& server_names;

    static ExportTables built_in();
};

// This PC's offset from UTC at `now_ms`, in seconds.
std::int64_t local_utc_offset(std::int64_t now_ms);

// A server's region by the hundreds digit of its id: 0 "kr" on a PC at exactly
// UTC+09:00, else "tw"; 1 "nae", 2 "naw", 3 "eu", 4 "sa", 5 "asia"; other
// digits the empty text.
std::string_view server_region(std::uint16_t server_id, std::int64_t utc_offset_s);

// The export document of `sheet`, copied at `now` (Unix ms), on a PC whose UTC
// offset is `utc_offset_s`.
nlohmann::json export_json(Sheet const& sheet, std::int64_t now, ExportTables const& tables, std::int64_t utc_offset_s);

// The share code of `sheet` at `now`.
std::string share_code(Sheet const& sheet, std::int64_t now, ExportTables const& tables, std::int64_t utc_offset_s);

// The gzip member of `bytes` (header 1F 8B 08 00 00 00 00 00 02 FF, deflate at
// the highest level, CRC-32 and length).
std::vector<std::uint8_t> gzip_member(std::string_view bytes);

// The text a share code carries, read back; none when it is not a share code
// (prefix, base64url, gzip).
std::optional<std::string> share_code_text(std::string_view code);

}
