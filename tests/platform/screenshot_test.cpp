/*
 * Checks the screenshot code from the PNG bytes to the geometry and the folder for pictures.
 * Written files are taken apart again by a small chunk reader here, which uses zlib for the CRC
 * and the pixel rows, and one is also given to the pngcheck program. The geometry tests cover
 * rounding first, then the page rectangle that is rounded to screen pixels, then the box around
 * two rectangles. The folder test passes the home path and the file's text in as values, so the
 * real user's settings play no part.
 */
#include "platform/screenshot.h"

#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <zlib.h>

namespace ky::screenshot {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t LOW = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t HIGH = std::numeric_limits<std::int32_t>::max();

struct Chunk {
    std::string type;
    Bytes data;
    bool crc_ok { false };
};

// PNG stores numbers with the highest byte first. The caller must make sure that four bytes are
// there from `at` on, as nothing is checked here.
std::uint32_t u32_be(Bytes const& bytes, std::size_t at)
{
    return std::uint32_t { bytes[at] } << 24 | std::uint32_t { bytes[at + 1] } << 16 | std::uint32_t { bytes[at + 2] } << 8 | bytes[at + 3];
}

// The chunks after the signature, each with its CRC checked on its own; an
// empty list when the file is cut short or has bytes after its last chunk.
std::vector<Chunk> chunks_of(Bytes const& png)
{
    std::vector<Chunk> chunks;
    // The signature takes the first 8 bytes. A shorter input skips the loop and gives an empty
    // list.
    std::size_t at = 8;
    while (at < png.size()) {
        // A chunk without data still takes 12 bytes: 4 for the length, 4 for the type and 4 for
        // the CRC.
        if (png.size() - at < 12)
            return {};
        std::size_t const length = u32_be(png, at);
        // Subtracting from what is left, instead of adding to `at`, keeps a huge length from
        // overflowing. The check above makes sure that the subtraction does not go below zero.
        if (png.size() - at - 12 < length)
            return {};
        Chunk chunk;
        chunk.type.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        chunk.data.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8), png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        uLong crc = crc32(0L, Z_NULL, 0);
        // The CRC covers the type and the data but not the length field, so it starts 4 bytes into
        // the chunk and runs over length + 4 bytes.
        crc = crc32(crc, png.data() + at + 4, static_cast<uInt>(length + 4));
        chunk.crc_ok = u32_be(png, at + 8 + length) == static_cast<std::uint32_t>(crc);
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

Bytes inflate_all(Bytes const& compressed, std::size_t expected)
{
    // The 16 spare bytes let a slightly too long result show up as a mismatch with its real
    // content instead of as a failed call.
    Bytes out(expected + 16);
    uLongf length = out.size();
    // `length` goes in as the room in the buffer and comes back as the bytes written. On failure
    // the single 0xFF cannot equal expected rows, since those begin with the filter byte 0.
    if (uncompress(out.data(), &length, compressed.data(), compressed.size()) != Z_OK)
        return { 0xFF };
    out.resize(length);
    return out;
}

TEST(Screenshot, png_files_hold_the_signature_three_chunks_and_the_filtered_rows)
{
    // The header is width and height in four bytes each, then 8 bits a channel, colour type 6 for
    // RGB with alpha, and three zeros for compression, filter and interlacing. Each inflated row
    // has a filter byte 0 in front. Nine pixel bytes at width 2 hold 9 / 8 = 1 whole row, so the
    // ninth is dropped.
    struct Case {
        char const* name;
        std::uint32_t width;
        std::uint32_t height;
        Bytes pixels;
        Bytes header; // IHDR data
        Bytes rows; // the inflated IDAT
    } const cases[] = {
        { "two by one", 2, 1, { 1, 2, 3, 255, 4, 5, 6, 255 }, { 0, 0, 0, 2, 0, 0, 0, 1, 8, 6, 0, 0, 0 }, { 0, 1, 2, 3, 255, 4, 5, 6, 255 } },
        { "one by two", 1, 2, { 9, 8, 7, 255, 6, 5, 4, 255 }, { 0, 0, 0, 1, 0, 0, 0, 2, 8, 6, 0, 0, 0 }, { 0, 9, 8, 7, 255, 0, 6, 5, 4, 255 } },
        // Only whole rows are taken, at most `height` of them.
        { "short of a row", 2, 2, { 1, 2, 3, 255, 4, 5, 6, 255, 7 }, { 0, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0, 0 }, { 0, 1, 2, 3, 255, 4, 5, 6, 255 } },
        { "more than the height", 1, 1, { 1, 2, 3, 255, 4, 5, 6, 255 }, { 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0 }, { 0, 1, 2, 3, 255 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const png = encode_png(c.width, c.height, c.pixels);
        // Must stop the test when it fails, because the next line reads the first 8 bytes. The
        // chunk count below is asserted for the same reason.
        ASSERT_GE(png.size(), 8u);
        EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A }));
        auto const chunks = chunks_of(png);
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(chunks[0].data, c.header);
        EXPECT_EQ(chunks[1].type, "IDAT");
        EXPECT_EQ(inflate_all(chunks[1].data, c.rows.size()), c.rows);
        // A zlib header of the default window with level 6's flag (0x9C).
        ASSERT_GE(chunks[1].data.size(), 2u);
        EXPECT_EQ(chunks[1].data[0], 0x78);
        EXPECT_EQ(chunks[1].data[1], 0x9C);
        EXPECT_EQ(chunks[2].type, "IEND");
        EXPECT_TRUE(chunks[2].data.empty());
        for (auto const& chunk : chunks)
            EXPECT_TRUE(chunk.crc_ok) << chunk.type;
    }
}

TEST(Screenshot, a_chunk_carries_its_length_type_data_and_the_standard_crc)
{
    // The byte already in the buffer shows that the chunk is appended and does not replace what is
    // there.
    Bytes out { 0xAA };
    write_chunk(out, "IEND", {});
    // IEND's CRC is the well-known AE 42 60 82.
    EXPECT_EQ(out, (Bytes { 0xAA, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82 }));
}

TEST(Screenshot, pngcheck_accepts_a_written_picture)
{
    test::TempDir folder;
    std::uint32_t const width = 125;
    std::uint32_t const height = 63;
    // 125 × 63 × 4 = 31'500 bytes, four for each pixel.
    Bytes pixels(std::size_t { width } * height * 4);
    // Each fourth byte is the alpha value and is kept opaque. The others wrap around at 256, which
    // gives a varied picture.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7);
    auto const png = encode_png(width, height, pixels);
    auto const path = folder / "picture.png";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // pngcheck opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(png.data()), static_cast<std::streamsize>(png.size()));
    auto const checked = test::run_command({ "pngcheck", path.string() }, { .with_errors = true });
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_NE(checked.output.find("(125x63, 32-bit RGB+alpha, non-interlaced"), std::string::npos) << checked.output;
}

TEST(Screenshot, rounding_goes_half_away_from_zero_and_saturates)
{
    // Values beyond 32 bits end at the nearest limit, and NaN becomes 0. The last two rows sit at
    // the edge: 2147483646.5 rounds up to exactly the highest value, and -2147483648.4 rounds to
    // exactly the lowest.
    struct Case {
        double value;
        std::int32_t rounded;
    } const cases[] = {
        { 12.5, 13 },
        { -12.5, -13 },
        { 12.49, 12 },
        { 75.75, 76 },
        { 0.0, 0 },
        { -0.4, 0 },
        { NOT_A_NUMBER, 0 },
        { INF, HIGH },
        { -INF, LOW },
        { 1e12, HIGH },
        { -1e12, LOW },
        { 2147483646.5, HIGH },
        { -2147483648.4, LOW },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(round_saturating(c.value), c.rounded);
    }
}

TEST(Screenshot, a_page_rectangle_becomes_screen_pixels)
{
    // The edges are rounded and the size is their difference. Rounding the width by itself would
    // give 100.4 × 1.25 = 125.5, so 126 instead of 125. The origin is added to the rounded left
    // edge: 200 + 13 = 213. A size below 1 becomes 1, also when both edges saturate to the same
    // value, as with a left of 1e20. A NaN position makes both edges 0, hence the size of 1 there.
    struct Case {
        char const* name;
        std::int32_t origin_x;
        std::int32_t origin_y;
        Area area;
        double scale;
        ScreenRect expected;
    } const cases[] = {
        // r(138.0) − r(12.5) = 125 and r(75.75) − r(12.5) = 63.
        { "fractional at 1.25", 0, 0, { 10, 10, 100.4, 50.6 }, 1.25, { 13, 13, 125, 63 } },
        { "from the client origin", 200, 100, { 10, 10, 100.4, 50.6 }, 1.25, { 213, 113, 125, 63 } },
        { "zero size is one pixel", 5, 6, { 3, 4, 0, 0 }, 1, { 8, 10, 1, 1 } },
        { "negative size is one pixel", 0, 0, { 10, 10, -5, -5 }, 1, { 10, 10, 1, 1 } },
        { "scale 0 is 1", 0, 0, { 10, 10, 20, 30 }, 0, { 10, 10, 20, 30 } },
        { "NaN scale is 1", 0, 0, { 10, 10, 20, 30 }, NOT_A_NUMBER, { 10, 10, 20, 30 } },
        { "negative scale is 1", 0, 0, { 10, 10, 20, 30 }, -1, { 10, 10, 20, 30 } },
        { "infinite scale is 1", 0, 0, { 10, 10, 20, 30 }, INF, { 10, 10, 20, 30 } },
        { "NaN position is 0", 7, 7, { NOT_A_NUMBER, NOT_A_NUMBER, 20, 30 }, 1, { 7, 7, 1, 1 } },
        { "huge width saturates", 0, 0, { 0, 0, 1e300, 10 }, 2, { 0, 0, HIGH, 20 } },
        { "infinite width saturates", 0, 0, { 0, 0, INF, 10 }, 1, { 0, 0, HIGH, 10 } },
        { "huge left saturates the sum", 100, 0, { 1e20, 0, 5, 5 }, 1, { HIGH, 0, 1, 5 } },
        { "far negative left saturates", -100, 0, { -1e20, 0, 5, 5 }, 1, { LOW, 0, 1, 5 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(physical_area(c.origin_x, c.origin_y, c.area, c.scale), c.expected);
    }
}

TEST(Screenshot, the_bounding_box_holds_both_rectangles)
{
    // The box runs from the smaller left and top to the larger right and bottom edge. In the third
    // case x goes from -20 to 60 and y from -30 to 60, so the size is 80 by 90. From LOW to HIGH
    // the width would be 4'294'967'295, which a signed 32-bit size cannot hold, so there is no
    // box.
    struct Case {
        char const* name;
        ScreenRect first;
        ScreenRect second;
        std::optional<ScreenRect> expected;
    } const cases[] = {
        { "apart", { 10, 10, 20, 20 }, { 100, 50, 10, 10 }, ScreenRect { 10, 10, 100, 50 } },
        { "inside", { 0, 0, 100, 100 }, { 10, 10, 5, 5 }, ScreenRect { 0, 0, 100, 100 } },
        { "left of and above", { 50, 50, 10, 10 }, { -20, -30, 10, 10 }, ScreenRect { -20, -30, 80, 90 } },
        { "wider than 32 bits", { LOW, 0, 1, 1 }, { HIGH - 1, 0, 1, 1 }, std::nullopt },
        { "an empty second", { 0, 0, 10, 10 }, { 5, 5, 0, 0 }, ScreenRect { 0, 0, 10, 10 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bounding_box(c.first, c.second), c.expected);
    }
}

TEST(Screenshot, the_pictures_folder_follows_the_user_dirs_file)
{
    std::filesystem::path const home = "/home/ann";
    // An entry that names the home folder itself, in whatever spelling, counts as turned off and
    // falls back to Pictures. A relative or unclosed entry falls back too. Without an absolute
    // home there is no answer, even when the file names an absolute folder.
    struct Case {
        char const* name;
        std::optional<std::filesystem::path> home;
        std::string user_dirs;
        std::optional<std::filesystem::path> expected;
    } const cases[] = {
        { "no file", home, "", home / "Pictures" },
        { "under home", home, "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home / "Bilder" },
        { "absolute", home, "XDG_PICTURES_DIR=\"/data/pics\"", std::filesystem::path("/data/pics") },
        { "indented, no newline at the end", home, "  XDG_PICTURES_DIR=\"$HOME/Fotos\"", home / "Fotos" },
        { "turned off as home itself", home, "XDG_PICTURES_DIR=\"$HOME/\"\n", home / "Pictures" },
        { "home itself as an absolute path", home, "XDG_PICTURES_DIR=\"/home/ann/\"\n", home / "Pictures" },
        { "home itself through a dot", home, "XDG_PICTURES_DIR=\"$HOME/.\"\n", home / "Pictures" },
        { "relative is ignored", home, "XDG_PICTURES_DIR=\"pics\"\n", home / "Pictures" },
        { "unclosed quote is ignored", home, "XDG_PICTURES_DIR=\"$HOME/Bilder\n", home / "Pictures" },
        { "no home", std::nullopt, "XDG_PICTURES_DIR=\"/data/pics\"", std::nullopt },
        { "relative home", std::filesystem::path("ann"), "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pictures_folder(c.home, c.user_dirs), c.expected);
    }
}

}
}
