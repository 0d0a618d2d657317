/*
 * Feeds byte sequences to read_tagged_name and checks both the result and where the reader stops.
 * The layout is a two-byte little-endian number, one length byte and then the name in UTF-8.
 */
#include "data_files/tagged_name.h"

#include <gtest/gtest.h>
#include <vector>

namespace ky::data_files {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TaggedName, reads_names_and_leaves_the_reader_where_the_wire_says)
{
    struct Case {
        const char* name;
        Bytes input;
        std::optional<TaggedName> expected;
        std::size_t position_after;
    };
    // The longest accepted name is 48 bytes. A length of 49 is refused at the length byte, so the
    // reader stops at 3 although the 49 bytes are there.
    Bytes too_long { 0x07, 0x00, 49 };
    too_long.resize(3 + 49, 'a');
    Bytes longest { 0x01, 0x02, 48 };
    longest.resize(3 + 48, 'b');
    // A name with refused content is consumed before it is refused: the tab case ends at 2 + 1 + 3
    // = 6. A name cut short stays at 3.
    const Case cases[] = {
        { "bob", { 0x07, 0x00, 0x03, 'B', 'o', 'b', 0x99 }, TaggedName { "Bob", 7 }, 6 },
        { "longest", longest, TaggedName { std::string(48, 'b'), 0x0201 }, 51 },
        { "one_byte", { 0x07 }, std::nullopt, 0 },
        { "no_length_byte", { 0x07, 0x00 }, std::nullopt, 2 },
        { "length_zero", { 0x07, 0x00, 0x00, 'a' }, std::nullopt, 3 },
        { "length_49", too_long, std::nullopt, 3 },
        { "name_cut_short", { 0x07, 0x00, 0x05, 'a', 'b' }, std::nullopt, 3 },
        { "tab_in_name", { 0x07, 0x00, 0x03, 'a', '\t', 'b', 0x99 }, std::nullopt, 6 },
        { "c1_control", { 0x07, 0x00, 0x03, 'a', 0xC2, 0x85 }, std::nullopt, 6 },
        { "delete", { 0x07, 0x00, 0x01, 0x7F }, std::nullopt, 4 },
        { "not_utf8", { 0x07, 0x00, 0x02, 0xC3, 0x28 }, std::nullopt, 5 },
        { "korean", { 0x00, 0x00, 0x06, 0xEA, 0xB2, 0x80, 0xEC, 0x84, 0xB1 }, TaggedName { "검성", 0 }, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader reader(c.input);
        EXPECT_EQ(read_tagged_name(reader), c.expected);
        EXPECT_EQ(reader.position(), c.position_after);
    }
}

}
}
