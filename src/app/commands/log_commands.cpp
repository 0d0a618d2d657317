#include "app/commands/log_commands.h"

#include "app/commands/arguments.h"
#include "logging/log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ky::app::commands {

namespace {

constexpr std::size_t UI_LOG_CHARACTERS = 300;

// The length of the UTF-8 sequence at `at`, 0 when it is malformed.
std::size_t sequence_length(std::string_view text, std::size_t at)
{
    auto const lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        auto const next = static_cast<std::uint8_t>(text[at + i]);
        if ((next & 0xC0u) != 0x80u)
            return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    bool const overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    bool const surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF)
        return 0;
    return length;
}

bool is_control(std::string_view character)
{
    auto const first = static_cast<std::uint8_t>(character[0]);
    if (character.size() == 1)
        return first < 32 || first == 127;
    // U+0080 to U+009F are C2 80 to C2 9F.
    return character.size() == 2 && first == 0xC2 && static_cast<std::uint8_t>(character[1]) <= 0x9F;
}

}

std::string ui_log_text(std::string_view message)
{
    std::string cleaned;
    cleaned.reserve(std::min(message.size(), UI_LOG_CHARACTERS * 4));
    std::size_t characters = 0;
    for (std::size_t at = 0; at < message.size() && characters < UI_LOG_CHARACTERS; ++characters) {
        std::size_t const length = sequence_length(message, at);
        if (length == 0) {
            cleaned += "\xEF\xBF\xBD";
            at += 1;
            continue;
        }
        auto const character = message.substr(at, length);
        if (is_control(character))
            cleaned += ' ';
        else
            cleaned += character;
        at += length;
    }
    return cleaned;
}

void log_from_ui(Call& call)
{
    auto message = argument<std::string>(call, "message");
    if (!message)
        return answer(call, message.error());
    KY_WARN("UI: {}", ui_log_text(*message));
    call.reply.resolve(nullptr);
}

}
