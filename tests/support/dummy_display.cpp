/*
 * Brings up an Xorg server, gives its two outputs their modes and places through xrandr, and
 * starts a window manager once the server lists both monitors. The constructor runs these steps in
 * order and returns at the first failure with the reason in m_error, so m_ready can only turn true
 * at its last line. Turning the second monitor off and on later reuses the same xrandr and waiting
 * helpers, and relies on the modes the constructor registered.
 */
#include "dummy_display.h"

#include "platform/unique_fd.h"
#include "virtual_display.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ky::test {

namespace {

// No input devices (the container has none and the tests type through XTEST),
// no terminal switching, and a screen large enough for both monitors.
constexpr char const* CONFIG = R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 4096 2160
    EndSubSection
EndSection
)";

// Modelines of 60 Hz modes for the two monitors' sizes.
constexpr char const* FIRST_MODE = "ky-1920x1080";
constexpr char const* SECOND_MODE = "ky-1280x1024";
// Pixel clock in MHz, then four horizontal and four vertical timings (visible size, sync start,
// sync end, total), then the sync polarities. The refresh rate is clock / (horizontal total *
// vertical total): 173,000,000 / (2576 * 1120) is about 59.96 Hz. A changed figure must keep that
// rate and the line rate (173,000,000 / 2576, about 67 kHz) inside the ranges of the Monitor
// section.
std::vector<std::string> const FIRST_MODELINE { "173.00", "1920", "2048", "2248", "2576", "1080", "1083", "1088", "1120", "-hsync", "+vsync" };
std::vector<std::string> const SECOND_MODELINE { "109.00", "1280", "1368", "1496", "1712", "1024", "1027", "1034", "1063", "-hsync", "+vsync" };

std::vector<std::string> new_mode(std::string const& name, std::vector<std::string> const& modeline)
{
    std::vector<std::string> args { "--newmode", name };
    args.insert(args.end(), modeline.begin(), modeline.end());
    return args;
}

// The form xrandr's --pos takes: SECOND, at x 1920 and y 0, gives "1920x0".
std::string position(shell::Rect place) { return std::to_string(place.x) + "x" + std::to_string(place.y); }

// Returns an empty string on success, else the whole command line with its exit code, so callers
// can assign the result straight to m_error and test it.
std::string xrandr(std::vector<std::string> args)
{
    args.insert(args.begin(), "xrandr");
    auto done = run_command(args);
    if (done.exit_code == 0)
        return {};
    std::string command;
    for (auto const& arg : args)
        command += (command.empty() ? "" : " ") + arg;
    return command + " failed (" + std::to_string(done.exit_code) + ")";
}

// Error lines every start writes: the input drivers and the system bus it runs
// without, and the legend of the markers.
constexpr char const* EXPECTED_ERRORS[] = { "mouse", "kbd", "libinput", "dbus", "(EE) error," };

// What the server said about why it did not start: its other error lines, else
// the last lines it wrote.
std::string server_errors(std::filesystem::path const& output)
{
    std::istringstream lines(read_file(output));
    std::string line;
    std::string errors;
    std::vector<std::string> last;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        last.push_back(line);
        bool const expected = std::ranges::any_of(EXPECTED_ERRORS, [&](char const* word) { return line.find(word) != std::string::npos; });
        // The 4 is the length of "(EE)": a marker with nothing but blanks after it says nothing
        // and is left out.
        if (line.find("(EE)") != std::string::npos && line.find_first_not_of(" \t", line.find("(EE)") + 4) != std::string::npos && !expected)
            errors += "\n  " + line;
    }
    if (!errors.empty())
        return errors;
    if (last.empty())
        return " it wrote nothing";
    for (auto at = last.size() > 3 ? last.end() - 3 : last.begin(); at != last.end(); ++at)
        errors += "\n  " + *at;
    return errors;
}

}

DummyDisplay::DummyDisplay()
{
    auto const config = m_folder / "xorg.conf";
    auto const log = m_folder / "Xorg.log";
    auto const output = m_folder / "Xorg.out";
    write_file(config, CONFIG);
    // An empty folder for the configuration snippets, so the machine's own
    // snippets change nothing.
    auto const snippets = m_folder / "xorg.conf.d";
    std::error_code ignored;
    std::filesystem::create_directory(snippets, ignored);

    int pipe_fds[2];
    // Close-on-exec keeps the pipe out of unrelated programs this process starts; a stray copy of
    // the write end would hold back the end of file the reader relies on.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return;
    }
    platform::UniqueFd read_end(pipe_fds[0]);
    platform::UniqueFd write_end(pipe_fds[1]);
    // Through a shell that keeps the server's own error output, which says why
    // it refused its arguments before it opened its log.
    m_server = spawn_program_keeping({ "sh", "-c", "exec Xorg \"$@\" 2>\"$0\"", output.string(), "-displayfd", std::to_string(write_end.get()), "-config", config.string(), "-configdir", snippets.string(), "-logfile", log.string(), "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts", "+extension", "RANDR" }, write_end.get(), -1);
    // This process must drop its own write end before reading. Otherwise a server that exits
    // without writing a number would leave the pipe open, and the read would not see its end.
    write_end.reset();
    std::string number = read_display_number(read_end.get(), 15000);
    read_end.reset();
    if (number.empty()) {
        m_error = "Xorg with the dummy driver did not start (are xserver-xorg-core and xserver-xorg-video-dummy installed?):" + server_errors(output);
        return;
    }
    m_display = ":" + number;
    // The xrandr calls below name no display and find the server through DISPLAY, so this has to
    // come before them.
    use_display(m_display);

    // The order matters: a mode must exist before it can be added to an output, and be added
    // before the output can use it. The last step places both outputs in one call.
    std::vector<std::vector<std::string>> const steps {
        new_mode(FIRST_MODE, FIRST_MODELINE),
        new_mode(SECOND_MODE, SECOND_MODELINE),
        { "--addmode", FIRST_OUTPUT, FIRST_MODE },
        { "--addmode", SECOND_OUTPUT, SECOND_MODE },
        { "--output", FIRST_OUTPUT, "--mode", FIRST_MODE, "--pos", position(FIRST), "--primary", "--output", SECOND_OUTPUT, "--mode", SECOND_MODE, "--pos", position(SECOND) },
    };
    for (auto const& step : steps) {
        if (m_error = xrandr(step); !m_error.empty())
            return;
    }
    if (!wait_for_monitors(2))
        return;
    m_ready = start_window_manager(m_display, m_window_manager, m_error);
}

DummyDisplay::~DummyDisplay()
{
    // The window manager is a client of the server, so it goes first, while its display still
    // exists.
    stop_program(m_window_manager);
    stop_program(m_server);
}

// Switching the output off leaves its mode registered, which is why restoring needs only --mode
// and --pos.
bool DummyDisplay::remove_second_monitor()
{
    if (m_error = xrandr({ "--output", SECOND_OUTPUT, "--off" }); !m_error.empty())
        return false;
    return wait_for_monitors(1);
}

bool DummyDisplay::restore_second_monitor()
{
    if (m_error = xrandr({ "--output", SECOND_OUTPUT, "--mode", SECOND_MODE, "--pos", position(SECOND) }); !m_error.empty())
        return false;
    return wait_for_monitors(2);
}

bool DummyDisplay::wait_for_monitors(int count)
{
    // The line break ends the number, so waiting for 1 does not accept "Monitors: 10".
    auto const wanted = "Monitors: " + std::to_string(count) + "\n";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Declared outside the loop so that a time-out can report the last answer.
    CommandResult listed;
    while (std::chrono::steady_clock::now() < deadline) {
        listed = run_command({ "xrandr", "--listmonitors" });
        if (listed.exit_code == 0 && listed.output.starts_with(wanted))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = "the server on " + m_display + " did not list " + std::to_string(count) + " monitor(s); xrandr --listmonitors answered " + std::to_string(listed.exit_code) + ": " + listed.output;
    return false;
}

}
