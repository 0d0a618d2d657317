#pragma once

#include "base/result.h"
#include "shell/assets.h"
#include "shell/gtk/gtk_shell.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ky::shell::testing {

// The pages that the shell's own tests load, embedded like web/.
const AssetStore& test_page_assets();

// The policy those pages run under: their own scripts and styles only.
const ContentSecurityPolicy& test_page_policy();

// The test channel into a running GtkShell: evaluate a script in a window,
// take a snapshot of its page, send an event, list the windows. It exists only
// in test builds (this library is not part of the program). The test's thread
// is the UI thread: every call runs the main loop while it waits.
class TestControl {
public:
    explicit TestControl(gtk::GtkShell& shell);

    // Runs the main loop until `done` answers true or `timeout_ms` passes;
    // answers whether `done` came true.
    bool pump_until(const std::function<bool()>& done, int timeout_ms);
    void pump_for(int milliseconds);

    using TextCallback = std::function<void(Result<std::string>)>;
    using PngCallback = std::function<void(Result<std::vector<std::uint8_t>>)>;
    // The same two without waiting: the callback runs later on the UI thread.
    void evaluate_async(const std::string& label, const std::string& body, TextCallback done);
    void snapshot_async(const std::string& label, PngCallback done);

    // Runs `body` as the body of an async function in the page's own world of
    // the window's top frame (it may await and return), and answers the JSON
    // text of what it returns ("null" for undefined), or the script's error.
    Result<std::string> evaluate(const std::string& label, const std::string& body, int timeout_ms = 10000);
    // A PNG image of the window's visible page.
    Result<std::vector<std::uint8_t>> snapshot_png(const std::string& label, int timeout_ms = 10000);
    void send_event(const std::string& label, const std::string& event, const nlohmann::json& payload);
    std::vector<std::string> list_windows();

private:
    gtk::GtkShell& m_shell;
};

// What a PNG holds, for telling a drawn page from a blank image.
struct PngSummary {
    int width { 0 };
    int height { 0 };
    int distinct_colours { 0 };
    // Pixels whose colour is within 8 of (red, green, blue) on every channel.
    std::function<int(int red, int green, int blue)> count_near;
};
Result<PngSummary> summarize_png(const std::vector<std::uint8_t>& png);

}
