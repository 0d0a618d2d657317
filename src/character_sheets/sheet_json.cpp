/*
 * Extends a sheet's stored JSON form with members derived from it, using the sheet's key, the job
 * table and the character export.
 */
#include "character_sheets/sheet_json.h"

#include "character_sheets/sheet_store.h"
#include "data_files/job.h"
#include "json/json.h"

namespace ky::character_sheets {

namespace {

nlohmann::json korean_class_json(std::optional<std::string> const& display_name)
{
    if (!display_name)
        return nullptr;
    for (data_files::Job job : data_files::ALL_JOBS) {
        if (data_files::job_display_name(job) == *display_name)
            return std::string(data_files::job_korean_name(job));
    }
    return nullptr;
}

}

nlohmann::json sheet_json(Sheet const& sheet, std::int64_t now, ExportTables const& tables, std::int64_t utc_offset_s)
{
    nlohmann::json object = json::to_value(sheet);
    // Set after to_value; none of the three added names is a field name of the sheet, so nothing
    // stored is overwritten.
    object["key"] = sheet_key(sheet.server_id, sheet.name);
    object["className"] = korean_class_json(sheet.character_class);
    object["code"] = share_code(sheet, now, tables, utc_offset_s);
    return object;
}

nlohmann::json sheets_json(std::span<Sheet const> sheets, std::int64_t now, ExportTables const& tables, std::int64_t utc_offset_s)
{
    auto list = nlohmann::json::array();
    // Each entry runs a full export and gzip at the highest level, so the cost grows with the
    // list.
    for (Sheet const& sheet : sheets)
        list.push_back(sheet_json(sheet, now, tables, utc_offset_s));
    return list;
}

}
