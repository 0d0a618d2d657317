#pragma once

// A kept sheet as plugins see it: the sheet's own members (sorted by name) and
// three of their own, its key, the class's Korean name and its share code.

#include "character_sheets/export.h"
#include "character_sheets/sheet.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>

namespace ky::character_sheets {

// The plugin object of `sheet` at `now` (Unix ms): "key" is "{serverId}:{name}"
// with the name trimmed; "className" the Korean name of the class whose display
// name equals `class` byte for byte, else null; "code" the share code. Pure
// apart from the local clock's UTC offset; any thread.
nlohmann::json sheet_json(Sheet const& sheet, std::int64_t now, ExportTables const& tables, std::int64_t utc_offset_s);

// The plugin objects of a list of sheets, all at the one `now`.
nlohmann::json sheets_json(std::span<Sheet const> sheets, std::int64_t now, ExportTables const& tables, std::int64_t utc_offset_s);

}
