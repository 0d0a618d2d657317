/*
 * Loads skill names by code from JSON and answers lookups that may fall back to a related code. A
 * load checks and builds a new map without the lock, then replaces the old one under the exclusive
 * lock. A reader holds the shared lock across all its find calls, so a fallback works on names
 * from one and the same load.
 */
#include "i18n/skill_names.h"

#include "data_files/decimal_key.h"
#include "data_files/json_text.h"

#include <fmt/format.h>

#include <mutex>

namespace ky::i18n {

Result<void> SkillNames::load(std::string_view text)
{
    // Parsed whole before the lock is taken, so a bad file never empties the table.
    auto document = KY_TRY(data_files::parse_json(text));
    if (!document.is_object())
        return Error("skill names: not a JSON object");
    // One value that is not text refuses the whole file, even under a key that the next loop would
    // skip.
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string())
            return Error(fmt::format("skill names: the value of `{}` is not text", key));
    }

    std::map<std::int32_t, std::string> names;
    for (const auto& [key, value] : document.items()) {
        auto code = data_files::parse_i32_key(key);
        if (!code)
            continue;
        names[*code] = value.get<std::string>();
    }

    std::unique_lock lock(m_mutex);
    m_names = std::move(names);
    return {};
}

const std::string* SkillNames::find(std::int32_t code) const
{
    auto it = m_names.find(code);
    return it == m_names.end() ? nullptr : &it->second;
}

std::string SkillNames::get(std::int32_t code) const
{
    std::shared_lock lock(m_mutex);
    const std::string* name = find(code);
    return name ? *name : std::string {};
}

std::string SkillNames::name_of(std::int32_t code) const
{
    std::shared_lock lock(m_mutex);
    if (const std::string* name = find(code))
        return *name;
    if (code >= 3'000'000 && code <= 3'099'999) {
        // 3012345 tries 30123451; the range check keeps the product within 32 bits.
        if (const std::string* name = find(code * 10 + 1))
            return *name;
    }
    return {};
}

std::int32_t SkillNames::canonical_code(std::int32_t code) const
{
    if (code >= 30'000'000 && code <= 30'999'999)
        return code;
    // 12340056 has the base 12340000. If the base has no name, the code stays as it is.
    std::int32_t base = code / 10'000 * 10'000;

    std::shared_lock lock(m_mutex);
    const std::string* base_name = find(base);
    if (!base_name || base_name->empty())
        return code;
    const std::string* own_name = find(code);
    if (!own_name || own_name->empty())
        return base;
    return *own_name == *base_name ? base : code;
}

std::size_t SkillNames::size() const
{
    std::shared_lock lock(m_mutex);
    return m_names.size();
}

}
