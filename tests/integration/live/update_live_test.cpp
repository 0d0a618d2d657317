// The update check as a user's meter meets it: one start of the meter against a
// loopback HTTPS site of the test's own, whose manifest a throw-away Ed25519 key
// made at run time signs. The check's roads come first, each its own function;
// the cases that download and install follow them, and the one that ends the
// meter (a successful update) comes last.

#include "base/hex.h"
#include "support/live_harness.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/update_server.h"
#include "support/virtual_display.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr char const QUESTION_TITLE[] = "Solvey - Güncelleme / Update";
constexpr char const PACKAGE_PATH[] = "/releases/kyrdane-dps-meter_1.0.1_amd64.deb";
// The server serves a path by its file name.
constexpr char const PACKAGE_FILE[] = "kyrdane-dps-meter_1.0.1_amd64.deb";
constexpr char const FAILURE_TITLE[] = "Solvey - Güncelleme hatası / Update error";
constexpr std::filesystem::perms UPDATE_EVERYONE_RUNS = std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec
    | std::filesystem::perms::others_read | std::filesystem::perms::others_exec;

// The publisher's key pair, made by openssl for this run only: the private half
// never leaves the test's folder.
class ThrowAwayPublisher {
public:
    bool ready() const { return !m_key_hex.empty(); }
    std::string const& key_hex() const { return m_key_hex; }

    ThrowAwayPublisher()
    {
        auto made = test::run_command({ "openssl", "genpkey", "-algorithm", "ed25519", "-out", key_file() });
        if (made.exit_code != 0)
            return;
        auto der = m_folder / "public.der";
        if (test::run_command({ "openssl", "pkey", "-in", key_file(), "-pubout", "-outform", "DER", "-out", der.string() }).exit_code != 0)
            return;
        // The DER form ends with the 32 bytes of the raw key.
        auto bytes = test::read_file(der);
        if (bytes.size() >= 32)
            m_key_hex = hex_lower(std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()) + bytes.size() - 32, 32));
    }

    // The signature file for `manifest`: 128 hex digits and a line break, as a
    // publisher's script writes it.
    std::string sign(std::string const& manifest) const
    {
        auto in = m_folder / "manifest";
        auto out = m_folder / "signature";
        test::write_file(in, manifest);
        auto signed_ = test::run_command({ "openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key_file(), "-in", in.string(), "-out", out.string() });
        EXPECT_EQ(signed_.exit_code, 0) << signed_.output;
        auto signature = test::read_file(out);
        return hex_lower(std::span(reinterpret_cast<std::uint8_t const*>(signature.data()), signature.size())) + "\n";
    }

private:
    std::string key_file() const { return (m_folder / "publisher.pem").string(); }

    test::TempDir m_folder;
    std::string m_key_hex;
};

// The meter, its site and its publisher, shared by every step of the suite.
struct UpdateWorld {
    test::MeterProcess& meter;
    test::UpdateServer& site;
    ThrowAwayPublisher const& publisher;

    std::string package_url() const { return site.url(PACKAGE_PATH); }

    // Serves `manifest` as latest.json with its signature beside it.
    void publish(std::string const& manifest) const
    {
        site.put_file("latest.json", manifest);
        site.put_file("latest.json.sig", publisher.sign(manifest));
    }

    // A page's call of check_for_update: {"ok": reply} or {"error": text}.
    json check(json const& args) const
    {
        auto script = fmt::format("try {{ return {{ ok: await kyShell.invoke('check_for_update', {}) }}; }} "
                                  "catch (e) {{ return {{ error: String(e) }}; }}",
            args.dump());
        auto answer = meter.evaluate("main", script, 60000);
        EXPECT_TRUE(answer) << (answer ? "" : answer.error().message()) << meter.output();
        return answer ? *answer : json();
    }
};

std::string manifest_of(std::string_view version, std::string_view deb_url, std::string_view digest = std::string(64, 'a'))
{
    return json { { "version", version }, { "debUrl", deb_url }, { "debSha256", digest } }.dump();
}

json reply(std::string_view state, std::string_view latest) { return json { { "ok", { { "state", state }, { "latest", latest } } } }; }

std::size_t update_count(std::string const& text, std::string const& part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

std::string window_named(std::string const& title)
{
    auto found = test::run_command({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }).output;
    return found.substr(0, found.find('\n'));
}

// Answers the question box with a key once it is shown.
bool answer_question(std::string const& key)
{
    std::string box;
    if (!test::eventually([&] { return !(box = window_named(QUESTION_TITLE)).empty(); }, 30s))
        return false;
    (void)test::run_command({ "xdotool", "windowactivate", "--sync", box });
    return test::run_command({ "xdotool", "key", key }).exit_code == 0;
}

// The same version as the meter's: "current", even with a package off the site.
// Both files are asked for with one cache-defeating time.
void answers_current_for_the_running_version(UpdateWorld const& world)
{
    world.publish(manifest_of("v1.0.0", "https://elsewhere.example/x.deb"));
    auto const before = world.site.requests_to("/latest.json.sig").size();
    EXPECT_EQ(world.check({ { "ask", false } }), reply("current", "1.0.0"));
    auto manifests = world.site.requests_to("/latest.json");
    auto signatures = world.site.requests_to("/latest.json.sig");
    ASSERT_GT(signatures.size(), before);
    ASSERT_FALSE(manifests.empty());
    EXPECT_TRUE(signatures.back().query.starts_with("t=")) << signatures.back().query;
    EXPECT_EQ(manifests.back().query, signatures.back().query);
    EXPECT_TRUE(manifests.back().user_agent.starts_with("Solvey-DPS/")) << manifests.back().user_agent;
}

// A newer release that this meter does not install answers "update" with the
// line that says why; the question never shows.
void answers_update_with_the_reason_logged(UpdateWorld const& world)
{
    struct Case {
        char const* name;
        std::string manifest;
        std::string latest;
        std::string line;
    } const cases[] = {
        { "no package address", manifest_of("1.0.1", ""), "1.0.1", "Update 1.0.1 available (running 1.0.0); this install updates through its package manager" },
        { "package off the site", manifest_of("1.0.1", world.site.url("/x.deb?x=1")), "1.0.1", "Update: refused a package that isn't on our site" },
        { "a pre-release", manifest_of("1.1.0-rc1", world.package_url()), "1.1.0-rc1", "Update: refused a latest version that isn't one" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        world.publish(c.manifest);
        auto const before = update_count(world.meter.output(), c.line);
        EXPECT_EQ(world.check(json::object()), reply("update", c.latest));
        EXPECT_TRUE(test::eventually([&] { return update_count(world.meter.output(), c.line) > before; }, 10s)) << world.meter.output();
        EXPECT_TRUE(window_named(QUESTION_TITLE).empty());
    }
}

// `ask` false with an installable update: "offer", no box, nothing downloaded.
void offers_without_asking(UpdateWorld const& world)
{
    world.publish(manifest_of("1.0.1", world.package_url()));
    EXPECT_EQ(world.check({ { "ask", false } }), reply("offer", "1.0.1"));
    EXPECT_TRUE(window_named(QUESTION_TITLE).empty());
    EXPECT_TRUE(world.site.requests_to(PACKAGE_PATH).empty());
}

// Without its signature the manifest is never read: served as no JSON at all,
// the check still fails only for the missing signature.
void refuses_an_unsigned_manifest(UpdateWorld const& world)
{
    world.site.put_file("latest.json", "this is no JSON");
    world.site.set_route("/latest.json.sig", { { "status", 404 } });
    EXPECT_EQ(world.check({ { "ask", false } }), (json { { "error", "the update manifest is not signed" } }));
    world.site.clear_routes();
}

// A manifest that moved is not followed: the check fails with the status.
void follows_no_redirect(UpdateWorld const& world)
{
    world.publish(manifest_of("1.0.1", world.package_url()));
    world.site.put_file("moved.json", manifest_of("1.0.1", world.package_url()));
    world.site.set_route("/latest.json", { { "status", 301 }, { "location", world.site.url("/moved.json") } });
    EXPECT_EQ(world.check({ { "ask", false } }), (json { { "error", "HTTP 301 Moved Permanently" } }));
    EXPECT_TRUE(world.site.requests_to("/moved.json").empty());
    world.site.clear_routes();
}

// The user says No in the box: "update", nothing downloaded.
void a_no_in_the_box_answers_update(UpdateWorld const& world)
{
    world.publish(manifest_of("1.0.1", world.package_url()));
    auto answer = std::async(std::launch::async, [&] { return world.check(json::object()); });
    ASSERT_TRUE(answer_question("Escape")) << world.meter.output();
    EXPECT_EQ(answer.get(), reply("update", "1.0.1"));
    EXPECT_TRUE(world.site.requests_to(PACKAGE_PATH).empty());
}

// The user says Yes: "installing" at once, and the install task asks for the
// package (here missing, so the meter runs on).
void a_yes_in_the_box_answers_installing(UpdateWorld const& world)
{
    world.publish(manifest_of("1.0.1", world.package_url()));
    world.site.set_route(PACKAGE_PATH, { { "status", 404 } });
    auto const failures = update_count(world.meter.output(), "Update download failed: ");
    auto answer = std::async(std::launch::async, [&] { return world.check(json::object()); });
    ASSERT_TRUE(answer_question("Return")) << world.meter.output();
    EXPECT_EQ(answer.get(), reply("installing", "1.0.1"));
    // The download's failure box, where the download exists, is closed as a user would.
    bool const ended = test::eventually([&] {
        auto output = world.meter.output();
        return update_count(output, "Update download failed: ") > failures || output.find("The update download is not built yet") != std::string::npos;
    },
        60s);
    EXPECT_TRUE(ended) << world.meter.output();
    std::string box;
    if (test::eventually([&] { return !(box = window_named("Solvey - Güncelleme hatası / Update error")).empty(); }, 5s)) {
        (void)test::run_command({ "xdotool", "windowactivate", "--sync", box });
        (void)test::run_command({ "xdotool", "key", "Return" });
    }
    world.site.clear_routes();
}

// The stand-ins of a test build's update: the prompt runs the install step as it
// is, the install step and the restarted meter note what they got in `results`.
struct InstallStandIns {
    test::TempDir tools;
    std::filesystem::path results { tools / "results" };
    std::filesystem::path downloads; // the meter's downloads folder

    explicit InstallStandIns(std::filesystem::path cache)
        : downloads(std::move(cache) / "com.solvey.dpsmeter" / "updates")
    {
        std::filesystem::permissions(tools.path(), UPDATE_EVERYONE_RUNS);
        std::filesystem::create_directories(results);
        test::hand_over(results);
        write("prompt", "exec \"$@\"\n");
        write("install-step", fmt::format("sha256sum \"$1\" | cut -d' ' -f1 > '{0}/installed.part'\nprintf '%s\\n' \"$@\" >> '{0}/installed.part'\n"
                                          "mv '{0}/installed.part' '{0}/installed'\n",
                                  results.string()));
        // Until the success case names the meter it replaces, a start is only noted.
        write("meter", fmt::format("printf '%s\\n' unexpected \"$@\" > '{0}/started'\n", results.string()));
    }

    void write(std::string const& name, std::string const& body) const
    {
        test::write_file(tools / name, "#!/bin/sh\n" + body);
        std::filesystem::permissions(tools / name, UPDATE_EVERYONE_RUNS);
    }

    std::map<std::string, std::string> environment() const
    {
        return {
            { "KY_TEST_UPDATE_HELPER", test::reachable_program(KY_UPDATE_HELPER_PATH).string() },
            { "KY_TEST_PROMPT_PROGRAM", (tools / "prompt").string() },
            { "KY_TEST_INSTALL_STEP", (tools / "install-step").string() },
            { "KY_TEST_METER_PROGRAM", (tools / "meter").string() },
        };
    }

    std::vector<std::filesystem::path> downloaded() const
    {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(downloads, error))
            found.push_back(entry.path());
        return found;
    }
};

std::string sha256_of(std::string const& bytes)
{
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256(digest.data(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    return hex_lower(digest);
}

// Closes the failure box as a user would, once it is shown.
bool close_failure_box()
{
    std::string box;
    if (!test::eventually([&] { return !(box = window_named(FAILURE_TITLE)).empty(); }, 30s))
        return false;
    (void)test::run_command({ "xdotool", "windowactivate", "--sync", box });
    (void)test::run_command({ "xdotool", "key", "Return" });
    return test::eventually([&] { return window_named(FAILURE_TITLE).empty(); }, 20s);
}

// Downloads that fail after the user's yes: the meter logs why, shows the box by
// its title, keeps running and leaves no file behind.
void a_failed_download_leaves_no_file(UpdateWorld const& world, InstallStandIns const& stand_ins)
{
    std::string const package(1000, 'p');
    world.site.put_file(PACKAGE_FILE, package);
    struct Case {
        char const* name;
        json route;
        std::string digest;
        std::vector<std::string> lines;
        std::size_t requests;
    } const cases[] = {
        { "drops on every request", { { "drop", 100 } }, sha256_of(package),
            { "at 100 bytes; resuming (1 of 4)", "at 200 bytes; resuming (2 of 4)", "at 300 bytes; resuming (3 of 4)", "at 400 bytes; resuming (4 of 4)",
                "Update download failed: " },
            5 },
        { "declared past the limit", { { "length", 268'435'457 } }, sha256_of(package),
            { "Update download failed: the update package is larger than 268435456 bytes" }, 1 },
        { "a digest of another package", json::object(), sha256_of("another package"),
            { "; deleted, not installed", "Update download failed: the downloaded package does not match the checksum in the update manifest" }, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        world.publish(manifest_of("1.0.1", world.package_url(), c.digest));
        world.site.set_route(PACKAGE_PATH, c.route);
        auto const failures = update_count(world.meter.output(), "Update download failed: ");
        auto const requests = world.site.requests_to(PACKAGE_PATH).size();
        auto answer = std::async(std::launch::async, [&] { return world.check(json::object()); });
        ASSERT_TRUE(answer_question("Return")) << world.meter.output();
        EXPECT_EQ(answer.get(), reply("installing", "1.0.1"));
        ASSERT_TRUE(test::eventually([&] { return update_count(world.meter.output(), "Update download failed: ") > failures; }, 60s)) << world.meter.output();
        EXPECT_TRUE(close_failure_box());
        auto const output = world.meter.output();
        for (auto const& line : c.lines)
            EXPECT_NE(output.find(line), std::string::npos) << line << "\n"
                                                            << output;
        EXPECT_EQ(world.site.requests_to(PACKAGE_PATH).size() - requests, c.requests);
        EXPECT_TRUE(stand_ins.downloaded().empty());
        EXPECT_FALSE(std::filesystem::exists(stand_ins.results / "installed"));
        world.site.clear_routes();
    }
}

// The last case: a package whose digest is the manifest's (first cut short,
// then whole because the server ignores the range) is handed to the helper; the
// meter exits 0; the helper waits for it, runs the install step on that file and
// starts the meter again, without "--after".
void a_checked_package_is_installed_and_the_meter_started_again(UpdateWorld const& world, InstallStandIns const& stand_ins)
{
    std::string const package = "the new meter, packaged";
    world.site.put_file(PACKAGE_FILE, package);
    world.publish(manifest_of("1.0.1", world.package_url(), sha256_of(package)));
    world.site.set_route(PACKAGE_PATH, { { "range", "ignore" }, { "drop", { 5, nullptr } } });
    auto const requests = world.site.requests_to(PACKAGE_PATH).size();
    // The restarted meter notes whether the old one (by its process state) had ended.
    stand_ins.write("meter", fmt::format("state=$(cut -d' ' -f3 /proc/{0}/stat 2>/dev/null)\n"
                                         "if [ -z \"$state\" ] || [ \"$state\" = Z ]; then state=ended; else state=running; fi\n"
                                         "printf '%s\\n' \"$state\" \"$@\" > '{1}/started.part'\nmv '{1}/started.part' '{1}/started'\n",
                                 world.meter.pid(), stand_ins.results.string()));
    auto answer = std::async(std::launch::async, [&] { return world.check(json::object()); });
    ASSERT_TRUE(answer_question("Return")) << world.meter.output();
    EXPECT_EQ(answer.get(), reply("installing", "1.0.1"));
    EXPECT_EQ(world.meter.wait_for_exit(60'000), 0) << world.meter.output();

    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(stand_ins.results / "started"); }, 60s)) << world.meter.output();
    EXPECT_EQ(test::read_file(stand_ins.results / "started"), "ended\n") << world.meter.output();
    auto const files = stand_ins.downloaded();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(std::filesystem::exists(stand_ins.results / "installed"));
    EXPECT_EQ(test::read_file(stand_ins.results / "installed"), fmt::format("{0}\n{1}\n{0}\n", sha256_of(package), files[0].string()));
    EXPECT_EQ(world.site.requests_to(PACKAGE_PATH).size() - requests, 2u);
}

TEST(UpdateLive, checks_a_signed_manifest_on_a_loopback_site)
{
    // The meter's single-instance name is per network namespace; the site listens
    // on the namespace's own loopback device.
    test::OwnNetworkNamespace own_namespace;
    ASSERT_TRUE(own_namespace.entered());
    ASSERT_TRUE(test::ip("link set lo up"));
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    ThrowAwayPublisher publisher;
    ASSERT_TRUE(publisher.ready()) << "openssl could not make an Ed25519 key";
    auto site = test::UpdateServer::start();
    ASSERT_TRUE(site) << "the loopback HTTPS server did not start";
    // Before the meter starts, so that the pages' own first check finds a manifest.
    site->put_file("latest.json", manifest_of("1.0.0", ""));
    site->put_file("latest.json.sig", publisher.sign(manifest_of("1.0.0", "")));

    test::TempDir home;
    InstallStandIns const stand_ins(home / "cache");
    auto environment = stand_ins.environment();
    environment.insert({
        { "KYRDANE_LOG", "info" },
        { "KY_TEST_UPDATE_SITE", site->origin() + "/" },
        { "KY_TEST_UPDATE_KEY", publisher.key_hex() },
        { "KY_TEST_HTTP_CA_FILE", site->ca_file().string() },
        { "KY_TEST_NETWORK_TIME_DIVISOR", "100" },
        { "KY_TEST_UPDATE_INSTALLS", "1" },
    });
    auto meter = test::MeterProcess::start({ .home = home.path(), .environment = std::move(environment) });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main", 60000)) << meter->output();
    UpdateWorld const world { *meter, *site, publisher };

    answers_current_for_the_running_version(world);
    answers_update_with_the_reason_logged(world);
    offers_without_asking(world);
    refuses_an_unsigned_manifest(world);
    follows_no_redirect(world);
    a_no_in_the_box_answers_update(world);
    a_yes_in_the_box_answers_installing(world);
    a_failed_download_leaves_no_file(world, stand_ins);
    // Ends the meter: last.
    a_checked_package_is_installed_and_the_meter_started_again(world, stand_ins);
}

}
}
