/*
 * Reads a number, a length byte and a name from a ByteReader, in that order, and hands out a
 * TaggedName only when every step and the text check succeed.
 */
#include "data_files/tagged_name.h"

#include "base/text.h"

#include <string_view>

namespace ky::data_files {

namespace {

// Whether the text is well-formed UTF-8 without a control character (below U+0020,
// or U+007F..U+009F).
bool is_valid_name_text(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        auto character = decode_utf8_at(text, index);
        // The test is on decoded characters, not bytes: 0x85 may be a legal continuation byte,
        // while the character U+0085 is refused.
        if (!character || character->code < 0x20 || (character->code >= 0x7F && character->code <= 0x9F))
            return false;
        index += character->length;
    }
    return true;
}

}

std::optional<TaggedName> read_tagged_name(ByteReader& reader)
{
    auto tag = reader.u16_le();
    if (!tag)
        return std::nullopt;
    auto length = reader.u8();
    if (!length || *length == 0 || *length > MAX_TAGGED_NAME_BYTES)
        return std::nullopt;
    auto bytes = reader.bytes(*length);
    if (!bytes)
        return std::nullopt;
    // The view only borrows the reader's bytes; the name is copied once it has passed.
    std::string_view name(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_valid_name_text(name))
        return std::nullopt;
    return TaggedName { std::string(name), *tag };
}

}
