#include "combat/store/abnormal.h"

#include <cstdint>
#include <cstdlib>
#include <variant>

// Arbitrary messages: no crash, no read past the message, and a list's records
// all carry the message's entity.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto parsed = ky::combat::abnormal::parse(std::span<const std::uint8_t>(data, size));
    if (!parsed)
        return 0;
    if (auto const* listed = std::get_if<ky::combat::AbnormalListed>(&*parsed)) {
        if (listed->records.empty())
            std::abort();
        for (auto const& record : listed->records) {
            if (record.entity != listed->entity || record.abnormal == 0 || record.duration.has_value() != record.end.has_value())
                std::abort();
        }
    }
    if (auto const* stats = std::get_if<ky::combat::AbnormalStats>(&*parsed); stats && stats->stats.size() > 1'024)
        std::abort();
    return 0;
}
