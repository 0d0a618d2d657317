// The program's tray icon as a desktop's tray sees it: a session bus of the
// test's own (dbus-run-session) with a stand-in StatusNotifierWatcher, the
// icon's item and its dbusmenu asked and clicked over the bus as a tray host
// does, and the meter window's map state read from the X server.
#include "support/live_windows.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A private session bus that the unprivileged meter and the test may both
// use, with the stand-in watcher (or without it: a desktop without a tray).
class TrayBus {
public:
    // Both kinds run the same watcher program; Absent adds an option to it. The program is needed
    // even then, because its output is where the bus address comes from.
    enum class Host : std::uint8_t {
        Present,
        Absent,
    };

    // Writes the bus configuration, starts the session and waits up to 20 s for the watcher to
    // report. If no report comes, the address stays empty and the watcher's process id stays -1.
    explicit TrayBus(Host host)
    {
        std::filesystem::create_directory(m_folder / "socket");
        // The meter may run as another user. Execute permission lets that user pass through the
        // outer folder without listing it, while the socket folder beneath is fully open to it.
        std::filesystem::permissions(m_folder.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
        std::filesystem::permissions(m_folder / "socket", std::filesystem::perms::owner_all | std::filesystem::perms::others_all);
        // The policy admits clients of every user and lets them own names and send anywhere. The
        // bus listens inside the socket folder, so the actual address is known only once the bus
        // runs.
        test::write_file(m_folder / "bus.conf", R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
                + (m_folder / "socket").string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        // The watcher reports through this file, which `line_after` reads again from the start on
        // each call. The descriptor is handed to the child, and this process closes its own
        // afterwards.
        int out = ::open((m_folder / "watcher.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<std::string> command { "dbus-run-session", "--config-file=" + (m_folder / "bus.conf").string(), "--", KY_STATUS_NOTIFIER_WATCHER };
        // Placed after the "--", so it reaches the watcher program and not dbus-run-session.
        if (host == Host::Absent)
            command.push_back("--no-watcher");
        m_session = test::spawn_program(command, out);
        ::close(out);
        test::eventually([&] { return !line_after("bus ").empty(); }, 20s);
        // The report is the word "bus", the watcher's process id and the address. With "bus 4242"
        // and an address after it, `m_watcher` becomes 4242 and `m_address` the rest up to the
        // next space.
        std::istringstream words(line_after("bus "));
        words >> m_watcher >> m_address;
    }

    // Ends things from the inside out: the test's connection, then the watcher, then the session.
    // The watcher's id is checked to be above 0 before the signal because it starts at -1, and
    // `kill` with -1 reaches every process the caller may signal.
    ~TrayBus()
    {
        if (m_connection)
            g_object_unref(m_connection);
        // The session ends its bus when the watcher ends; ended itself, it would leave the bus running.
        bool const watcher_ended = m_watcher > 0 && ::kill(m_watcher, SIGTERM) == 0;
        // `waitpid` with WNOHANG returns 0 while the session still runs and its id once it has
        // ended, which also collects it. The member then goes back to -1, so the id is not used
        // again after the system may have given it to another process.
        if (watcher_ended && test::eventually([&] { return ::waitpid(m_session, nullptr, WNOHANG) == m_session; }, 10s))
            m_session = -1;
        // Left for the cases where the watcher never reported, could not be signalled, or the
        // session outlasted the 10 s.
        if (m_session > 0)
            test::stop_program(m_session);
    }

    // A copy would stop the same processes and release the same connection a second time.
    TrayBus(TrayBus const&) = delete;
    TrayBus& operator=(TrayBus const&) = delete;

    std::string const& address() const { return m_address; }

    // The first item that registered: its bus name and object path.
    std::optional<std::pair<std::string, std::string>> wait_for_item(std::chrono::milliseconds timeout)
    {
        // None when no item line turned up within `timeout`.
        if (!test::eventually([&] { return !line_after("item ").empty(); }, timeout))
            return std::nullopt;
        // Splitting at spaces is enough, as neither bus names nor object paths can contain one.
        std::istringstream words(line_after("item "));
        std::pair<std::string, std::string> item;
        words >> item.first >> item.second;
        return item;
    }

    // Calls a method on the bus as the test's own client; null on failure (with `error` filled).
    GVariant* call(std::string const& name, std::string const& path, char const* interface, char const* method, GVariant* parameters, std::string& error)
    {
        // The connection is made on the first call and kept for the later ones, so a test that
        // makes no call opens none.
        if (!m_connection && !connect(error))
            return nullptr;
        GError* failure = nullptr;
        // The call takes over a freshly built, floating `parameters`. No reply type is named, so a
        // reply of any shape is accepted, and the wait ends after 10 s.
        GVariant* reply = g_dbus_connection_call_sync(m_connection, name.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
        if (!reply) {
            error = failure->message;
            g_error_free(failure);
        }
        // The caller owns the reply and has to release it with `g_variant_unref`.
        return reply;
    }

    // Reads one property of the item as text. A failed call and a value of another type both give
    // an empty string, but only the failed call writes `error`. A success leaves `error` alone, so
    // it may still hold the message of an earlier call.
    std::string property(std::string const& name, std::string const& path, char const* key, std::string& error)
    {
        GVariant* reply = call(name, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", key), error);
        if (!reply)
            return {};
        GVariant* value = nullptr;
        // Get answers with a variant inside a tuple. Unpacking it this way gives a reference of
        // its own, so both the value and the reply are released below.
        g_variant_get(reply, "(v)", &value);
        // Menu holds an object path while the other properties read here are strings, so both
        // types are let through. The text is copied into `text` before the value that owns it is
        // released.
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH) ? g_variant_get_string(value, nullptr) : "";
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

private:
    // Connects to this bus by its address, since the process's usual session bus would be a
    // different one. The message bus flag makes GLib introduce the client to the bus, without
    // which the bus would not pass its calls on.
    bool connect(std::string& error)
    {
        GError* failure = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(m_address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr, nullptr, &failure);
        if (!m_connection) {
            error = failure->message;
            g_error_free(failure);
        }
        return m_connection != nullptr;
    }

    // The rest of the first line that starts with `prefix`, or empty if there is none yet. Later
    // lines with the same prefix are ignored, which is why `wait_for_item` keeps to the first item
    // that registered.
    std::string line_after(std::string const& prefix) const
    {
        std::istringstream lines(test::read_file(m_folder / "watcher.out"));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(prefix))
                return line.substr(prefix.size());
        }
        return {};
    }

    test::TempDir m_folder;
    // Both process ids use -1 for "nothing to end", and the destructor tests for it.
    pid_t m_session { -1 };
    pid_t m_watcher { -1 };
    std::string m_address;
    // Null until the first call; released in the destructor.
    GDBusConnection* m_connection { nullptr };
};

// One line of the menu as a tray host draws it: the label, or "---" for a separator.
struct MenuLine {
    // Stays empty for an entry that is neither a separator nor has a label.
    std::string text;
    // The number the menu's Event call needs to say which entry was clicked.
    int id { 0 };
};

// Reads the top level of a GetLayout reply, which is a revision followed by the root entry. An
// entry consists of an id, its properties and its children, so child 1 of the reply is the root
// and child 2 of that is the list wanted here. The reply stays the caller's to release.
std::vector<MenuLine> menu_lines(GVariant* layout_reply)
{
    std::vector<MenuLine> lines;
    GVariant* layout = g_variant_get_child_value(layout_reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // The children are boxed as variants, so each has to be opened before its fields can be
        // read.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        MenuLine line;
        GVariant* properties = nullptr;
        // The `@` hands out the properties as a new reference, released below. The null skips the
        // entry's own children, so submenus are not followed.
        g_variant_get(child, "(i@a{sv}@av)", &line.id, &properties, nullptr);
        char const* type = nullptr;
        char const* label = nullptr;
        // The `&s` format lends a pointer into `properties` and copies nothing. The text therefore
        // has to be in `line` before `properties` is released.
        if (g_variant_lookup(properties, "type", "&s", &type) && std::string_view(type) == "separator")
            line.text = "---";
        else if (g_variant_lookup(properties, "label", "&s", &label))
            line.text = label;
        lines.push_back(line);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    return lines;
}

// Drops the ids, so a test can compare a whole menu in one check without depending on the numbers
// in it.
std::vector<std::string> texts(std::vector<MenuLine> const& lines)
{
    std::vector<std::string> out;
    for (auto const& line : lines)
        out.push_back(line.text);
    return out;
}

// Whether the meter window is mapped and viewable; none while it does not exist.
std::optional<bool> meter_viewable()
{
    // The anchors keep out the settings window, whose title also begins with this word.
    auto const found = test::run_command({ "xdotool", "search", "--name", "^Solvey$" });
    std::istringstream ids(found.output);
    // Still none after the loop if the search printed no id. Compared with a plain bool, none
    // equals neither value, so a test for `== false` also requires the window to exist.
    std::optional<bool> viewable;
    for (std::string id; std::getline(ids, id);) {
        auto const info = test::run_command({ "xwininfo", "-id", id });
        // One viewable match is enough: with two windows, the first unmapped and the second
        // mapped, the value goes from false to true.
        viewable = viewable.value_or(false) || info.output.find("Map State: IsViewable") != std::string::npos;
    }
    return viewable;
}

// The bus is not a member, because a test chooses whether it has a host. Tests declare it before
// the meter, so the meter is destroyed first and its bus is still there until then.
class TrayLive : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_display.ready()) << m_display.error(); }

    // Writes the settings file before the program starts, replacing one already there. Called
    // without settings it writes an empty object, which leaves the program to its defaults.
    std::optional<test::MeterProcess> start_meter(TrayBus const& bus, json const& settings = json::object())
    {
        std::filesystem::create_directories(app_folder());
        test::write_file(app_folder() / "settings.json", settings.dump(2));
        // The address in the environment puts the meter on the test's bus, where the watcher and
        // `call` can reach it.
        return test::MeterProcess::start({ .home = m_home.path(), .environment = { { "DBUS_SESSION_BUS_ADDRESS", bus.address() } } });
    }

    // A game data folder where the meter looks for one, holding a German ui file without the quit text.
    void add_german_data()
    {
        // The folder has to be filled before the meter is started, so the tests call this ahead of
        // `start_meter`.
        auto const data = m_home / "src" / "data";
        std::filesystem::create_directories(data / "i18n" / "ui");
        test::write_file(data / "dot_skill_ids.json", "[]");
        // The three texts are the ones expected in the German menu. Quit is left out, so the tests
        // also show that a missing text falls back to English in an otherwise German menu.
        test::write_file(data / "i18n" / "ui" / "de.json", R"({"settings": {"title": "Einstellungen",
            "keybind": {"toggle": "Fenster ein/aus", "lock": "Overlay sperren"}}})");
    }

    std::filesystem::path app_folder() const { return m_home / "share" / "com.solvey.dpsmeter"; }

    test::VirtualDisplay m_display;
    test::TempDir m_home;
};

TEST_F(TrayLive, the_icon_registers_with_its_menu_in_english_and_quit_ends_the_meter_in_order)
{
    // German texts are available from the start, yet the first menu is expected in English,
    // because no language is set.
    add_german_data();
    TrayBus bus(TrayBus::Host::Present);
    ASSERT_FALSE(bus.address().empty());
    auto meter = start_meter(bus);
    ASSERT_TRUE(meter);
    // The item registers some time after the program starts, so this wait also stands for the
    // program having come up.
    auto const item = bus.wait_for_item(30s);
    ASSERT_TRUE(item) << meter->output();
    std::string const name = item->first;
    std::string const path = item->second;

    std::string error;
    EXPECT_EQ(bus.property(name, path, "Id", error), "kyrdane-tray") << error;
    EXPECT_EQ(bus.property(name, path, "Title", error), "Kyrdane DPS Meter") << error;
    auto const icon = m_home / "runtime" / "com.solvey.dpsmeter" / "kyrdane-tray.png";
    // A search and not a comparison, so the icon may be given by its bare name or by a path that
    // contains it.
    EXPECT_NE(bus.property(name, path, "IconName", error).find("kyrdane-tray"), std::string::npos) << error;
    struct stat folder { };
    ASSERT_EQ(::stat(icon.parent_path().c_str(), &folder), 0);
    // The mask removes the file type from the mode and keeps the permission bits along with
    // setuid, setgid and sticky. The folder must be open to its owner alone.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    // The four bytes that a PNG file starts with; the rest of the image is not checked.
    EXPECT_EQ(test::read_file(icon).substr(0, 4), "\x89PNG");

    auto const menu_path = bus.property(name, path, "Menu", error);
    ASSERT_FALSE(menu_path.empty()) << error;
    // Parent 0 is the root of the menu, depth -1 asks for all levels, and the empty list of names
    // asks for all properties.
    GVariant* layout = bus.call(name, menu_path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(texts(menu_lines(layout)), (std::vector<std::string> { "Show/Hide window", "Lock/unlock overlay", "Settings", "---", "Quit" }));
    g_variant_unref(layout);

    // A language change from the pages rebuilds the menu in that language, without a restart.
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    // The page does not await the command, so this returns before the language has changed. The
    // loop below waits for the result.
    ASSERT_TRUE(meter->evaluate("main", "kyShell.invoke('set_language', { language: 'de' }); return true;", 5000)) << meter->output();
    std::vector<MenuLine> lines;
    EXPECT_TRUE(test::eventually(
        [&] {
            GVariant* changed = bus.call(name, menu_path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), error);
            if (!changed)
                return false;
            // Kept outside the loop, so the clicks below use the ids of the rebuilt menu and not
            // those of the English one.
            lines = menu_lines(changed);
            g_variant_unref(changed);
            return texts(lines) == std::vector<std::string> { "Fenster ein/aus", "Overlay sperren", "Einstellungen", "---", "Quit" };
        },
        10s))
        << meter->output();
    ASSERT_EQ(lines.size(), 5u);
    // Sends what a tray host sends for a click: the entry's id, the event's name, an unused data
    // value and a time stamp of 0. A failed ASSERT in here leaves the lambda only, and the test
    // goes on.
    auto click = [&](MenuLine const& line) {
        GVariant* clicked = bus.call(name, menu_path, "com.canonical.dbusmenu", "Event", g_variant_new("(isvu)", line.id, "clicked", g_variant_new_int32(0), 0u), error);
        ASSERT_TRUE(clicked) << error;
        g_variant_unref(clicked);
    };
    // The entry toggles, so the meter has to be on view first; otherwise the click would show it
    // instead of hiding it.
    EXPECT_TRUE(test::eventually([&] { return meter_viewable() == true; }, 10s));
    click(lines[0]);
    EXPECT_TRUE(test::eventually([&] { return meter_viewable() == false; }, 10s)) << "Show/Hide window hides the meter";
    click(lines[4]);
    EXPECT_EQ(meter->wait_for_exit(15000), 0) << meter->output();
    // Read after the program has ended. Hiding from the tray must have been saved, and it is saved
    // as the string "false", not as a JSON boolean.
    auto const saved = json::parse(test::read_file(app_folder() / "settings.json"), nullptr, false);
    EXPECT_EQ(saved.value("dpsMeter.showMeter", ""), "false") << saved.dump();
    EXPECT_EQ(meter->output().find("Tray: could not"), std::string::npos) << meter->output();
}

TEST_F(TrayLive, a_shown_icon_keeps_a_switched_off_meter_hidden_and_a_middle_click_toggles_it)
{
    add_german_data();
    TrayBus bus(TrayBus::Host::Present);
    // The language is set before the start, so the first layout asked for must already be German,
    // with no change in between.
    auto meter = start_meter(bus, { { "dpsMeter.showMeter", "false" }, { "dpsMeter.language", "de" } });
    ASSERT_TRUE(meter);
    auto const item = bus.wait_for_item(30s);
    ASSERT_TRUE(item) << meter->output();
    std::string const name = item->first;
    std::string const path = item->second;

    std::string error;
    auto const menu_path = bus.property(name, path, "Menu", error);
    GVariant* layout = bus.call(name, menu_path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(texts(menu_lines(layout)), (std::vector<std::string> { "Fenster ein/aus", "Overlay sperren", "Einstellungen", "---", "Quit" }));
    g_variant_unref(layout);

    // Past the meter's 8 s look for anything else on screen: the icon is, so the meter stays away.
    std::this_thread::sleep_for(10s);
    // False, and not none: the window has to exist and be unmapped.
    EXPECT_EQ(meter_viewable(), false) << meter->output();

    // The meter starts hidden, so the first middle click must show it and the second hide it
    // again.
    for (bool const shown : { true, false }) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        // SecondaryActivate is the call a tray host makes for a middle click. Its two numbers are
        // a screen position, left at 0 here.
        GVariant* done = bus.call(name, path, "org.kde.StatusNotifierItem", "SecondaryActivate", g_variant_new("(ii)", 0, 0), error);
        ASSERT_TRUE(done) << error;
        g_variant_unref(done);
        EXPECT_TRUE(test::eventually([&] { return meter_viewable() == shown; }, 10s)) << meter->output();
    }
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

// The window `title` once it is on view, moved by the player (xdotool, as a
// drag ends) to about (x, y); where it then stands, or none.
std::optional<shell::Rect> put_window(std::string const& title, int x, int y)
{
    // Waits up to 20 s for a visible window with the title, and keeps its id for the move and the
    // readings after it.
    std::string window;
    if (!test::eventually([&] { return !(window = test::visible_window(title)).empty(); }, 20s))
        return std::nullopt;
    (void)test::run_command({ "xdotool", "windowmove", "--sync", window, std::to_string(x), std::to_string(y) });
    std::optional<shell::Rect> placed;
    // The window manager may not put the window exactly where it was asked to, so up to 39 pixels
    // off on either axis is accepted. The place returned is the one read back: asked for 613 and
    // found at 612, it is 612 that later checks use.
    test::eventually([&] { return (placed = test::x_geometry(window)) && std::abs(placed->x - x) < 40 && std::abs(placed->y - y) < 40; }, 10s);
    return placed;
}

// Looks the window up by title each time, so a hidden window gives none instead of the place it
// last had.
std::optional<shell::Rect> tray_on_view(std::string const& title)
{
    auto const window = test::visible_window(title);
    return window.empty() ? std::nullopt : test::x_geometry(window);
}

// Under openbox the player puts the meter and the settings window somewhere of
// their own; the tray's Show/Hide and the toggle hotkey hide the meter and show
// it again, and it comes back exactly there, the settings window untouched, and
// the settings keep the player's places. Two language changes rebuild the tray
// menu; the harness fails the test on any toolkit fault in the output.
TEST_F(TrayLive, hidden_and_shown_the_meter_comes_back_where_the_player_put_it)
{
    add_german_data();
    TrayBus bus(TrayBus::Host::Present);
    // openbox holds the default toggle key (Ctrl+Alt+Up) for its desktops.
    auto meter = start_meter(bus, { { "dpsMeter.toggleWindowHotkey", "Ctrl+Alt+T" } });
    ASSERT_TRUE(meter);
    auto const item = bus.wait_for_item(30s);
    ASSERT_TRUE(item) << meter->output();
    std::string error;
    auto const menu_path = bus.property(item->first, item->second, "Menu", error);
    ASSERT_FALSE(menu_path.empty()) << error;
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    // A key pressed before the program has registered it would be lost, so the test waits for the
    // line in the output.
    ASSERT_TRUE(meter->wait_for_output("Hotkey toggle registered", 20000)) << meter->output();

    auto const meter_place = put_window("Solvey", 613, 347);
    ASSERT_TRUE(meter_place) << meter->output();
    ASSERT_TRUE(meter->evaluate("main", "await kyShell.invoke('open_settings_window'); return true;")) << meter->output();
    auto const settings_place = put_window("Solvey \u2014 Settings", 141, 92);
    ASSERT_TRUE(settings_place) << meter->output();

    // Asks for the layout on each press instead of keeping the first one, so the click uses the id
    // that the menu has at that moment.
    auto show_hide = [&] {
        GVariant* layout = bus.call(item->first, menu_path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), error);
        ASSERT_TRUE(layout) << error;
        auto const lines = menu_lines(layout);
        g_variant_unref(layout);
        // Guards `lines[0]` below.
        ASSERT_FALSE(lines.empty());
        GVariant* clicked = bus.call(item->first, menu_path, "com.canonical.dbusmenu", "Event", g_variant_new("(isvu)", lines[0].id, "clicked", g_variant_new_int32(0), 0u), error);
        ASSERT_TRUE(clicked) << error;
        g_variant_unref(clicked);
    };
    // The same keys as in the settings above, sent as a real key press through the X server.
    auto toggle_key = [] { ASSERT_EQ(test::run_command({ "xdotool", "key", "ctrl+alt+t" }).exit_code, 0); };
    struct Way {
        // Shown in the trace of a failure, so that it is clear which way of hiding went wrong.
        char const* name;
        std::function<void()> press;
    };
    // The tray comes a second time after the hotkey, and all three rounds compare with the same
    // first place. A window that crept by a pixel per round would fail.
    for (auto const& way : { Way { "tray", show_hide }, Way { "hotkey", toggle_key }, Way { "tray again", show_hide } }) {
        SCOPED_TRACE(way.name);
        way.press();
        ASSERT_TRUE(test::eventually([&] { return meter_viewable() == false; }, 10s)) << meter->output();
        way.press();
        // Unlike the first placing, no tolerance is allowed here: x and y must be exactly the ones
        // read back then.
        std::optional<shell::Rect> back;
        EXPECT_TRUE(test::eventually([&] { return (back = tray_on_view("Solvey")) && back->x == meter_place->x && back->y == meter_place->y; }, 10s))
            << "placed at " << test::describe(meter_place) << ", back at " << test::describe(back);
        // Both sides go through `describe`, so a mismatch prints the two places. A settings window
        // that had gone from view would differ as well.
        EXPECT_EQ(test::describe(tray_on_view("Solvey \u2014 Settings")), test::describe(settings_place));
    }

    // Twice: the second change replaces a menu that was exported.
    for (auto const& change : { std::pair { "de", "Fenster ein/aus" }, std::pair { "en", "Show/Hide window" } }) {
        auto const [language, first_line] = change;
        // The doubled braces are fmt's way of writing a single one, so the page receives a plain
        // object with the language in it.
        ASSERT_TRUE(meter->evaluate("main", fmt::format("kyShell.invoke('set_language', {{ language: '{}' }}); return true;", language), 5000)) << meter->output();
        EXPECT_TRUE(test::eventually(
            [&] {
                GVariant* layout = bus.call(item->first, menu_path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), error);
                if (!layout)
                    return false;
                // The lines are copied out first, so the layout can be released before the text is
                // compared.
                auto const lines = menu_lines(layout);
                g_variant_unref(layout);
                return !lines.empty() && lines[0].text == change.second;
            },
            10s))
            << meter->output();
    }
    meter->expect_no_toolkit_faults();

    // The settings hold where the player put the windows, not where a showing left them.
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
    // Read after the exit, so the file holds whatever the program saved on its way out.
    auto const saved = json::parse(test::read_file(app_folder() / "settings.json"), nullptr, false);
    // The settings hold the outer place, which openbox's border of an undecorated window may set a pixel off.
    auto near = [&](char const* key, int expected) {
        // The places are stored as text. An empty or missing entry fails here, as `atoi` would
        // otherwise read it as 0. For an expected 613, values from 611 to 615 pass.
        auto const text = saved.value(key, "");
        return !text.empty() && std::abs(std::atoi(text.c_str()) - expected) <= 2;
    };
    EXPECT_TRUE(near("window.x", meter_place->x) && near("window.y", meter_place->y)) << test::describe(meter_place) << " " << saved.dump();
    EXPECT_TRUE(near("window.settings.x", settings_place->x) && near("window.settings.y", settings_place->y)) << test::describe(settings_place) << " " << saved.dump();
}

TEST_F(TrayLive, without_a_tray_host_a_switched_off_meter_comes_back)
{
    TrayBus bus(TrayBus::Host::Absent);
    ASSERT_FALSE(bus.address().empty());
    auto meter = start_meter(bus, { { "dpsMeter.showMeter", "false" } });
    ASSERT_TRUE(meter);
    // The wait is far longer than the 8 s after which the meter looks for anything else on screen,
    // so a slow start does not fail the test.
    EXPECT_TRUE(test::eventually([&] { return meter_viewable() == true; }, 45s)) << meter->output();
    // No further waiting is needed: the meter is back on view by now, and an item would have
    // registered before that.
    EXPECT_FALSE(bus.wait_for_item(0ms)) << "no watcher takes the icon";
    // A desktop without a tray is an ordinary case and must not be reported as an error of the
    // icon.
    EXPECT_EQ(meter->output().find("Tray: could not"), std::string::npos) << meter->output();
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
