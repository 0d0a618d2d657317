#include "data_files/tagged_name.h"

#include "base/text.h"

#include <string_view>

namespace ky::data_files {

namespace {

// Code points below 32 and 127..159.
bool has_control_character(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 32 || byte == 127)
            return true;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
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
    std::string_view name(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_valid_utf8(name) || has_control_character(name))
        return std::nullopt;
    return TaggedName { std::string(name), *tag };
}

}
