/*
 * Runs the meter as a child process and drives it over a Unix socket with one JSON line per
 * request. Starting prepares the home folder, builds the command and environment, then forks with
 * both output streams going to a log file. Page calls open a new connection each time and poll
 * until the program answers, while output checks read the log again from its start. The process id
 * is the shared state: it is positive until the child has been reaped, and the destructor kills
 * whatever still runs before it searches the log for toolkit faults.
 */
#include "support/meter_process.h"

#include "platform/unique_fd.h"
#include "support/process.h"
#include "support/unprivileged.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX has the program declare this variable itself.
extern char** environ;

namespace ky::test {

namespace {

using namespace std::chrono_literals;

// Later writes win: the inherited variables come first, then the test's own folders, then
// options.environment, which can therefore replace even HOME.
std::vector<std::string> child_environment(MeterOptions const& options, std::filesystem::path const& socket)
{
    std::map<std::string, std::string> values;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Splits at the first equals sign, so "A=b=c" gives the key A and the value "b=c".
        auto equals = text.find('=');
        if (equals != std::string::npos)
            values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    values["HOME"] = options.home.string();
    values["XDG_DATA_HOME"] = (options.home / "share").string();
    values["XDG_CONFIG_HOME"] = (options.home / "config").string();
    values["XDG_CACHE_HOME"] = (options.home / "cache").string();
    values["XDG_RUNTIME_DIR"] = (options.home / "runtime").string();
    values["KY_TEST_CONTROL_SOCKET"] = socket.string();
    values["NO_COLOR"] = "1";
    values.erase("DBUS_SESSION_BUS_ADDRESS");
    for (auto const& [key, value] : options.environment)
        values[key] = value;
    std::vector<std::string> out;
    for (auto const& [key, value] : values)
        out.push_back(key + "=" + value);
    return out;
}

Result<std::string> talk(std::filesystem::path const& socket, std::string const& line, int timeout_ms)
{
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The socket path has to fit sun_path together with its terminating zero, which limits how
    // long the home path can be.
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket.c_str());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return Error("cannot connect to the control socket");
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. The limit
    // holds for each read, not for the whole reply.
    timeval limit { timeout_ms / 1000, (timeout_ms % 1000) * 1000 };
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    std::string request = line + "\n";
    if (::write(fd.get(), request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return Error("cannot write to the control socket");
    std::string reply;
    char c = 0;
    // Also ends when the peer closes or the limit passes; if nothing came by then, that is the
    // error below.
    while (::read(fd.get(), &c, 1) == 1 && c != '\n')
        reply.push_back(c);
    if (reply.empty())
        return Error("no answer from the control socket");
    return reply;
}

}

// Answers nothing only when the log cannot be opened or the fork fails. A later failure shows as
// the child's exit code: 126 when the working folder cannot be entered, 127 when the command
// cannot be executed.
std::optional<MeterProcess> MeterProcess::start(MeterOptions options)
{
    if (options.working_folder.empty())
        options.working_folder = options.home;
    for (auto const* sub : { "share", "config", "cache", "runtime" })
        std::filesystem::create_directories(options.home / sub);
    std::filesystem::permissions(options.home / "runtime", std::filesystem::perms::owner_all);
    // Comes after the folders are made, so that they are handed over along with the home.
    hand_over(options.home);
    auto const socket = options.home / "control.sock";
    auto command = unprivileged_command(options.program.empty() ? std::filesystem::path(KY_METER_PATH) : options.program, options.arguments);
    if (!options.capture_right && tests_run_as_root()) {
        // The same user without the capabilities.
        for (std::size_t i = 0; i + 1 < command.size(); ++i) {
            // The value of each option is the word after it, hence the loop's bound of i + 1.
            if (command[i] == "--inh-caps" || command[i] == "--ambient-caps")
                command[i + 1] = "-all";
        }
    }
    auto environment = child_environment(options, socket);
    // Counts over the whole test process, so a second start in the same home writes a new log
    // instead of truncating the first.
    static int starts = 0;
    auto const log_path = options.home / ("meter-" + std::to_string(++starts) + ".log");
    // Opened before the fork, so the child only inherits the descriptor. The copies on 1 and 2
    // survive the exec; this one is closed by it.
    int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0)
        return std::nullopt;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(log, 1);
        ::dup2(log, 2);
        if (::chdir(options.working_folder.c_str()) != 0)
            ::_exit(126);
        // The pointers lead into the strings of command and environment, which must stay alive and
        // unchanged until execve; both arrays end with a null pointer.
        std::vector<char*> argv;
        for (auto& word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(log);
    if (pid < 0)
        return std::nullopt;
    return MeterProcess(pid, std::move(options), log_path);
}

// Leaves the other object with no process and no log path, so its destructor neither kills the
// child nor checks the output.
MeterProcess::MeterProcess(MeterProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_options(std::move(other.m_options))
    , m_log(std::exchange(other.m_log, {}))
{
}

MeterProcess::~MeterProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        // Waiting reaps the child and makes sure it writes nothing more before the log is checked.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    // Every test that starts the program fails on a toolkit fault, so one
    // that comes back does not go unnoticed.
    if (!m_log.empty())
        expect_no_toolkit_faults();
}

std::vector<std::string> toolkit_fault_lines(std::string const& output)
{
    static constexpr std::string_view FAULTS[] = { "Gtk-CRITICAL", "Gdk-CRITICAL", "GLib-CRITICAL", "GLib-WARNING", "GLib-GObject-CRITICAL",
        "GLib-GObject-WARNING" };
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);) {
        for (auto fault : FAULTS) {
            // GLib writes "(program:pid): Domain-LEVEL **: message".
            if (line.find(fmt::format("{} **", fault)) != std::string::npos) {
                lines.push_back(line);
                // A line counts once, even if it names several faults.
                break;
            }
        }
    }
    return lines;
}

void MeterProcess::expect_no_toolkit_faults() const
{
    auto const text = output();
    auto const faults = toolkit_fault_lines(text);
    // The whole output follows: the lines before a fault say what the program was doing.
    EXPECT_TRUE(faults.empty()) << "the program's output has toolkit faults:\n"
                                << fmt::format("{}", fmt::join(faults, "\n")) << "\n\nthe whole output:\n"
                                << text;
}

std::string MeterProcess::output() const
{
    std::ifstream file(log_path());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Looks every 50 ms, and once more after the deadline for text that came during the last sleep;
// zero milliseconds means a single look.
bool MeterProcess::wait_for_output(std::string const& text, int milliseconds) const
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        if (output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return output().find(text) != std::string::npos;
}

// Tries again after a failed exchange, a missing window or an error that mentions kyShell; other
// errors return at once. A script may thus run more than once. Each attempt gets the full timeout,
// so with 20000 one begun at 19 s can last until about 39 s.
Result<nlohmann::json> MeterProcess::evaluate(std::string const& label, std::string const& script, int timeout_ms) const
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    nlohmann::json request { { "op", "eval" }, { "label", label }, { "script", script } };
    std::string last_error = "no attempt";
    while (std::chrono::steady_clock::now() < until) {
        auto reply = talk(socket_path(), request.dump(), timeout_ms);
        if (reply) {
            // Parsing without exceptions turns malformed text into a value that is not an object,
            // and the raw reply then serves as the error.
            auto answer = nlohmann::json::parse(*reply, nullptr, false);
            if (answer.is_object() && answer.value("ok", false))
                return answer["result"];
            last_error = answer.is_object() ? answer.value("error", *reply) : *reply;
            // The page may not have loaded yet.
            if (last_error.find("window not found") == std::string::npos && last_error.find("kyShell") == std::string::npos)
                return Error(last_error);
        } else {
            last_error = reply.error().message();
        }
        std::this_thread::sleep_for(100ms);
    }
    return Error(last_error);
}

namespace {

// Standard base64 as the control socket writes it; none for any other character.
std::optional<std::vector<std::uint8_t>> from_base64(std::string const& text)
{
    auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63
                                        : -1;
    };
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=')
            break;
        int value = value_of(c);
        if (value < 0)
            return std::nullopt;
        // Each character adds six bits, and a byte leaves once eight are waiting. For "TWFu", T
        // (19) and W (22) make 1238; shifted right by 4 that is 77, the letter M, with four bits
        // left for the next byte.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return bytes;
}

}

// Makes a single attempt, unlike evaluate, so the page should be ready first, for example through
// wait_for_page.
Result<std::vector<std::uint8_t>> MeterProcess::snapshot_png(std::string const& label, int timeout_ms) const
{
    nlohmann::json request { { "op", "snapshot" }, { "label", label } };
    auto reply = talk(socket_path(), request.dump(), timeout_ms);
    if (!reply)
        return Error(reply.error().message());
    auto answer = nlohmann::json::parse(*reply, nullptr, false);
    if (!answer.is_object() || !answer.value("ok", false) || !answer.contains("result") || !answer["result"].is_string())
        return Error(answer.is_object() ? answer.value("error", *reply) : *reply);
    auto bytes = from_base64(answer["result"].get<std::string>());
    if (!bytes)
        return Error("the snapshot is not base64");
    return *bytes;
}

bool MeterProcess::wait_for_page(std::string const& label, int timeout_ms) const
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        // Before its page, the window shows an empty document without kyShell.
        auto loaded = evaluate(label, "return !!window.kyShell && document.readyState === 'complete';", timeout_ms);
        // Any error from evaluate counts as not ready yet, and only a JSON true ends the wait.
        if (loaded && *loaded == true)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Nothing can mean still running, ended by a signal or already reaped; pid() stays positive only
// while the child has not been reaped.
std::optional<int> MeterProcess::wait_for_exit(int milliseconds)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (m_pid > 0) {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Once reaped, the id may be reused by the system, so it is forgotten before the
            // destructor could signal it.
            m_pid = -1;
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            return std::nullopt;
        }
        // Checked after waitpid, so even a wait of zero notices a child that has already ended.
        if (std::chrono::steady_clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

std::optional<int> MeterProcess::terminate()
{
    if (m_pid <= 0)
        return std::nullopt;
    ::kill(m_pid, SIGTERM);
    // A child that outlasts the wait keeps its id here, which leaves the kill to the destructor.
    return wait_for_exit(15000);
}

}
