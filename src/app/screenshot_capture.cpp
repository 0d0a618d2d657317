/*
 * Reads an area of the screen as pixels, writes them to a PNG file when the request names one,
 * then offers them to the clipboard. A failed read ends the capture with an empty outcome; after
 * that the file and the clipboard succeed or fail independently, and the outcome tells of each.
 * The name and folder helpers turn what was requested into a place for the file, falling back to
 * defaults when the request is not acceptable.
 */
#include "app/screenshot_capture.h"

#include "base/text.h"
#include "history/fight_id.h"
#include "logging/log.h"
#include "logging/write_all.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace ky::app {

namespace {

// Counters tried after a taken name before the capture gives up.
constexpr int MOST_NAME_COUNTERS = 9999;

// Text that is not valid UTF-8 counts as blank, so the callers fall back to their defaults.
bool blank(std::optional<std::string> const& text) { return !text || !is_valid_utf8(*text) || trim_whitespace(*text).empty(); }

bool ends_in_png(std::string_view name)
{
    if (name.size() < 4)
        return false;
    auto tail = name.substr(name.size() - 4);
    // Setting bit 0x20 turns an ASCII capital into its small letter, so ".PNG" matches as well.
    return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'n' && (tail[3] | 0x20) == 'g';
}

// The picture's place on the screen, then its pixels.
Result<screenshot::Image> read_area(shell::Shell& shell, ScreenReader const& read_screen, ScreenshotRequest const& request)
{
    auto const origin = KY_TRY(shell.inner_position(request.label));
    // The request's scale wins over the window's own; 1.0 stays when neither is known.
    double scale = 1.0;
    if (request.scale)
        scale = *request.scale;
    else if (auto own = shell.scale_factor(request.label))
        scale = *own;
    auto rect = screenshot::physical_area(origin.x, origin.y, request.area, scale);
    if (request.second_window && shell.window_exists(*request.second_window)) {
        auto const second_origin = shell.inner_position(*request.second_window);
        auto const second_size = shell.inner_size(*request.second_window);
        // A second window whose place or size cannot be read is left out, and the picture shows
        // the first area alone.
        if (second_origin && second_size) {
            auto box = screenshot::bounding_box(rect,
                screenshot::ScreenRect { .left = second_origin->x, .top = second_origin->y, .width = second_size->width, .height = second_size->height });
            if (!box)
                return Error("The picture's area is empty");
            rect = *box;
        }
    }
    return read_screen(rect);
}

}

ScreenshotOutcome take_screenshot(shell::Shell& shell, ScreenReader const& read_screen, ScreenshotRequest const& request)
{
    ScreenshotOutcome outcome;
    auto picture = read_area(shell, read_screen, request);
    if (!picture) {
        KY_DEBUG("Screenshot of {}: {}", request.label, picture.error().message());
        if (request.file)
            KY_WARN("Screenshot not saved to {}", request.file->string());
        return outcome;
    }
    if (request.file) {
        auto const png = screenshot::encode_png(picture->width, picture->height, picture->rgba);
        auto written = write_new_file(*request.file, png);
        if (written) {
            outcome.file = std::move(*written);
        } else {
            KY_DEBUG("Screenshot file: {}", written.error().message());
            KY_WARN("Screenshot not saved to {}", request.file->string());
        }
    }
    // Comes after the file because it moves the pixels out of the picture, and encode_png still
    // needs them.
    auto clipboard = shell.set_clipboard_image(shell::ClipboardImage { .width = picture->width, .height = picture->height, .rgba = std::move(picture->rgba) });
    if (!clipboard)
        KY_DEBUG("Screenshot not put on the clipboard: {}", clipboard.error().message());
    outcome.clipboard = clipboard.has_value();
    return outcome;
}

std::string screenshot_file_name(std::optional<std::string> const& requested, std::tm const& local_now)
{
    // A name such as "a/b" falls through to the stamped one, so a requested name cannot lead into
    // another folder.
    if (!blank(requested) && requested->find_first_of("/:\\") == std::string::npos && history::fight_history::is_valid_fight_id(*requested))
        return ends_in_png(*requested) ? *requested : *requested + ".png";
    std::array<char, 32> stamp {};
    auto const length = std::strftime(stamp.data(), stamp.size(), "%Y%m%d_%H%M%S", &local_now);
    // Two captures within one second get the same name here; write_new_file then numbers the later
    // one.
    return fmt::format("PELMORA_{}.png", std::string_view(stamp.data(), length));
}

std::filesystem::path screenshot_file_folder(std::optional<std::string> const& requested, std::optional<std::filesystem::path> const& chosen,
    std::optional<std::filesystem::path> const& default_folder)
{
    // The texts must match exactly: "/a/" is not taken for a chosen "/a".
    if (!blank(requested) && chosen && *requested == chosen->native())
        return *chosen;
    if (default_folder && !default_folder->empty())
        return *default_folder;
    return ".";
}

Result<std::filesystem::path> write_new_file(std::filesystem::path const& wanted, std::span<std::uint8_t const> bytes)
{
    auto const folder = wanted.parent_path();
    if (!folder.empty()) {
        // A folder that cannot be made shows in the failure to create the file.
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    auto const stem = wanted.stem().string();
    auto const extension = wanted.extension().string();
    for (int counter = 1; counter <= MOST_NAME_COUNTERS; ++counter) {
        // For shot.png the tries are shot.png, shot_2.png, shot_3.png and so on up to
        // shot_9999.png.
        auto const path = counter == 1 ? wanted : folder / fmt::format("{}_{}{}", stem, counter, extension);
        // O_EXCL: an existing file (or a link planted under the name) is never written through.
        int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            // Only a taken name moves on to the next number; any other error ends the search.
            if (errno == EEXIST)
                continue;
            return Error::from_errno(errno, fmt::format("Could not create {}", path.string()));
        }
        bool const written = logging::write_all(fd, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
        // Kept before close, which may change errno.
        int const write_error = errno;
        bool const closed = ::close(fd) == 0;
        // O_EXCL means this call made the file, so removing the incomplete one cannot hit somebody
        // else's. When only close failed, write_error holds no reason for it, and EIO is reported
        // instead.
        if (!written || !closed) {
            ::unlink(path.c_str());
            return Error::from_errno(written ? EIO : write_error, fmt::format("Could not write {}", path.string()));
        }
        return path;
    }
    return Error(fmt::format("Could not create {}: every numbered name is taken", wanted.string()));
}

}
