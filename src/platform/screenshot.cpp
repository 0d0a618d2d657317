/*
 * Turns logical page rectangles into screen pixels, packs RGBA rows into a PNG in memory and picks
 * the user's Pictures folder out of text handed in. Everything works on its arguments alone: no
 * state is shared, and neither the screen nor the disk is touched. For a PNG, encode_png lays out
 * the filtered rows, deflate_level_6 compresses them, and write_chunk frames the parts one after
 * another in a growing vector.
 */
#include "platform/screenshot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <zlib.h>

namespace ky::screenshot {

namespace {

// Both ends are 64-bit because std::clamp takes three arguments of one type and the sums it
// narrows may lie outside 32 bits.
constexpr std::int64_t INT32_LOW = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t INT32_HIGH = std::numeric_limits<std::int32_t>::max();

std::int32_t clamp_to_int32(std::int64_t value) { return static_cast<std::int32_t>(std::clamp(value, INT32_LOW, INT32_HIGH)); }

void put_u32_be(std::vector<std::uint8_t>& output, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        output.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The zlib stream of `input` at level 6, whole; empty when zlib fails,
// which it does only without memory.
std::vector<std::uint8_t> deflate_level_6(std::span<std::uint8_t const> input)
{
    std::vector<std::uint8_t> compressed;
    z_stream stream {};
    if (deflateInit(&stream, 6) != Z_OK)
        return compressed;
    // zlib's input pointer is not const-qualified but is only read.
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    std::array<std::uint8_t, 32 * 1024> buffer {};
    int status = Z_OK;
    // With Z_FINISH, Z_OK means the buffer filled before the stream ended, so the loop drains it
    // and calls again; Z_STREAM_END or an error leaves the loop.
    while (status == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = deflate(&stream, Z_FINISH);
        compressed.insert(compressed.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
    }
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        compressed.clear();
    return compressed;
}

// Whether two absolute paths name the same folder, read lexically ("a/./b/" is "a/b").
bool same_folder(std::filesystem::path const& first, std::filesystem::path const& second)
{
    auto normal = [](std::filesystem::path const& path) {
        // Normalising keeps a trailing slash, as in "/home/u/", whose file name is empty; taking
        // the parent gives "/home/u". The root "/" has no relative part and stays as it is.
        auto lexical = path.lexically_normal();
        return lexical.has_relative_path() && !lexical.has_filename() ? lexical.parent_path() : lexical;
    };
    return normal(first) == normal(second);
}

}

std::int32_t round_saturating(double value)
{
    if (std::isnan(value))
        return 0;
    double const rounded = std::round(value); // halves away from zero
    // The limits are compared as doubles before the cast, because casting a double outside the
    // target's range is undefined. Infinities end here too.
    if (rounded <= static_cast<double>(INT32_LOW))
        return static_cast<std::int32_t>(INT32_LOW);
    if (rounded >= static_cast<double>(INT32_HIGH))
        return static_cast<std::int32_t>(INT32_HIGH);
    return static_cast<std::int32_t>(rounded);
}

double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

ScreenRect physical_area(std::int32_t origin_x, std::int32_t origin_y, Area area, double scale)
{
    double const s = usable_scale(scale);
    // At scale 1.5, an area with left 1 and width 1 gets the edges round(1.5) = 2 and round(3.0) =
    // 3; its neighbour from 2 to 3 gets 3 and round(4.5) = 5. Rounding the width instead would
    // give 2 pixels and make the first overlap the second.
    std::int64_t const left = round_saturating(area.left * s);
    std::int64_t const top = round_saturating(area.top * s);
    std::int64_t const right = round_saturating((area.left + area.width) * s);
    std::int64_t const bottom = round_saturating((area.top + area.height) * s);
    return ScreenRect {
        .left = clamp_to_int32(origin_x + left),
        .top = clamp_to_int32(origin_y + top),
        .width = std::max<std::int32_t>(1, clamp_to_int32(right - left)),
        .height = std::max<std::int32_t>(1, clamp_to_int32(bottom - top)),
    };
}

std::optional<ScreenRect> bounding_box(ScreenRect first, ScreenRect second)
{
    std::int64_t const left = std::min(first.left, second.left);
    std::int64_t const top = std::min(first.top, second.top);
    std::int64_t const right = std::max(std::int64_t { first.left } + first.width, std::int64_t { second.left } + second.width);
    std::int64_t const bottom = std::max(std::int64_t { first.top } + first.height, std::int64_t { second.top } + second.height);
    // Only the size needs a check, since the lesser of two 32-bit edges fits anyway. A span from
    // -2000000000 to 2000000000 is 4000000000 wide and gives nothing.
    if (right - left < 1 || bottom - top < 1 || right - left > INT32_HIGH || bottom - top > INT32_HIGH)
        return std::nullopt;
    return ScreenRect { .left = static_cast<std::int32_t>(left),
        .top = static_cast<std::int32_t>(top),
        .width = static_cast<std::int32_t>(right - left),
        .height = static_cast<std::int32_t>(bottom - top) };
}

void write_chunk(std::vector<std::uint8_t>& output, std::string_view type, std::span<std::uint8_t const> data)
{
    put_u32_be(output, static_cast<std::uint32_t>(data.size()));
    // An index rather than a pointer, because the inserts may move the vector's storage. The
    // checksum starts here, leaving the length field out.
    auto const type_start = output.size();
    output.insert(output.end(), type.begin(), type.end());
    output.insert(output.end(), data.begin(), data.end());
    // zlib's crc32 is the PNG one: reflected polynomial, all-ones start and end.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, output.data() + type_start, static_cast<uInt>(output.size() - type_start));
    put_u32_be(output, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const> rgba)
{
    std::size_t const row_bytes = std::size_t { width } * 4;
    // A width of 0 would divide by zero, so it yields no rows. With width 2 a row is 8 bytes, and
    // 20 bytes hold at most 2 whole rows; the last 4 are ignored.
    std::size_t const rows = row_bytes == 0 ? 0 : std::min<std::size_t>(height, rgba.size() / row_bytes);
    std::vector<std::uint8_t> filtered;
    filtered.reserve(rows * (row_bytes + 1));
    for (std::size_t row = 0; row < rows; ++row) {
        filtered.push_back(0); // filter type: none
        auto const start = rgba.begin() + static_cast<std::ptrdiff_t>(row * row_bytes);
        filtered.insert(filtered.end(), start, start + static_cast<std::ptrdiff_t>(row_bytes));
    }

    std::vector<std::uint8_t> png { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    std::vector<std::uint8_t> header;
    put_u32_be(header, width);
    put_u32_be(header, height);
    header.insert(header.end(), { 8, 6, 0, 0, 0 }); // depth 8, RGBA, deflate, no filter set, no interlace
    write_chunk(png, "IHDR", header);
    write_chunk(png, "IDAT", deflate_level_6(filtered));
    write_chunk(png, "IEND", {});
    return png;
}

std::optional<std::filesystem::path> pictures_folder(std::optional<std::filesystem::path> const& home, std::string_view user_dirs)
{
    if (!home || !home->is_absolute())
        return std::nullopt;
    // The opening quote is part of the key, so an unquoted value does not match.
    constexpr std::string_view KEY = "XDG_PICTURES_DIR=\"";
    std::optional<std::filesystem::path> found;
    std::size_t start = 0;
    // Text without a final newline sets `start` to size + 1 after its last line, which ends the
    // loop; text with one, or empty text, passes once more with an empty line, which is skipped.
    while (start <= user_dirs.size()) {
        auto end = user_dirs.find('\n', start);
        if (end == std::string_view::npos)
            end = user_dirs.size();
        auto line = user_dirs.substr(start, end - start);
        start = end + 1;
        auto const first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            continue;
        line.remove_prefix(first);
        if (!line.starts_with(KEY))
            continue;
        line.remove_prefix(KEY.size());
        auto const close = line.find('"');
        if (close == std::string_view::npos)
            continue;
        // A later usable line replaces an earlier one. A bare "$HOME/" or "/" matches neither
        // branch and leaves `found` as it was.
        auto const value = line.substr(0, close);
        // The file names a folder under home as "$HOME/…" or an absolute path.
        if (value.starts_with("$HOME/") && value.size() > 6)
            found = *home / std::string(value.substr(6));
        else if (value.starts_with('/') && value.size() > 1)
            found = std::filesystem::path(std::string(value));
    }
    // A Pictures folder that is home itself is how the file turns the folder off.
    if (found && same_folder(*found, *home))
        found.reset();
    if (found)
        return found;
    return *home / "Pictures";
}

}
