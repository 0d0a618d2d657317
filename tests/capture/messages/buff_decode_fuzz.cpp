/*
 * Hands the raw fuzz input to the buff decoder as one message and aborts when a decoded record
 * breaks its own rules; refused input simply ends the run.
 */
#include "capture/messages/buff_decoders.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <variant>

// Arbitrary messages: no crash, no read past the message, and a list's records
// all carry the message's entity.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<const std::uint8_t> const bytes(data, size);
    auto decoded = ky::capture::decode_buff_message(ky::capture::make_message(bytes));
    if (!decoded)
        return 0;
    if (auto const* listed = std::get_if<ky::combat::AbnormalListed>(&*decoded)) {
        if (listed->records.empty())
            std::abort();
        for (auto const& record : listed->records) {
            if (record.entity != listed->entity || record.abnormal == 0 || record.duration.has_value() != record.end.has_value())
                std::abort();
        }
    }
    if (auto const* stats = std::get_if<ky::combat::AbnormalStats>(&*decoded)) {
        // The four-iterator form of equal compares lengths too, so a message copy that lost its
        // last bytes also aborts.
        if (stats->stats.size() > 1'024 || !std::equal(stats->message.begin(), stats->message.end(), bytes.begin(), bytes.end()))
            std::abort();
    }
    return 0;
}
