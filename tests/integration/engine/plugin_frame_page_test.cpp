// A plugin page in the real engine, framed as the host pages frame it (a
// sandboxed frame with scripts only) and served by the program's own plugin
// file server over two fixture plugins: what the attacker's page may load of
// its own, of the interface script and of the victim's folder.
#include "support/page_rig_test.h"
#include "support/temp_dir.h"

#include "shell/assets.h"
#include "shell/embedded_assets.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace ky::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every load is settled as "loaded" or "blocked", and every policy violation
// the frame sees is kept, before the report goes to the host page.
char const* const ATTACKER_SCRIPT = R"(
(function () {
  'use strict';
  var results = { ownScript: 'ran' };
  var violations = [];
  var pending = 0;
  document.addEventListener('securitypolicyviolation', function (event) {
    violations.push(event.violatedDirective + ' ' + event.blockedURI);
  });
  function report() {
    setTimeout(function () {
      results.interfaceScript = typeof window.ky;
      results.inlineScript = window.inlineRan === true ? 'ran' : 'blocked';
      results.victimScriptRan = window.victimRan === true;
      window.parent.postMessage({ probe: results, violations: violations }, '*');
    }, 0);
  }
  function settle(name, outcome) {
    results[name] = outcome;
    if (--pending === 0) report();
  }
  function element(name, tag, address) {
    pending++;
    var node = document.createElement(tag);
    node.onload = function () { settle(name, 'loaded'); };
    node.onerror = function () { settle(name, 'blocked'); };
    node.src = address;
    if (tag === 'script') document.head.appendChild(node);
  }
  function promise(name, started) {
    pending++;
    started.then(function () { settle(name, 'loaded'); }, function () { settle(name, 'blocked'); });
  }
  element('victimScript', 'script', '/victim/secret.js');
  element('victimScriptRelative', 'script', '../victim/secret.js');
  element('interfaceScriptWithQuery', 'script', '/_sdk/ky.js?v=2');
  element('encodedSlashUp', 'script', '/attacker/..%2fvictim/secret.js');
  element('encodedDotsUp', 'script', '/attacker/%2e%2e%2fvictim/secret.js');
  element('deepEncodedUp', 'script', '/attacker/img%2f..%2f..%2fvictim/secret.js');
  element('linkOut', 'script', 'link.js');
  element('linkToHostname', 'img', 'hostname.png');
  element('victimImage', 'img', '/victim/pic.png');
  element('ownImage', 'img', 'pic.png');
  element('ownImageInFolder', 'img', 'img/pic.png');
  promise('ownFont', new FontFace('probe', 'url(font.woff2)').load());
  promise('victimFont', new FontFace('victim', 'url(/victim/font.woff2)').load());
  promise('fetchOwn', fetch('pic.png'));
  promise('fetchVictim', fetch('/victim/pic.png'));
})();
)";

// The order of the tags matters. The interface script comes first, so window.ky is set by the time
// app.js reports its type, and the inline script comes before app.js, so inlineRan is already true
// or missing when the report reads it. The probing itself sits in app.js because the test expects
// inline script to be blocked.
char const* const ATTACKER_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8">
<script src="/_sdk/ky.js"></script>
<script>window.inlineRan = true;</script>
<script src="app.js"></script>
</head><body>attacker</body></html>
)";

// A missing asset fails the test but does not stop it: the caller gets an empty string and goes on
// to write an empty file.
std::string asset_bytes(std::string_view path)
{
    auto const* asset = shell::find_asset(shell::embedded_assets(), path);
    EXPECT_NE(asset, nullptr) << path;
    return asset ? std::string(asset->bytes.begin(), asset->bytes.end()) : std::string();
}

// Lays out two plugin folders side by side under one root, so a path that climbs out of the
// attacker's folder with ".." would reach a real file of the victim's.
class PluginFramePageTest : public PageRigTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // checked here before m_rig is used.
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        // Real picture and font bytes are needed, because an image fires onload only when it
        // decodes and FontFace.load rejects data that is no font. With junk bytes the plugin's own
        // files would also count as blocked.
        std::string picture = asset_bytes("/assets/logo.png");
        std::string font = asset_bytes("/assets/inter-latin-wght-normal.woff2");
        fs::path attacker = m_root / "attacker";
        fs::path victim = m_root / "victim";
        fs::create_directories(attacker / "img");
        fs::create_directories(victim);
        write_file(attacker / "index.html", ATTACKER_PAGE);
        write_file(attacker / "app.js", ATTACKER_SCRIPT);
        write_file(attacker / "pic.png", picture);
        write_file(attacker / "img" / "pic.png", picture);
        write_file(attacker / "font.woff2", font);
        // The script leaves a mark on whichever page runs it. The report reads that mark as
        // victimScriptRan, which catches a run by any of the routes tried, whatever their load
        // events said.
        write_file(victim / "secret.js", "window.victimRan = true;");
        // The target is resolved from the link's own folder, so attacker/link.js leads to
        // victim/secret.js, a file that exists. The refusal the test expects therefore cannot come
        // from a dangling link.
        fs::create_symlink("../victim/secret.js", attacker / "link.js");
        fs::create_symlink("/etc/hostname", attacker / "hostname.png");
        // The victim's picture and font hold the same bytes as the attacker's, so only the address
        // can explain why one loads and the other does not.
        write_file(victim / "pic.png", picture);
        write_file(victim / "font.woff2", font);
        std::map<std::string, fs::path> folders { { "attacker", attacker }, { "victim", victim } };
        // The map is captured by value because the lookup is still called after SetUp has
        // returned, while the tests load their pages. An id outside the map yields no folder.
        m_rig->serve_plugins([folders](std::string_view id) -> std::optional<fs::path> {
            auto found = folders.find(std::string(id));
            if (found == folders.end())
                return std::nullopt;
            return found->second;
        });
        answer_page_start_up(m_rig->core());
    }

    // Frames `address` in a page of ours as the host pages do and waits for its report.
    json probe(std::string const& address)
    {
        // The wait checks the protocol as well as readyState, since a blank document that is still
        // in the window could already be complete, and the script below would then run in the
        // wrong page.
        EXPECT_TRUE(m_rig->open({ .label = "probe-host", .url = shell::asset_url("layout-bar.html"), .title = "probe" }));
        EXPECT_TRUE(m_rig->wait_for("probe-host", "location.protocol === 'ky:' && document.readyState === 'complete'"));
        // The listener is added before the frame, so the report cannot arrive unheard, and it
        // ignores messages without a probe field. The sandbox is set before the frame is attached
        // because its flags take effect when the frame navigates. Dumping the address as JSON
        // gives a quoted and escaped script string.
        auto started = m_rig->evaluate("probe-host", R"(
            window.__probe = null;
            window.addEventListener('message', function (event) { if (event.data && event.data.probe) window.__probe = event.data; });
            var frame = document.createElement('iframe');
            frame.sandbox = 'allow-scripts';
            frame.referrerPolicy = 'no-referrer';
            frame.src = )"
                + json(address).dump() + R"(;
            document.body.appendChild(frame);
            return true;)");
        EXPECT_TRUE(started) << (started ? "" : started.error().message());
        EXPECT_TRUE(m_rig->wait_for("probe-host", "window.__probe")) << "the framed page reported nothing";
        // If nothing was reported, this reads null and parses to a JSON null, as does a failed
        // evaluation, and the caller's is_object check then ends the test.
        auto report = m_rig->evaluate("probe-host", "return window.__probe;");
        return report ? json::parse(*report) : json();
    }

    // A member and not a local of SetUp, because the plugin lookup keeps paths into it while pages
    // load.
    TempDir m_root;
};

TEST_F(PluginFramePageTest, a_framed_plugin_page_loads_only_its_own_files_and_the_interface_script)
{
    json report = probe("kyplugin://localhost/attacker/index.html");
    ASSERT_TRUE(report.is_object());
    json const& results = report["probe"];
    // The outcome is JSON because the results mix strings with one boolean, victimScriptRan.
    struct Case {
        char const* load;
        json outcome;
    } const cases[] = {
        { "ownScript", "ran" },
        { "interfaceScript", "object" },
        { "interfaceScriptWithQuery", "loaded" },
        { "ownImage", "loaded" },
        { "ownImageInFolder", "loaded" },
        { "ownFont", "loaded" },
        { "inlineScript", "blocked" },
        { "victimScript", "blocked" },
        { "victimScriptRelative", "blocked" },
        { "victimScriptRan", false },
        // Addresses the policy lets through as the attacker's own, refused by the server.
        { "encodedSlashUp", "blocked" },
        { "encodedDotsUp", "blocked" },
        { "deepEncodedUp", "blocked" },
        { "linkOut", "blocked" },
        { "linkToHostname", "blocked" },
        { "victimImage", "blocked" },
        { "victimFont", "blocked" },
        { "fetchOwn", "blocked" },
        { "fetchVictim", "blocked" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.load);
        // A load that never settled under its name reads as null, which matches no expected
        // outcome, so it fails under its own trace.
        EXPECT_EQ(results.value(c.load, json()), c.outcome);
    }
    std::string violations = report["violations"].dump();
    // The inline script is refused before the page's own script can listen.
    for (char const* blocked : { "script-src-elem kyplugin://localhost/victim/secret.js", "img-src kyplugin://localhost/victim/pic.png",
             "font-src kyplugin://localhost/victim/font.woff2", "connect-src kyplugin://localhost/attacker/pic.png" }) {
        SCOPED_TRACE(blocked);
        EXPECT_NE(violations.find(blocked), std::string::npos) << violations;
    }
}

}
}
