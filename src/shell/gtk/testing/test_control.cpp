/*
 * Drives the shell's web views for tests and inspects the images they give. The asynchronous calls
 * put their callback on the heap and pass it through WebKit as user data; the finishing function
 * takes it back, calls it and frees it. The blocking forms let that callback fill a shared slot
 * and turn the default main context until the slot is full or the time is up, so they belong on
 * the thread that runs this context. PNG data is written and read through cairo's stream
 * callbacks.
 */
#include "shell/gtk/testing/test_control.h"

#include "shell/gtk/window_record.h"

#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include <cairo.h>
#include <fmt/format.h>

namespace ky::shell::testing {

const ContentSecurityPolicy& test_page_policy()
{
    // script-src has no 'unsafe-inline', so a test page must load its scripts from files, while
    // inline styles are let through. Resource kinds not named here fall back to default-src.
    static const ContentSecurityPolicy policy {
        { "default-src", "'self'" },
        { "script-src", "'self' ky://localhost" },
        { "style-src", "'self' 'unsafe-inline'" },
    };
    return policy;
}

namespace {

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes back the callback that evaluate_async() allocated, so it is freed on both ways out.
    std::unique_ptr<TestControl::TextCallback> done(static_cast<TestControl::TextCallback*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::string text = error ? error->message : "the script failed";
        g_clear_error(&error);
        (*done)(Error(text));
        return;
    }
    // undefined has no JSON form, so it skips the conversion and becomes "null" below, as does a
    // value for which the conversion gives no text. g_free() accepts the null pointer of both
    // cases.
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    std::string text = json ? json : "null";
    g_free(json);
    g_object_unref(value);
    (*done)(text);
}

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length)
{
    // cairo hands over the file in pieces, in order, so appending them rebuilds it.
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<TestControl::PngCallback> done(static_cast<TestControl::PngCallback*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!surface) {
        std::string text = error ? error->message : "no snapshot";
        g_clear_error(&error);
        (*done)(Error(text));
        return;
    }
    std::vector<std::uint8_t> png;
    bool written = cairo_surface_write_to_png_stream(surface, append_png, &png) == CAIRO_STATUS_SUCCESS;
    // The surface belongs to this function and is released before the result is looked at, so both
    // outcomes free it.
    cairo_surface_destroy(surface);
    if (!written) {
        (*done)(Error("the snapshot could not be written as PNG"));
        return;
    }
    (*done)(std::move(png));
}

// A read position in borrowed bytes: the vector must outlive the decoding, and offset counts the
// bytes already handed to cairo.
struct PngReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t offset;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length)
{
    auto* reader = static_cast<PngReader*>(closure);
    // A request must be met in full. With 100 bytes and offset 96, asking for 8 gives 104 > 100,
    // which is a read error and not a copy past the end.
    if (reader->offset + length > reader->bytes->size())
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

}

TestControl::TestControl(gtk::GtkShell& shell)
    : m_shell(shell)
{
}

bool TestControl::pump_until(const std::function<bool()>& done, int timeout_ms)
{
    // Milliseconds become the clock's microseconds, 10000 giving 10,000,000. The cast comes before
    // the multiplication, since a 32-bit product would overflow above 2,147,483 ms.
    gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (g_get_monotonic_time() >= end)
            return false;
        // Never blocks long, so the deadline holds even when nothing happens.
        if (!g_main_context_iteration(g_main_context_default(), FALSE))
            g_usleep(2000);
    }
    return true;
}

void TestControl::pump_for(int milliseconds)
{
    // A condition that never holds uses up the whole time while events are still dispatched; the
    // false answer is expected and ignored.
    pump_until([] { return false; }, milliseconds);
}

void TestControl::evaluate_async(const std::string& label, const std::string& body, TextCallback done)
{
    WebKitWebView* view = m_shell.webview(label);
    if (!view) {
        // For an unknown label the callback runs before this function returns, not later from the
        // main loop, so callers must be ready for both.
        done(Error(fmt::format("window not found: {}", label)));
        return;
    }
    // The length -1 marks a zero-terminated body, and the null world name selects the page's own
    // world. The callback outlives this call, so it moves to the heap, where on_evaluated() takes
    // it over.
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, "ky-test://evaluate", nullptr, on_evaluated, new TextCallback(std::move(done)));
}

void TestControl::snapshot_async(const std::string& label, PngCallback done)
{
    WebKitWebView* view = m_shell.webview(label);
    if (!view) {
        done(Error(fmt::format("window not found: {}", label)));
        return;
    }
    // Only the part of the page in view is captured, not the whole scrollable document.
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, new PngCallback(std::move(done)));
}

Result<std::string> TestControl::evaluate(const std::string& label, const std::string& body, int timeout_ms)
{
    // The answer may come after a time-out; the callback keeps the slot alive.
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    // An unknown label fills the slot during this call; pump_until() then returns without turning
    // the main loop.
    evaluate_async(label, body, [answer](Result<std::string> result) { answer->emplace(std::move(result)); });
    if (!pump_until([&] { return answer->has_value(); }, timeout_ms))
        return Error(fmt::format("the script in {} did not finish in time", label));
    return std::move(**answer);
}

Result<std::vector<std::uint8_t>> TestControl::snapshot_png(const std::string& label, int timeout_ms)
{
    // Shared as in evaluate(): a snapshot that finishes after the timeout writes to a slot that
    // still exists, not to a stack frame that is gone.
    auto answer = std::make_shared<std::optional<Result<std::vector<std::uint8_t>>>>();
    snapshot_async(label, [answer](Result<std::vector<std::uint8_t>> result) { answer->emplace(std::move(result)); });
    if (!pump_until([&] { return answer->has_value(); }, timeout_ms))
        return Error(fmt::format("the snapshot of {} did not finish in time", label));
    return std::move(**answer);
}

void TestControl::send_event(const std::string& label, const std::string& event, const nlohmann::json& payload)
{
    if (label.empty())
        m_shell.emit(event, payload);
    else
        m_shell.emit_to(label, event, payload);
}

std::vector<std::string> TestControl::list_windows() { return m_shell.window_labels(); }

Result<PngSummary> summarize_png(const std::vector<std::uint8_t>& png)
{
    PngReader reader { &png, 0 };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_png, &reader);
    // cairo reports failure through the status of the surface and does not return null; an error
    // surface may be destroyed like any other.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return Error("not a readable PNG");
    }
    // A PNG may decode to another pixel format, for instance one without alpha. Painting it onto
    // an ARGB32 surface makes each pixel one 32-bit word for the loop below.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    cairo_t* cr = cairo_create(image);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(image);

    int width = cairo_image_surface_get_width(image);
    int height = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    // Shared with count_near, which reads the pixels after this function has returned; copies of
    // the summary then use the same list.
    auto pixels = std::make_shared<std::vector<std::uint32_t>>();
    pixels->reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::set<std::uint32_t> colours;
    for (int y = 0; y < height; ++y) {
        // The stride is in bytes and may exceed width * 4, so it is added to the byte pointer
        // before the cast.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            pixels->push_back(row[x]);
            // The whole word is compared, alpha included, so pixels that differ only in alpha
            // count as two colours.
            colours.insert(row[x]);
        }
    }
    cairo_surface_destroy(image);
    cairo_surface_destroy(surface);

    PngSummary summary;
    summary.width = width;
    summary.height = height;
    summary.distinct_colours = static_cast<int>(colours.size());
    summary.count_near = [pixels](int red, int green, int blue) {
        int count = 0;
        for (std::uint32_t pixel : *pixels) {
            // ARGB32 keeps alpha in the top byte, then red, green and blue: 0xff204060 gives 32,
            // 64 and 96. The channels are premultiplied by alpha.
            int r = static_cast<int>((pixel >> 16) & 0xff);
            int g = static_cast<int>((pixel >> 8) & 0xff);
            int b = static_cast<int>(pixel & 0xff);
            // All three channels must match: for a wanted red of 255, 247 still counts and 246
            // does not.
            if (std::abs(r - red) <= 8 && std::abs(g - green) <= 8 && std::abs(b - blue) <= 8)
                ++count;
        }
        return count;
    };
    return summary;
}

}
