#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::supporters {

// The players who support the project, as the published roster lists them.
// Immutable once built; shared read-only between threads through a
// std::shared_ptr<SupporterRoster const>.
class SupporterRoster {
public:
    // One listed player. An entry with an account id matches by that id; one
    // with a name (and server) matches by the trimmed, lower-cased name, on that
    // server when the server is given.
    struct Entry {
        std::optional<std::uint64_t> account_id;
        std::optional<std::string> name;
        std::optional<std::uint16_t> server;
    };

    SupporterRoster() = default;
    explicit SupporterRoster(std::vector<Entry> entries);

    bool empty() const { return m_entries.empty(); }
    // `account_id` 0 means unknown and never matches.
    bool contains(std::string_view name, std::uint64_t account_id, std::uint16_t server) const;

private:
    std::vector<Entry> m_entries; // names kept trimmed and lower-cased
};

}
