/*
 * Cleans a line of text sent by a page and logs it as a warning. The cleaning walks the text one
 * decoded character at a time, so the cut never falls inside a UTF-8 sequence.
 */
#include "app/commands/log_commands.h"

#include "app/commands/arguments.h"
#include "base/text.h"
#include "logging/log.h"

#include <algorithm>
#include <cstddef>

namespace ky::app::commands {

namespace {

constexpr std::size_t UI_LOG_CHARACTERS = 300;

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

}

std::string ui_log_text(std::string_view message)
{
    std::string cleaned;
    // UTF-8 needs at most 4 bytes a character, so 300 characters fit in 1200 bytes; a shorter
    // message reserves its own size.
    cleaned.reserve(std::min(message.size(), UI_LOG_CHARACTERS * 4));
    std::size_t characters = 0;
    for (std::size_t at = 0; at < message.size() && characters < UI_LOG_CHARACTERS; ++characters) {
        auto const character = decode_utf8_at(message, at);
        if (!character) {
            cleaned += REPLACEMENT_CHARACTER;
            // Moves on by a single byte to pick up again at the next valid character.
            at += 1;
            continue;
        }
        if (is_control_character(character->code))
            cleaned += ' ';
        else
            cleaned += message.substr(at, character->length);
        at += character->length;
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
