#pragma once

#include "update_check/update_site.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ky::shell::gtk {
class GtkShell;
}

namespace ky::app {

struct RunOptions {
    // Called once the shell is configured, before it runs (test builds open
    // their control channel here); what it returns is dropped when the event
    // loop has ended, before the shell goes.
    std::function<std::shared_ptr<void>(shell::gtk::GtkShell&)> on_shell;
    // Test builds only: the icon host's origin in place of the built one (a
    // loopback server); the pages' policy admits it instead. Not an origin: ignored.
    std::optional<std::string> asset_origin;
    // Test builds only: the history maintenance loop's period in place of 30 s,
    // so a test sees a finished fight saved within seconds.
    std::optional<std::chrono::milliseconds> history_period;
    // Test builds only: the program that stands in for pkexec when the meter
    // gives itself the capture right (a script that answers as a user at the
    // prompt would), so that no test ever asks for a password.
    std::optional<std::filesystem::path> prompt_program;
    // Test builds only: the update helper the meter starts to install an update,
    // in place of the packaged one.
    std::optional<std::filesystem::path> update_helper;
    // Test builds only: the update site (a loopback server) and the key its
    // manifest is signed with, in place of the built ones.
    std::optional<update_check::UpdateSite> update_site;
    // Test builds only: this meter installs updates wherever it lies.
    bool installs_updates { false };
    // Test builds only: a certificate authority the HTTP client trusts beside
    // the system's (a loopback HTTPS server's own).
    std::optional<std::filesystem::path> extra_ca_file;
    // Test builds only: divides the pauses between network attempts, so the
    // retries and resumes of a test take a fraction of their real time; the
    // time-outs stay real.
    unsigned network_time_divisor { 1 };
};

// The program: the process start, the window shell with its hooks and the
// command entry, setup, the event loop, and the orderly end. Returns the
// process exit code. Main thread only; it becomes the UI thread.
int run(int argc, char** argv, RunOptions const& options = {});

}
