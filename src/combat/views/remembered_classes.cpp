/*
 * Remembers a class per player name, with reads and writes going through the same class_key so
 * that spellings differing in case or outer spaces meet in one entry.
 */
#include "combat/views/remembered_classes.h"

#include "base/text.h"
#include "i18n/lower_case.h"

#include <algorithm>

namespace ky::combat {

namespace {

// The key of a name; none when empty or only ASCII digits.
std::optional<std::string> class_key(std::string_view name)
{
    // Invalid UTF-8 is converted before the name is trimmed and lower-cased, so both steps work on
    // valid text.
    std::string valid = is_valid_utf8(name) ? std::string(name) : to_valid_utf8(name);
    std::string key = i18n::lower_case(trim_whitespace(valid));
    if (key.empty() || std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return key;
}

}

std::optional<std::string> RememberedClasses::find(std::string_view name) const
{
    std::optional<std::string> key = class_key(name);
    if (!key)
        return std::nullopt;
    auto found = m_by_name.find(*key);
    if (found == m_by_name.end() || found->second.empty() || found->second == "Unknown")
        return std::nullopt;
    return found->second;
}

void RememberedClasses::remember(std::string_view name, std::string_view korean)
{
    // A later class replaces the earlier one; a name without a key is ignored.
    if (std::optional<std::string> key = class_key(name))
        m_by_name[*key] = std::string(korean);
}

}
