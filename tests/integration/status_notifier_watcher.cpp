// A stand-in for a desktop's tray: the StatusNotifierWatcher of a session bus,
// with a host registered, so that a tray icon on that bus counts as shown.
// Started by tests under dbus-run-session. It prints "bus <process id>
// <address>" once it is ready and "item <bus name> <object path>" for each
// icon that registers, one line each, and ends on SIGTERM; dbus-run-session
// then ends the bus (ending dbus-run-session itself would leave the bus behind). With the argument "--no-watcher" it only
// prints the bus line and waits: a bus on which no tray host runs.
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char const WATCHER_NAME[] = "org.kde.StatusNotifierWatcher";
constexpr char const WATCHER_PATH[] = "/StatusNotifierWatcher";
constexpr char const WATCHER_XML[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

std::vector<std::string> g_items;
GMainLoop* g_loop = nullptr;

void say(std::string const& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void on_method(GDBusConnection* connection, char const* sender, char const*, char const*, char const* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, gpointer)
{
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
        char const* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // An item names its object path, or its bus name when it uses the default path.
        std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
        std::string name = service[0] == '/' ? sender : service;
        g_items.push_back(name + path);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        g_dbus_connection_emit_signal(connection, nullptr, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemRegistered", g_variant_new("(s)", g_items.back().c_str()), nullptr);
        say("item " + name + " " + path);
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, char const*, char const*, char const*, char const* property, GError**, gpointer)
{
    if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (std::strcmp(property, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (auto const& item : g_items)
        g_variant_builder_add(&items, "s", item.c_str());
    return g_variant_builder_end(&items);
}

gboolean on_stop(gpointer)
{
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
}

}

int main(int argc, char** argv)
{
    // Ends with dbus-run-session, whose end takes the bus away.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    bool const watcher = !(argc > 1 && std::strcmp(argv[1], "--no-watcher") == 0);
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        std::fprintf(stderr, "status_notifier_watcher: no session bus: %s\n", error->message);
        return 1;
    }
    if (watcher) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
        static GDBusInterfaceVTable const vtable { on_method, on_property, nullptr, {} };
        if (!g_dbus_connection_register_object(connection, WATCHER_PATH, node->interfaces[0], &vtable, nullptr, nullptr, &error)) {
            std::fprintf(stderr, "status_notifier_watcher: %s\n", error->message);
            return 1;
        }
        GVariant* owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", WATCHER_NAME, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!owned) {
            std::fprintf(stderr, "status_notifier_watcher: %s\n", error->message);
            return 1;
        }
        g_variant_unref(owned);
    }
    char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    say("bus " + std::to_string(::getpid()) + " " + (address ? address : ""));
    g_loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, on_stop, nullptr);
    g_unix_signal_add(SIGINT, on_stop, nullptr);
    g_main_loop_run(g_loop);
    return 0;
}
