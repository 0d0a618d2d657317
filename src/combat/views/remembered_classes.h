#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ky::combat {

// The Korean class name last seen for each player name, so that a player whom
// the store no longer knows by entity still shows a class. Names are keyed
// trimmed and lower-cased; a name of ASCII digits only (an entity number) is
// never kept. Entries are never removed.
//
// Threads: belongs to one calculator, used under its owner's lock.
class RememberedClasses {
public:
    // None for an unknown name, an empty stored class or "Unknown".
    std::optional<std::string> find(std::string_view name) const;
    void remember(std::string_view name, std::string_view korean);

private:
    std::unordered_map<std::string, std::string> m_by_name;
};

}
