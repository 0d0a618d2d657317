#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/pending_answer.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <memory>

#include <cairo.h>
#include <fmt/format.h>
#include <webkit2/webkit2.h>

// Pictures of a page as the web engine draws it. The engine paints the page
// itself, so a window of another program lying over ours never shows in it,
// and nothing outside our own page can be read this way.

namespace ky::shell::gtk {

struct GtkShell::PendingPicture : PendingAnswer<ClipboardImage> {
    Rect area;
};

namespace {

// Long enough for a busy engine; a page that never draws must not hold the caller.
constexpr auto PICTURE_WAIT = std::chrono::seconds(10);

// Cairo keeps premultiplied native-endian ARGB words; pictures elsewhere are
// straight RGBA bytes.
void put_rgba(std::uint32_t pixel, std::uint8_t* out)
{
    std::uint32_t const alpha = pixel >> 24;
    auto straight = [alpha](std::uint32_t channel) -> std::uint8_t {
        if (alpha == 0)
            return 0;
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
    };
    out[0] = straight((pixel >> 16) & 0xff);
    out[1] = straight((pixel >> 8) & 0xff);
    out[2] = straight(pixel & 0xff);
    out[3] = static_cast<std::uint8_t>(alpha);
}

Result<ClipboardImage> cut_picture(cairo_surface_t* surface, Rect area)
{
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return Error("the engine's picture is not an image");
    cairo_format_t const format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
        return Error("the engine's picture has an unknown pixel format");
    cairo_surface_flush(surface);
    std::int64_t const width = cairo_image_surface_get_width(surface);
    std::int64_t const height = cairo_image_surface_get_height(surface);
    std::int64_t const left = std::clamp<std::int64_t>(area.x, 0, width);
    std::int64_t const top = std::clamp<std::int64_t>(area.y, 0, height);
    std::int64_t const right = std::clamp<std::int64_t>(std::int64_t { area.x } + area.width, 0, width);
    std::int64_t const bottom = std::clamp<std::int64_t>(std::int64_t { area.y } + area.height, 0, height);
    if (right <= left || bottom <= top)
        return Error("the area lies outside the page");
    unsigned char const* data = cairo_image_surface_get_data(surface);
    int const stride = cairo_image_surface_get_stride(surface);
    ClipboardImage picture { .width = static_cast<std::uint32_t>(right - left), .height = static_cast<std::uint32_t>(bottom - top) };
    picture.rgba.resize(std::size_t { picture.width } * picture.height * 4);
    std::uint8_t* out = picture.rgba.data();
    for (std::int64_t y = top; y < bottom; ++y) {
        unsigned char const* row = data + y * stride;
        for (std::int64_t x = left; x < right; ++x, out += 4) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, row + x * 4, sizeof pixel);
            if (format == CAIRO_FORMAT_RGB24)
                pixel |= 0xff000000u;
            put_rgba(pixel, out);
        }
    }
    return picture;
}

void on_page_picture(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<GtkShell::PendingPicture>> pending(static_cast<std::shared_ptr<GtkShell::PendingPicture>*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!surface) {
        std::string text = error ? error->message : "the engine gave no picture of the page";
        g_clear_error(&error);
        (*pending)->answer(Error(text));
        return;
    }
    (*pending)->answer(cut_picture(surface, (*pending)->area));
    cairo_surface_destroy(surface);
}

}

Result<ClipboardImage> GtkShell::page_picture(const std::string& label, Rect area)
{
    if (is_ui_thread())
        return Error("a page picture cannot wait on the UI thread");
    if (!m_display_open)
        return Error("the window shell has no display to draw a page on");
    auto pending = std::make_shared<PendingPicture>();
    pending->area = area;
    auto answer = pending->future();
    // When the loop has ended the task is dropped unrun and the pending answer says so.
    (void)m_queue.post([this, label, pending = std::move(pending)]() mutable { start_page_picture(label, std::move(pending)); });
    if (answer.wait_for(PICTURE_WAIT) != std::future_status::ready)
        return Error(fmt::format("the picture of {} did not come in time", label));
    return answer.get();
}

void GtkShell::start_page_picture(const std::string& label, std::shared_ptr<PendingPicture> pending)
{
    assert(is_ui_thread());
    if (m_finished)
        return; // dropping `pending` answers that the shell has ended
    WebKitWebView* view = webview(label);
    if (!view) {
        pending->answer(Error(fmt::format("window not found: {}", label)));
        return;
    }
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_page_picture,
        new std::shared_ptr<PendingPicture>(std::move(pending)));
}

}
