#pragma once

// What the long-running benchmarks read of a process tree from /proc: the tree
// itself, each process's name and its status fields, and a sampler of each
// process's anonymous memory (heap, stacks: what a leak grows) over a run.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ky::bench {

// A file's whole text; empty when it cannot be read.
std::string read_text(std::filesystem::path const& path);
// The process and all its descendants (the web engine's processes among them).
std::vector<pid_t> process_tree(pid_t root);
// The program's file name (comm cuts WebKit's names at 15 characters).
std::string process_name(pid_t pid);
// A field of /proc/<pid>/status in kB (VmRSS, VmHWM, RssAnon), or -1.
long status_kb(pid_t pid, std::string const& field);
double megabytes(long kb);

// Samples every `period` on a thread of its own, printing each sample as it is
// taken so that a long run shows its slope as it goes. The root process is
// printed under `root_name`.
class AnonSampler {
public:
    struct Sample {
        double at_s { 0 };
        double web_mb { 0 }; // the largest web process
    };

    AnonSampler(pid_t root, std::string root_name, std::chrono::seconds period);
    ~AnonSampler();
    AnonSampler(AnonSampler const&) = delete;
    AnonSampler& operator=(AnonSampler const&) = delete;

    // Ends the sampling; the samples in order.
    std::vector<Sample> stop();

private:
    void run();
    void take(double at_s);

    pid_t m_root;
    std::string m_root_name;
    std::chrono::seconds m_period;
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping { false };
    std::vector<Sample> m_samples;
    std::thread m_thread;
};

// The web process's rise: its last sample against the first at or past `from`;
// prints "no figure" when the run ended before a later sample.
void print_web_rise(std::vector<AnonSampler::Sample> const& samples, std::chrono::seconds from, double goal_mb, char const* what);

}
