#include "supporters/supporter_roster.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Roster files as they come from the disk: any bytes at all.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<std::uint8_t const> bytes(data, size);
    if (auto roster = ky::supporters::SupporterRoster::parse(bytes)) {
        // The file's own bytes as a name, and its length as a dbid and server.
        std::string_view name(reinterpret_cast<char const*>(data), size);
        (void)roster->contains(name, size, static_cast<std::uint16_t>(size));
        (void)roster->contains(name, 0, 0);
    }
    return 0;
}
