/*
 * Turns a character's name and server into a short stable hash, and keeps a bounded list of recent
 * fights with such references. The hashing touches no shared state. The list is one process-wide
 * object whose methods each take its mutex, and recent() hands out a copy, so a reader holds no
 * lock while using it.
 */
#include "supporters/account_ref.h"

#include "base/hash_tags.h"
#include "base/hex.h"
#include "base/text.h"
#include "i18n/lower_case.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace ky::share {

namespace {

constexpr std::size_t REFERENCE_BYTES = 16;

bool all_digits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}

std::optional<std::string> account_ref(std::string_view name, std::uint16_t server_id)
{
    std::string const valid = to_valid_utf8(name);
    std::string_view const trimmed = trim_whitespace(valid);
    if (server_id == 0 || trimmed.empty() || all_digits(trimmed))
        return std::nullopt;
    // front() needs a non-empty name, which the check above has ensured.
    if (trimmed.find('*') != std::string_view::npos || trimmed.front() == '#' || trimmed.front() == '$')
        return std::nullopt;
    std::string input(hash_tags::ACCOUNT_REFERENCE);
    input += i18n::lower_case(trimmed);
    // The server's digits follow the last bar, so a name holding a bar stays distinct: "a|1" on
    // server 2 ends in "a|1|2".
    input += '|';
    input += std::to_string(server_id);
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256(digest.data(), reinterpret_cast<unsigned char const*>(input.data()), input.size());
    return hex_lower(std::span<const std::uint8_t>(digest).first(REFERENCE_BYTES));
}

RecentReferences& RecentReferences::the()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static RecentReferences* queue = new RecentReferences();
    return *queue;
}

void RecentReferences::remember(FightReferences fight)
{
    std::lock_guard lock(m_mutex);
    // Erasing first moves a repeated fight to the end and, at 64 entries, leaves 63, so no other
    // fight is dropped.
    std::erase_if(m_fights, [&](FightReferences const& kept) { return kept.fight_id == fight.fight_id; });
    if (m_fights.size() >= CAPACITY)
        m_fights.erase(m_fights.begin());
    m_fights.push_back(std::move(fight));
}

std::vector<FightReferences> RecentReferences::recent() const
{
    std::lock_guard lock(m_mutex);
    return m_fights;
}

void RecentReferences::clear()
{
    std::lock_guard lock(m_mutex);
    m_fights.clear();
}

}
