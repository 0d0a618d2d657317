#include "supporters/supporter_roster.h"

#include "base/text.h"
#include "i18n/lower_case.h"

namespace ky::supporters {

namespace {

std::string name_key(std::string_view name)
{
    std::string valid = is_valid_utf8(name) ? std::string(name) : to_valid_utf8(name);
    return i18n::lower_case(trim_whitespace(valid));
}

}

SupporterRoster::SupporterRoster(std::vector<Entry> entries)
    : m_entries(std::move(entries))
{
    for (Entry& entry : m_entries) {
        if (entry.name)
            entry.name = name_key(*entry.name);
    }
}

bool SupporterRoster::contains(std::string_view name, std::uint64_t account_id, std::uint16_t server) const
{
    if (m_entries.empty())
        return false;
    std::string key = name_key(name);
    for (Entry const& entry : m_entries) {
        if (entry.account_id) {
            if (account_id != 0 && *entry.account_id == account_id)
                return true;
            continue;
        }
        if (!entry.name || entry.name->empty() || *entry.name != key)
            continue;
        if (!entry.server || *entry.server == server)
            return true;
    }
    return false;
}

}
