/*
 * Turns a plugin's area into a pixel rectangle, asks the shell for that part of the page, then
 * hands the picture to the file and the clipboard. Either of the two can fail without stopping the
 * other, and the outcome tells which worked.
 */
#include "app/plugin_screenshot.h"

#include "base/saturate.h"
#include "logging/log.h"
#include "platform/screenshot.h"

#include <algorithm>
#include <limits>

namespace ky::app {

namespace {

shell::Rect picture_rect(plugins::ShotArea const& area)
{
    auto const pixels = plugins::shot_pixels(area);
    // The page is far smaller than an int; the cut to it keeps what lies on it.
    int const left = clamp_to_int(pixels.left);
    int const top = clamp_to_int(pixels.top);
    // Edges become sizes: left 10 and right 110 give width 100. The subtraction runs in 64 bits,
    // so a negative left with a huge right cannot overflow before the outer clamp cuts the result
    // to an int.
    return shell::Rect {
        .x = left,
        .y = top,
        .width = clamp_to_int(std::min<std::int64_t>(pixels.right, std::numeric_limits<int>::max()) - left),
        .height = clamp_to_int(std::min<std::int64_t>(pixels.bottom, std::numeric_limits<int>::max()) - top),
    };
}

}

ScreenshotOutcome take_page_screenshot(shell::Shell& shell, std::string const& label, plugins::ShotArea const& area, std::optional<std::filesystem::path> const& file)
{
    ScreenshotOutcome outcome;
    auto picture = shell.page_picture(label, picture_rect(area));
    if (!picture) {
        KY_DEBUG("Screenshot of {}: {}", label, picture.error().message());
        if (file)
            KY_WARN("Screenshot not saved to {}", file->string());
        return outcome;
    }
    if (file) {
        // The file comes first because the clipboard call below moves the picture away.
        auto const png = screenshot::encode_png(picture->width, picture->height, picture->rgba);
        if (auto written = write_new_file(*file, png)) {
            outcome.file = std::move(*written);
        } else {
            KY_DEBUG("Screenshot file: {}", written.error().message());
            KY_WARN("Screenshot not saved to {}", file->string());
        }
    }
    auto clipboard = shell.set_clipboard_image(std::move(*picture));
    if (!clipboard)
        KY_DEBUG("Screenshot not put on the clipboard: {}", clipboard.error().message());
    outcome.clipboard = clipboard.has_value();
    return outcome;
}

}
