#pragma once

#include "platform/unique_fd.h"
#include "support/child_process.h"

#include <filesystem>
#include <optional>
#include <string>

// The pieces of a live capture test: a network namespace of the test's own with a
// veth pair, an X server (with or without a window manager) and tcpreplay.
// Test thread only; needs root.
namespace ky::test {

// Moves the calling thread into a fresh network namespace and back at the end.
// Everything started from this thread meanwhile (capture threads, ip, Xvfb,
// tcpreplay) lives in it; the namespace and its veth pair vanish with the last
// of them, even if the test dies.
class OwnNetworkNamespace {
public:
    OwnNetworkNamespace();
    ~OwnNetworkNamespace();
    OwnNetworkNamespace(OwnNetworkNamespace const&) = delete;
    OwnNetworkNamespace& operator=(OwnNetworkNamespace const&) = delete;
    bool entered() const { return m_entered; }

private:
    platform::UniqueFd m_original;
    bool m_entered { false };
};

// Runs `ip` with the words of `arguments`; true when it succeeded.
bool ip(std::string const& arguments);

// The veth pair: tcpreplay writes to veth0, the meter reads veth1. The address
// comes last, so the meter never sees veth1 usable before it is up.
bool create_veth_pair();

// An X server on a free display, with a window manager as on a real desktop.
struct Desktop {
    std::optional<ChildProcess> server;
    std::optional<ChildProcess> window_manager;
    std::string display;
};

enum class WindowManager {
    Openbox,
    None,
};

// Starts Xvfb (and openbox) and points DISPLAY at it.
std::optional<Desktop> start_desktop(WindowManager window_manager = WindowManager::Openbox);

// Sends the file onto veth0 at its recorded pace while the test reads.
std::optional<ChildProcess> replay(std::filesystem::path const& file);

// The process ended within 30 s with status 0: tcpreplay sends a capture at its own pace, and
// the synthetic fight spans about 17 s.
bool finished_well(std::optional<ChildProcess>& process);

}
