/*
 * Parses the server pairing message into a Matchup. It checks the prefix, the kind bytes and the
 * count in turn, then reads the servers one by one through read_server, and the first failure
 * gives up the whole message, so a caller gets no partial list.
 */
#include "capture/messages/matchup.h"

#include "base/byte_reader.h"
#include "base/varint.h"

namespace ky::capture::matchup {

namespace {

constexpr std::size_t MAX_SERVERS = 8;

std::optional<combat::MatchupServer> read_server(ByteReader& reader)
{
    auto server = reader.u16_le();
    auto side = reader.u8();
    if (!server || !side)
        return std::nullopt;
    // An entry is three bytes: E9 03 01 gives server 1001 on side 1, while E7 03 01 gives 999 and
    // fails.
    if (*server < 1000 || *server > 2999 || (*side != 1 && *side != 2))
        return std::nullopt;
    return combat::MatchupServer { *server, *side };
}

}

std::optional<combat::Matchup> parse(std::span<const std::uint8_t> message)
{
    auto prefix = varint::message_prefix_length(message);
    if (!prefix)
        return std::nullopt;
    ByteReader reader(message.subspan(*prefix));
    auto first = reader.u8();
    auto second = reader.u8();
    if (!first || !second || *first != 0x0A || *second != 0x40)
        return std::nullopt;
    combat::Matchup matchup;
    auto kind_first = reader.u8();
    auto kind_second = reader.u8();
    auto count = reader.u8();
    if (!kind_first || !kind_second || !count || *count < 1 || *count > MAX_SERVERS)
        return std::nullopt;
    matchup.kind = { *kind_first, *kind_second };
    matchup.servers.reserve(*count);
    for (std::uint8_t i = 0; i < *count; ++i) {
        auto entry = read_server(reader);
        if (!entry)
            return std::nullopt;
        matchup.servers.push_back(*entry);
    }
    // Bytes after the last counted entry are not looked at and do not reject the message.
    return matchup;
}

}
