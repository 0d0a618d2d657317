/*
 * Reads stack limits out of JSON text: load_table parses the text and finds the member, then
 * read_stacks copies each usable entry and passes over the rest, so one bad entry costs only
 * itself.
 */
#include "data_files/abnormal_stacks.h"

#include "data_files/decimal_key.h"
#include "data_files/json_text.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace ky::abnormal_stacks {

void read_stacks(StackLimits& table, const nlohmann::json& abnormals)
{
    if (!abnormals.is_object())
        return;
    for (const auto& [key, entry] : abnormals.items()) {
        auto id = data_files::parse_u32_key(key);
        if (!id || !entry.is_object())
            continue;
        auto stacks = entry.find("stacks");
        // A negative or fractional count, or one past 32 bits, is no count.
        if (stacks == entry.end() || !stacks->is_number_unsigned())
            continue;
        // Compared at 64 bits before narrowing, since 4,294,967,296 would otherwise be stored as
        // 0.
        auto value = stacks->get<std::uint64_t>();
        if (value > std::numeric_limits<std::uint32_t>::max())
            continue;
        // Keys such as "+7" and "7" give the same id; the one visited later overwrites the other.
        table[*id] = static_cast<std::uint32_t>(value);
    }
}

StackLimits load_table(std::string_view text)
{
    StackLimits table;
    auto document = data_files::parse_json(text);
    if (!document || !document->is_object())
        return table;
    auto abnormals = document->find("abnormals");
    if (abnormals != document->end() && abnormals->is_object())
        read_stacks(table, *abnormals);
    return table;
}

}
