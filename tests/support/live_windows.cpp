/*
 * Observes the running program by two routes: X tools, whose text output is parsed here, and
 * scripts evaluated in the program's own pages. A window id from visible_window is what x_geometry
 * takes. A plugin's frame can only be reached by messages, so order_plugin posts one and then
 * polls the page for the answer.
 */
#include "support/live_windows.h"

#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/process.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace ky::test {

std::string visible_window(std::string const& title)
{
    // xdotool prints one id per line and the first is taken; without a newline, find gives npos
    // and substr keeps the whole output.
    auto const found = run_command({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }).output;
    return found.substr(0, found.find('\n'));
}

std::optional<shell::Rect> x_geometry(std::string const& window)
{
    auto info = run_command({ "xwininfo", "-id", window });
    if (info.exit_code != 0 || info.output.find("IsViewable") == std::string::npos)
        return std::nullopt;
    // A field whose label is missing from the output stays -1.
    shell::Rect found { -1, -1, -1, -1 };
    std::istringstream lines(info.output);
    std::string line;
    // stoi skips the blanks after the label and stops at the first non-digit, so "  Width: 800"
    // stores 800; lines without the label leave the value alone.
    auto read = [&](std::string const& name, int& into) {
        if (auto at = line.find(name); at != std::string::npos)
            into = std::stoi(line.substr(at + name.size()));
    };
    while (std::getline(lines, line)) {
        read("Absolute upper-left X:", found.x);
        read("Absolute upper-left Y:", found.y);
        read("Width:", found.width);
        read("Height:", found.height);
    }
    return found;
}

std::string describe(std::optional<shell::Rect> const& rect)
{
    return rect ? fmt::format("{},{} {}x{}", rect->x, rect->y, rect->width, rect->height) : "not shown";
}

std::optional<std::string> stored_setting(MeterProcess const& meter, std::string const& key)
{
    auto settings = meter.evaluate("main", "return await kyShell.invoke('get_settings');");
    if (!settings || !settings->is_object() || !settings->contains(key) || !settings->at(key).is_string())
        return std::nullopt;
    return settings->at(key).get<std::string>();
}

nlohmann::json order_plugin(MeterProcess const& meter, std::string const& label, std::string const& plugin, std::string const& name,
    std::chrono::milliseconds wait)
{
    using nlohmann::json;
    // The listener is installed once per page and files results by name. Any earlier result under
    // this name is deleted before posting, so a repeated order cannot pick up the old answer. The
    // name goes in as a JSON string literal, the plugin unescaped into the selector.
    auto posted = meter.evaluate(label,
        fmt::format("if (!window.__agent) {{ window.__agent = {{}}; window.addEventListener('message', (e) => {{ "
                    "if (e.data && typeof e.data.agent === 'string') window.__agent[e.data.agent] = e.data.result; }}); }}"
                    "delete window.__agent[{0}];"
                    "const frame = document.querySelector('iframe[src*=\"/{1}/\"]');"
                    "if (!frame) return false;"
                    "frame.contentWindow.postMessage({{ ky: 1, event: 'order', data: {0} }}, '*');"
                    "return true;",
            json(name).dump(), plugin));
    // Without a page or frame nothing can answer, so the wait is skipped.
    if (!posted || *posted != true)
        return nullptr;
    json reported;
    eventually(
        [&] {
            // The result is wrapped in an object so that a reported null, {r: null}, ends the
            // polling while a missing one does not.
            auto now = meter.evaluate(label, fmt::format("const r = window.__agent[{}]; return r === undefined ? null : {{ r }};", json(name).dump()));
            if (now && now->is_object())
                reported = now->at("r");
            return now && now->is_object();
        },
        wait);
    return reported;
}

}
