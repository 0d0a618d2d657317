#include "base/text.h"
#include "plugins/host/plugin_log.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever a page sends, its log line is well-formed UTF-8 on one line: no
// character below U+0020 or from U+007F to U+009F, at most 300 characters
// of the message, "…" exactly when more followed, and the message's own
// characters in order with only those turned into blanks.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace ky;
    std::string_view message(reinterpret_cast<char const*>(data), size);
    std::string cleaned = plugins::clean_log_message(message);
    if (!is_valid_utf8(cleaned))
        std::abort();

    std::string valid = to_valid_utf8(message);
    std::size_t from = 0;
    std::size_t into = 0;
    std::size_t characters = 0;
    while (from < valid.size() && characters < plugins::LOG_LINE_CHARACTERS) {
        auto original = decode_utf8_at(valid, from);
        auto written = into < cleaned.size() ? decode_utf8_at(cleaned, into) : std::nullopt;
        if (!original || !written)
            std::abort();
        bool control = original->code < 0x20 || (original->code >= 0x7F && original->code <= 0x9F);
        if (written->code != (control ? U' ' : original->code))
            std::abort();
        from += original->length;
        into += written->length;
        ++characters;
    }
    std::string_view rest = std::string_view(cleaned).substr(into);
    if (rest != (from < valid.size() ? "\u2026" : ""))
        std::abort();
    return 0;
}
