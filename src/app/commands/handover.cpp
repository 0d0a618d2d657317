/*
 * Keeps values in function-local statics, built on first use, until a page takes them. Stores and
 * takes go through with_lock, so a take reads and clears in one step.
 */
#include "app/commands/handover.h"

#include "base/guarded.h"

#include <map>

namespace ky::app::commands {

namespace {

Guarded<std::optional<std::string>>& settings_section()
{
    static Guarded<std::optional<std::string>> slot;
    return slot;
}

Guarded<std::map<std::string, nlohmann::json>>& details_requests()
{
    static Guarded<std::map<std::string, nlohmann::json>> slot;
    return slot;
}

}

void store_settings_section(std::string section)
{
    settings_section().with_lock([&](auto& slot) { slot = std::move(section); });
}

std::optional<std::string> take_stored_settings_section()
{
    // A plain move would leave the optional engaged with a moved-from string, and the next take
    // would return that instead of nothing.
    return settings_section().with_lock([](auto& slot) { return std::exchange(slot, std::nullopt); });
}

void store_details_request(std::string const& label, nlohmann::json request)
{
    details_requests().with_lock([&](auto& requests) { requests.insert_or_assign(label, std::move(request)); });
}

std::optional<nlohmann::json> take_stored_details_request(std::string const& label)
{
    return details_requests().with_lock([&](auto& requests) -> std::optional<nlohmann::json> {
        auto found = requests.find(label);
        if (found == requests.end())
            return std::nullopt;
        // Moved out first, because erase destroys the stored value.
        auto request = std::move(found->second);
        requests.erase(found);
        return request;
    });
}

}
