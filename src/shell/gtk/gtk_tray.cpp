#include "shell/gtk/gtk_shell.h"

#include <cstring>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

// The tray icon is an AppIndicator: a StatusNotifierItem on the session bus
// with its menu exported over dbusmenu. Its hosts open the menu on a click and
// pass nothing else on but a middle click, as a SecondaryActivate call on the
// item, which the indicator answers by activating one of its menu items (its
// "secondary activate target") as if it had been chosen.
namespace ky::shell::gtk {

namespace {

struct TrayItemData {
    GtkShell* shell;
    std::string id;
    bool middle_click_target;
};

void on_tray_item(GtkMenuItem*, gpointer data)
{
    auto* item = static_cast<TrayItemData*>(data);
    item->shell->handle_tray_item(item->id, item->middle_click_target);
}

void free_tray_item(gpointer data, GClosure*) { delete static_cast<TrayItemData*>(data); }

bool is_middle_click(GDBusMessage* message)
{
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return false;
    char const* interface = g_dbus_message_get_interface(message);
    char const* member = g_dbus_message_get_member(message);
    return interface && member && std::strcmp(interface, "org.kde.StatusNotifierItem") == 0
        && (std::strcmp(member, "SecondaryActivate") == 0 || std::strcmp(member, "XAyatanaSecondaryActivate") == 0);
}

// Runs on GDBus's worker thread before the call reaches the indicator on the
// UI thread, so the target's activation that follows finds the click counted.
GDBusMessage* count_middle_clicks(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
{
    if (incoming && is_middle_click(message))
        static_cast<std::atomic<int>*>(data)->fetch_add(1);
    return message;
}

void free_click_count(gpointer data) { delete static_cast<std::atomic<int>*>(data); }

}

void GtkShell::handle_tray_item(const std::string& id, bool middle_click_target)
{
    // The indicator activates its target for a middle click just as the menu
    // does for a choice; only the counted call tells them apart.
    bool const middle_click = middle_click_target && m_tray_middle_clicks && m_tray_middle_clicks->load() > 0;
    if (middle_click) {
        m_tray_middle_clicks->fetch_sub(1);
        // A copy: the handler may replace the tray's handlers while it runs.
        if (auto handler = m_tray_on_icon)
            handler({ TrayButton::Middle, TrayButtonState::Released });
        return;
    }
    if (auto handler = m_tray_on_item)
        handler(id);
}

void GtkShell::watch_tray_clicks()
{
    if (m_tray_bus)
        return;
    // The indicator's own connection: GLib shares one per bus type.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    m_tray_bus = bus;
    m_tray_middle_clicks = new std::atomic<int>(0);
    m_tray_filter = g_dbus_connection_add_filter(bus, count_middle_clicks, m_tray_middle_clicks, free_click_count);
}

void GtkShell::end_tray()
{
    if (m_tray_bus) {
        g_dbus_connection_remove_filter(static_cast<GDBusConnection*>(m_tray_bus), m_tray_filter);
        g_object_unref(m_tray_bus);
        m_tray_bus = nullptr;
        m_tray_middle_clicks = nullptr;
    }
    if (m_tray) {
        g_object_unref(m_tray);
        m_tray = nullptr;
    }
}

void GtkShell::install_tray_menu(const std::vector<TrayMenuItem>& items)
{
    auto* indicator = static_cast<AppIndicator*>(m_tray);
    GtkWidget* menu = gtk_menu_new();
    // The target must be a visible item of the menu: the first one.
    GtkWidget* middle_click_target = nullptr;
    for (const auto& item : items) {
        if (item.kind == TrayItemKind::Separator) {
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
        bool const target = !middle_click_target;
        g_signal_connect_data(entry, "activate", G_CALLBACK(on_tray_item), new TrayItemData { this, item.id, target }, free_tray_item, GConnectFlags {});
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        if (target)
            middle_click_target = entry;
    }
    gtk_widget_show_all(menu);
    // The indicator drops its reference to the menu it replaces, which can be
    // the last one once the menu has been exported: held here until destroyed.
    GtkMenu* old_menu = app_indicator_get_menu(indicator);
    if (old_menu)
        g_object_ref(old_menu);
    app_indicator_set_secondary_activate_target(indicator, nullptr);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    if (middle_click_target)
        app_indicator_set_secondary_activate_target(indicator, middle_click_target);
    if (old_menu) {
        if (old_menu != GTK_MENU(menu))
            gtk_widget_destroy(GTK_WIDGET(old_menu));
        g_object_unref(old_menu);
    }
}

Result<void> GtkShell::set_tray(TraySpec spec)
{
    return m_queue.call([&]() -> Result<void> {
        auto* indicator = static_cast<AppIndicator*>(m_tray);
        // The id names the item on the bus and cannot change: another id is another icon.
        if (indicator && m_tray_id != spec.id) {
            app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(indicator);
            m_tray = indicator = nullptr;
        }
        if (!indicator) {
            indicator = app_indicator_new(spec.id.c_str(), spec.icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
            if (!indicator)
                return Error("Could not create the tray icon");
            m_tray = indicator;
            m_tray_id = spec.id;
        } else {
            app_indicator_set_icon_full(indicator, spec.icon_path.c_str(), spec.tooltip.c_str());
        }
        watch_tray_clicks();
        m_tray_on_item = std::move(spec.on_item);
        m_tray_on_icon = std::move(spec.on_icon);
        app_indicator_set_title(indicator, spec.tooltip.c_str());
        install_tray_menu(spec.menu);
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        return {};
    });
}

Result<void> GtkShell::set_tray_menu(const std::string& id, std::vector<TrayMenuItem> menu)
{
    return m_queue.call([&]() -> Result<void> {
        if (!m_tray || m_tray_id != id)
            return Error(fmt::format("no tray icon with the id {}", id));
        install_tray_menu(menu);
        return {};
    });
}

bool GtkShell::tray_present()
{
    return m_queue.call([&] { return m_tray != nullptr; });
}

bool GtkShell::tray_shown()
{
    return m_queue.call([&] {
        auto* indicator = static_cast<AppIndicator*>(m_tray);
        if (!indicator)
            return false;
        // The indicator is "connected" while a StatusNotifierWatcher holds its
        // registration, and it says so with "connection-changed" whenever that
        // changes. A library without the property cannot tell, and the icon counts.
        if (!g_object_class_find_property(G_OBJECT_GET_CLASS(indicator), "connected"))
            return true;
        gboolean connected = FALSE;
        g_object_get(indicator, "connected", &connected, nullptr);
        return connected != FALSE;
    });
}

}
