/*
 * Sends events to the pages as JSON text and hands links and folders to the desktop's default
 * programs. The emit functions turn their payload into text and meet in post_event, which posts
 * the work; deliver_event then runs on the UI thread and calls the bridge script of each window
 * concerned. Opening a link or folder goes through m_queue.call instead, because the caller needs
 * the result.
 */
#include "shell/gtk/gtk_shell.h"

#include "logging/log.h"
#include "shell/gtk/bridge_scripts.h"
#include "shell/gtk/window_record.h"
#include "shell/link_rule.h"

#include <cassert>
#include <filesystem>
#include <string>

#include <fmt/format.h>

// Events to the pages, and links and folders handed to the desktop.

namespace ky::shell::gtk {

namespace {

// A payload as the text a page parses; text that is not UTF-8 is replaced, not refused.
template<typename Json>
std::string payload_text(Json const& payload)
{
    // The indent of -1 gives compact text, and false keeps non-ASCII characters as UTF-8. The
    // default error handler would throw on bad UTF-8.
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}

void GtkShell::emit(const std::string& event, const nlohmann::json& payload) { post_event(std::nullopt, event, payload_text(payload)); }

// ordered_json keeps the keys in the order they were inserted, where plain json sorts them.
void GtkShell::emit_ordered(const std::string& event, const nlohmann::ordered_json& payload) { post_event(std::nullopt, event, payload_text(payload)); }

void GtkShell::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) { post_event(label, event, payload_text(payload)); }

void GtkShell::emit_to_ordered(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload)
{
    post_event(label, event, payload_text(payload));
}

// The payload must already be JSON text. Only its encoding is checked here; text that is not JSON
// is dropped later by the page script's parser.
void GtkShell::emit_to_text(const std::string& label, const std::string& event, std::string payload_text)
{
    // The engine takes the payload as a string argument, which must be UTF-8.
    if (!g_utf8_validate(payload_text.data(), static_cast<gssize>(payload_text.size()), nullptr)) {
        KY_WARN("Dropped the event {} whose payload is not UTF-8", event);
        return;
    }
    post_event(label, event, std::move(payload_text));
}

void GtkShell::post_event(std::optional<std::string> label, std::string event, std::string text)
{
    // The closure owns its strings, since it may run after the caller's are gone. Windows are
    // looked up when it runs, so a label with no window by then is passed over silently.
    post([this, label = std::move(label), event = std::move(event), text = std::move(text)] {
        if (!label) {
            for (auto& [key, record] : m_windows)
                deliver_event(*record, event, text);
        } else if (auto* record = find(*label)) {
            deliver_event(*record, event, text);
        }
    });
}

void GtkShell::deliver_event(WindowRecord& record, const std::string& event, const std::string& payload_text)
{
    assert(is_ui_thread());
    if (!page_interface_granted(record.label))
        return;
    if (!g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr)) {
        KY_WARN("Dropped an event whose name is not UTF-8");
        return;
    }
    // The payload goes in as a string argument, never as script text.
    GVariantBuilder builder;
    // The dictionary's keys become the parameter names that the script body below uses, so "name"
    // and "payload" must match it.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
    // The engine does not take over a floating reference: the arguments are ours
    // to free, or every event's text stays in the heap.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
    // __kyDeliver exists only in the bridge world, so the call must name that world. The typeof
    // test yields false where the bridge script has not defined it. No callback is given, so the
    // outcome is not reported.
    webkit_web_view_call_async_javascript_function(record.webview, "return typeof __kyDeliver === 'function' && __kyDeliver(name, payload);", -1, arguments, BRIDGE_WORLD, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(arguments);
}

Result<void> GtkShell::open_link(const std::string& url)
{
    // The rule is checked before the launch_link option is used, so a replacement launcher gets
    // only allowed links.
    if (!link_allowed(url))
        return Error(fmt::format("Refused to open the link {}", url));
    if (m_options.launch_link)
        return m_options.launch_link(url);
    return m_queue.call([&]() -> Result<void> {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            // The message is copied into the text before g_clear_error frees it.
            std::string text = fmt::format("Could not open {}: {}", url, error ? error->message : "unknown error");
            g_clear_error(&error);
            return Error(text);
        }
        return {};
    });
}

Result<void> GtkShell::open_folder(const std::filesystem::path& folder)
{
    return m_queue.call([&]() -> Result<void> {
        GError* error = nullptr;
        // This fails for a relative path and returns null with the error set; the launch is then
        // skipped and the code below reports that error.
        gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
        if (uri && g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
            g_free(uri);
            return {};
        }
        // g_free accepts null, so a failed conversion and a failed launch share this path.
        g_free(uri);
        std::string text = fmt::format("Could not open {}: {}", folder.string(), error ? error->message : "unknown error");
        g_clear_error(&error);
        return Error(text);
    });
}

}
