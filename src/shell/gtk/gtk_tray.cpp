#include "shell/gtk/gtk_shell.h"

#include "logging/log.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace ky::shell::gtk {

namespace {

struct TrayItemData {
    std::function<void(const std::string&)>* callback;
    std::string id;
};

void on_tray_item(GtkMenuItem*, gpointer data)
{
    auto* item = static_cast<TrayItemData*>(data);
    if (item->callback && *item->callback)
        (*item->callback)(item->id);
}

void free_tray_item(gpointer data, GClosure*) { delete static_cast<TrayItemData*>(data); }

}

Result<void> GtkShell::set_tray(std::string icon_path, std::string tooltip, std::vector<TrayMenuItem> items, std::function<void(const std::string& id)> on_item)
{
    return m_queue.call([&]() -> Result<void> {
        m_tray_callback = std::move(on_item);
        GtkWidget* menu = gtk_menu_new();
        for (const auto& item : items) {
            GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
            g_signal_connect_data(entry, "activate", G_CALLBACK(on_tray_item), new TrayItemData { &m_tray_callback, item.id }, free_tray_item, GConnectFlags {});
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        }
        gtk_widget_show_all(menu);
        auto* indicator = static_cast<AppIndicator*>(m_tray);
        if (!indicator) {
            indicator = app_indicator_new("com.solvey.dpsmeter", icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
            if (!indicator)
                return Error("Could not create the tray icon");
            m_tray = indicator;
        } else {
            app_indicator_set_icon_full(indicator, icon_path.c_str(), tooltip.c_str());
        }
        app_indicator_set_title(indicator, tooltip.c_str());
        app_indicator_set_menu(indicator, GTK_MENU(menu));
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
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
        // The indicator is shown by a StatusNotifier host it is connected to;
        // a library without the property cannot tell, and the icon counts.
        if (!g_object_class_find_property(G_OBJECT_GET_CLASS(indicator), "connected"))
            return true;
        gboolean connected = FALSE;
        g_object_get(indicator, "connected", &connected, nullptr);
        return connected != FALSE;
    });
}

}
