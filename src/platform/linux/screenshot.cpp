/*
 * Reads a rectangle of the X root window into an RGBA image and works out the default folder for
 * saving pictures. A grab opens its own connection, learns the root's size and pixel layout, cuts
 * the rectangle down to the screen and then fetches it strip by strip from the top. Each strip's
 * raw bytes are converted straight into their rows of the one image, so a failure in a late strip
 * discards the whole picture. The folder comes from the environment and the user-dirs.dirs text
 * alone; nothing is created on disk.
 */
#include "platform/screenshot.h"

#include "platform/linux/x_connection.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ky::screenshot {

namespace {

// At most this many bytes of pixels per GetImage request, so a whole 4K
// screen is read in a few replies instead of one of 33 MB.
constexpr std::size_t STRIP_BYTES = 4 * 1024 * 1024;

// A relative value counts as unset, so the folders built from it never depend on the working
// directory.
std::optional<std::filesystem::path> absolute_variable(char const* name)
{
    char const* value = std::getenv(name);
    if (value && value[0] == '/')
        return std::filesystem::path(value);
    return std::nullopt;
}

// A file that cannot be opened reads as empty text, the same as one with nothing in it.
std::string read_text_file(std::filesystem::path const& path)
{
    std::ifstream file(path);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// How the screen stores a pixel: the root visual's colour masks, the byte
// order of images, and the bytes of a pixel and of a row's padding.
struct PixelFormat {
    std::uint32_t red_mask { 0 };
    std::uint32_t green_mask { 0 };
    std::uint32_t blue_mask { 0 };
    bool big_endian { false };
    std::uint32_t scanline_pad_bits { 32 };
};

// Finds the screen that owns `root`, then the image format for its depth, then the masks of its
// root visual. Gives nothing when one of the three is not found, or when a pixel does not take 32
// bits, because convert_rows() steps through the data four bytes at a time.
std::optional<PixelFormat> pixel_format(xcb_connection_t* connection, xcb_window_t root)
{
    xcb_setup_t const* setup = xcb_get_setup(connection);
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        xcb_screen_t const* screen = screens.data;
        if (screen->root != root)
            continue;
        // Depth counts the bits that carry meaning, while bits_per_pixel below counts the bits
        // stored: a screen of depth 24 commonly stores 32 per pixel.
        if (screen->root_depth != 24 && screen->root_depth != 32)
            return std::nullopt;
        PixelFormat format;
        format.big_endian = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        bool has_format = false;
        for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
            if (formats.data->depth == screen->root_depth) {
                if (formats.data->bits_per_pixel != 32)
                    return std::nullopt;
                format.scanline_pad_bits = formats.data->scanline_pad;
                has_format = true;
            }
        }
        // The root visual is given only as an id; its masks are found by searching the visuals of
        // every depth the screen allows.
        for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem && has_format; xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == screen->root_visual) {
                    format.red_mask = visuals.data->red_mask;
                    format.green_mask = visuals.data->green_mask;
                    format.blue_mask = visuals.data->blue_mask;
                    return format;
                }
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The 8-bit value of the colour under `mask` in `pixel`.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask)
{
    // Without this a zero mask would give a shift of 32, which is undefined for a 32-bit value.
    if (mask == 0)
        return 0;
    int const shift = std::countr_zero(mask);
    int const bits = std::popcount(mask);
    std::uint32_t const value = (pixel & mask) >> shift;
    // Wider channels keep their top 8 bits: with ten bits, 1023 >> 2 gives 255.
    if (bits >= 8)
        return static_cast<std::uint8_t>(value >> (bits - 8));
    // Fewer bits: stretch the value over 0..255.
    std::uint32_t const top = (1u << bits) - 1;
    // With five bits `top` is 31, so 31 becomes 255 and 16 becomes 4080 / 31 = 131.
    return static_cast<std::uint8_t>(value * 255 / top);
}

// Copies `rows` rows of `width` pixels from a GetImage reply's data into
// `image` from row `first_row` on. False when the reply holds fewer bytes.
bool convert_rows(std::span<std::uint8_t const> data, PixelFormat const& format, std::uint32_t width, std::uint32_t rows, std::uint32_t first_row, Image& image)
{
    std::size_t const pad_bytes = std::max<std::uint32_t>(format.scanline_pad_bits / 8, 1);
    // Rows are rounded up to whole padding units. Three pixels take 12 bytes: with 32-bit padding
    // the stride stays 12, with 64-bit padding it becomes 16.
    std::size_t const stride = (std::size_t { width } * 4 + pad_bytes - 1) / pad_bytes * pad_bytes;
    if (data.size() < stride * rows)
        return false;
    for (std::uint32_t row = 0; row < rows; ++row) {
        auto const* source = data.data() + stride * row;
        // The target advances by the image's own width, as its rows carry no padding.
        auto* target = image.rgba.data() + (std::size_t { first_row + row } * image.width) * 4;
        for (std::uint32_t column = 0; column < width; ++column, source += 4, target += 4) {
            // The pixel is put together from single bytes in the server's order, so the result
            // does not depend on the byte order of this machine.
            std::uint32_t const pixel = format.big_endian
                ? (std::uint32_t { source[0] } << 24 | std::uint32_t { source[1] } << 16 | std::uint32_t { source[2] } << 8 | source[3])
                : (std::uint32_t { source[3] } << 24 | std::uint32_t { source[2] } << 16 | std::uint32_t { source[1] } << 8 | source[0]);
            target[0] = channel(pixel, format.red_mask);
            target[1] = channel(pixel, format.green_mask);
            target[2] = channel(pixel, format.blue_mask);
            target[3] = 255;
        }
    }
    return true;
}

}

std::optional<std::filesystem::path> default_folder()
{
    // HOME is required even when XDG_CONFIG_HOME is set, since pictures_folder() is given it too.
    auto const home = absolute_variable("HOME");
    if (!home)
        return std::nullopt;
    auto const config = absolute_variable("XDG_CONFIG_HOME").value_or(*home / ".config");
    auto pictures = pictures_folder(home, read_text_file(config / "user-dirs.dirs"));
    if (!pictures)
        return std::nullopt;
    return *pictures / DEFAULT_FOLDER_NAME;
}

// The image can be smaller than `area`: its first pixel is the top left corner of the part that
// lies on the screen.
Result<Image> grab_screen(ScreenRect area)
{
    auto root = x_connection::open_root();
    if (!root)
        return Error("Could not reach the X display to read the screen");
    xcb_connection_t* connection = root->connection.get();
    auto geometry = x_connection::owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root->window), nullptr));
    if (!geometry)
        return Error("Could not read the screen's size");
    auto const format = pixel_format(connection, root->window);
    if (!format)
        return Error("The screen's pixel format is not one of 24 or 32 bits in 32-bit pixels");

    // GetImage refuses a rectangle reaching past the root: only the part on the screen is read.
    std::int64_t const left = std::max<std::int64_t>(area.left, 0);
    std::int64_t const top = std::max<std::int64_t>(area.top, 0);
    // The sum is made in 64 bits so that a far-off area cannot overflow. With left = -100 and
    // width = 500 on a screen 1920 wide, the columns read are 0 to 399.
    std::int64_t const right = std::min<std::int64_t>(std::int64_t { area.left } + area.width, geometry->width);
    std::int64_t const bottom = std::min<std::int64_t>(std::int64_t { area.top } + area.height, geometry->height);
    // Also catches an area of no width or height, so the divisions and requests below always have
    // at least one pixel.
    if (right <= left || bottom <= top)
        return Error("The area lies outside the screen");

    Image image;
    image.width = static_cast<std::uint32_t>(right - left);
    image.height = static_cast<std::uint32_t>(bottom - top);
    image.rgba.assign(std::size_t { image.width } * image.height * 4, 0);
    // At 3840 pixels a row takes 15360 bytes, so a strip has 273 rows; a height of 2160 then needs
    // eight requests, the last for 249 rows.
    std::uint32_t const strip_rows = static_cast<std::uint32_t>(std::max<std::size_t>(1, STRIP_BYTES / (std::size_t { image.width } * 4)));
    for (std::uint32_t row = 0; row < image.height; row += strip_rows) {
        std::uint32_t const rows = std::min(strip_rows, image.height - row);
        // `row` counts from the top of the image, so `top` is added to get the place on the root.
        // The plane mask of all ones asks for every bit of the pixels.
        auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root->window, static_cast<std::int16_t>(left), static_cast<std::int16_t>(top + row),
            static_cast<std::uint16_t>(image.width), static_cast<std::uint16_t>(rows), ~0u);
        xcb_generic_error_t* error = nullptr;
        auto reply = x_connection::owned(xcb_get_image_reply(connection, cookie, &error));
        if (!reply) {
            // A lost connection gives neither reply nor error; it is reported as code 0.
            int const code = error ? error->error_code : 0;
            std::free(error);
            return Error(fmt::format("The X server refused to read the screen (error {})", code));
        }
        std::span<std::uint8_t const> data(xcb_get_image_data(reply.get()), static_cast<std::size_t>(std::max(xcb_get_image_data_length(reply.get()), 0)));
        if (!convert_rows(data, *format, image.width, rows, row, image))
            return Error("The X server sent fewer pixels than asked for");
    }
    return image;
}

}
