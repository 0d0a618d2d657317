/*
 * Finds a process and its descendants by scanning /proc, then samples their anonymous memory on a
 * background thread. That thread holds m_mutex while it takes a sample and gives it up only while
 * waiting on m_wake, so stop() waits for a sample in progress before it can raise m_stopping.
 * After the join the samples have no other user and can be copied out without the lock.
 * print_web_rise then compares two of them.
 */
#include "process_memory.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace ky::bench {

std::string read_text(std::filesystem::path const& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<pid_t> process_tree(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        auto const& entry = *it;
        auto const name = entry.path().filename().string();
        pid_t pid = 0;
        // Skips entries such as "self" or "meminfo", whose names don't start with a number.
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc())
            continue;
        auto const stat = read_text(entry.path() / "stat");
        // The program name in parentheses may itself hold spaces or a ')', so the fields are
        // counted from the last one: in "42 (a) b) S 7", close + 2 lands on S and the parent reads
        // as 7. A process that has exited meanwhile gives an empty text and is skipped.
        auto const close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        children.emplace(parent, pid);
    }
    std::vector<pid_t> tree { root };
    // Children are appended to the vector being walked, so the loop reaches every generation; it
    // goes by index because push_back may move the elements.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

std::string process_name(pid_t pid)
{
    auto const command_line = read_text(fmt::format("/proc/{}/cmdline", pid));
    // Arguments are separated by NUL bytes, so the first one is the program's path. Kernel threads
    // and zombies have an empty command line and get the "pid N" form.
    auto const program = std::filesystem::path(command_line.substr(0, command_line.find('\0'))).filename().string();
    return program.empty() ? fmt::format("pid {}", pid) : program;
}

long status_kb(pid_t pid, std::string const& field)
{
    std::istringstream lines(read_text(fmt::format("/proc/{}/status", pid)));
    for (std::string line; std::getline(lines, line);) {
        // The colon keeps a field from matching a longer name that begins with it. strtol skips
        // the blanks before the number and stops at " kB".
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// The kernel's kB are 1,024 bytes and these megabytes are 1,000,000, so 100,000 kB gives 102.4.
double megabytes(long kb) { return static_cast<double>(kb) * 1024.0 / 1e6; }

// The thread starts inside the initializer list and uses the other members at once, so m_thread
// has to stay the last one declared.
AnonSampler::AnonSampler(pid_t root, std::string root_name, std::chrono::seconds period)
    : m_root(root)
    , m_root_name(std::move(root_name))
    , m_period(period)
    , m_start(std::chrono::steady_clock::now())
    , m_thread([this] { run(); })
{
}

AnonSampler::~AnonSampler() { stop(); }

std::vector<AnonSampler::Sample> AnonSampler::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // A second call, such as the destructor's after an explicit stop(), finds nothing to join.
    if (m_thread.joinable())
        m_thread.join();
    return m_samples;
}

void AnonSampler::run()
{
    std::unique_lock lock(m_mutex);
    // Deadlines are counted from m_start, so the time a sample takes doesn't add up as drift. The
    // wait returns false on a timeout, which takes a sample, and true once m_stopping is set, even
    // in mid-period.
    for (auto next = m_start + m_period; !m_wake.wait_until(lock, next, [this] { return m_stopping; }); next += m_period)
        take(std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count());
}

void AnonSampler::take(double at_s)
{
    Sample sample { .at_s = at_s };
    std::string line = fmt::format("  anonymous memory at {:.0f} s:", at_s);
    for (pid_t pid : process_tree(m_root)) {
        double const anon = megabytes(status_kb(pid, "RssAnon"));
        auto const name = process_name(pid);
        line += fmt::format(" {} {:.1f} MB;", pid == m_root ? m_root_name : name, anon);
        if (pid != m_root && name == "WebKitWebProcess")
            sample.web_mb = std::max(sample.web_mb, anon);
    }
    std::puts(line.c_str());
    std::fflush(stdout);
    m_samples.push_back(sample);
}

void print_web_rise(std::vector<AnonSampler::Sample> const& samples, std::chrono::seconds from, double goal_mb, char const* what)
{
    auto const first = std::ranges::find_if(samples, [&](auto const& sample) { return sample.at_s >= static_cast<double>(from.count()); });
    // A rise needs two different samples, so a first match that is also the last one gives no
    // figure.
    if (first == samples.end() || &*first == &samples.back()) {
        std::printf("web process rise: %s ended before a sample past %lld s and a later one, no figure\n", what, static_cast<long long>(from.count()));
        return;
    }
    double const rise = samples.back().web_mb - first->web_mb;
    std::printf("web process anonymous memory: %.1f MB at %.0f s, %.1f MB at %.0f s (%+.1f MB); goal: within %.0f MB: %s\n", first->web_mb, first->at_s,
        samples.back().web_mb, samples.back().at_s, rise, goal_mb, rise <= goal_mb ? "pass" : "FAIL");
}

}
