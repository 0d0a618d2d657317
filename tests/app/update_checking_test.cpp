/*
 * Drives check_for_update with fake steps and compares what it fetched, asked, installed, logged
 * and answered. A test fills a FakeSite with files keyed by address, run_check turns that site
 * into the steps and collects a Run, and seen flattens the reply into one string to compare. The
 * fake steps call back at once on the same thread, so a check is over when run_check copies out
 * its Run. Manifests are signed by a Publisher whose public key goes in through the UpdateSite, so
 * the signature check is real. The last tests call the question text, version text and install
 * place functions directly, with no site.
 */
#include "app/update_checking.h"

#include "base/hex.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace ky::app {
namespace {

using logging::Level;
using Bytes = std::vector<std::uint8_t>;

std::string const SITE = "https://updates.example.org/";
std::string const RUNNING = "1.0.0";
std::uint64_t const NOW = 1'700'000'000;
// The number after t= is NOW written out. FakeSite looks files up by the exact address, so
// changing NOW without changing both addresses turns them into 404s.
std::string const MANIFEST_ADDRESS = SITE + "latest.json?t=1700000000";
std::string const SIGNATURE_ADDRESS = SITE + "latest.json.sig?t=1700000000";
std::string const PACKAGE = SITE + "releases/kyrdane-dps-meter_1.0.1_amd64.deb";
// Sixty-four hex digits, the length of a SHA-256 in hex. No package is hashed here; the digest is
// just followed from the manifest to start_install.
std::string const DIGEST = std::string(64, 'a');

Bytes bytes_of(std::string_view text) { return { text.begin(), text.end() }; }

// A publisher's key pair made from a fixed seed, so every run signs alike.
struct Publisher {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key {};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key {};

    Publisher()
    {
        // sodium_init gives 0 the first time, 1 when it has already run and -1 on failure, so a
        // second Publisher in the same process passes too.
        EXPECT_GE(sodium_init(), 0);
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed {};
        seed.fill(7);
        crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
    }

    std::string key_hex() const { return hex_lower(public_key); }

    // The signature file as the site serves it: hex and a line break.
    std::string sign(std::string_view manifest) const
    {
        std::array<unsigned char, crypto_sign_BYTES> signature {};
        // The length pointer may be null because a detached signature has a fixed size of 64
        // bytes. In hex with its line break that makes 129 characters, well within the 1024 byte
        // cap the check sets for this file.
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<unsigned char const*>(manifest.data()), manifest.size(), secret_key.data());
        return hex_lower(signature) + "\n";
    }
};

// What one check did: the addresses it fetched, the questions it asked, the
// installs it started and its answer.
struct Run {
    std::vector<std::string> fetched;
    std::vector<std::string> questions;
    std::vector<std::pair<std::string, std::string>> installs;
    // Two layers: an empty optional means that the callback did not run, while a Result holding an
    // error is an answer.
    std::optional<Result<UpdateCheckReply>> reply;
    // Counted apart from the reply because a second answer would just overwrite the first and go
    // unseen.
    int replies { 0 };
};

// A site that answers by address: the bytes, none for a 404, or an error text.
struct FakeSite {
    std::map<std::string, UpdateCheckSteps::Fetched> files;
    bool user_says_yes { false };
    // When set, a job handed to run_blocking is destroyed without having run.
    bool pool_drops_jobs { false };
    PackageInstall install { PackageInstall::Here };
};

// The callbacks share the Run through a shared_ptr, so one that the check kept would still write
// to a live object. The site is held by reference and has to outlive the call; a temporary passed
// as the argument does, as it lives to the end of the full expression.
Run run_check(FakeSite const& site, update_check::UpdateSite const& update_site, bool ask)
{
    auto run = std::make_shared<Run>();
    UpdateCheckSteps steps;
    steps.fetch = [&site, run](std::string address, std::size_t cap, std::function<void(UpdateCheckSteps::Fetched)> done) {
        // Address and cap go into one string, so comparing a single list checks the order, the
        // addresses and the size limits together.
        run->fetched.push_back(address + " cap " + std::to_string(cap));
        auto found = site.files.find(address);
        // An address missing from the map is answered with nullopt, the form of a 404, and not
        // with an error. The check treats the two differently.
        done(found != site.files.end() ? found->second : UpdateCheckSteps::Fetched(std::nullopt));
    };
    steps.run_blocking = [&site](std::function<void()> job) {
        if (!site.pool_drops_jobs)
            job();
    };
    steps.ask_yes_no = [&site, run](std::string_view caption, std::string_view text) {
        run->questions.push_back(std::string(caption) + "|" + std::string(text));
        return site.user_says_yes;
    };
    steps.start_install = [run](std::string url, std::string digest) { run->installs.emplace_back(url, digest); };
    steps.unix_seconds = [] { return NOW; };
    steps.install = site.install;
    check_for_update(steps, update_site, RUNNING, ask, [run](Result<UpdateCheckReply> reply) {
        run->reply = std::move(reply);
        ++run->replies;
    });
    return *run;
}

// Gives "no reply", the bare error text, or state and latest version joined by a space, as in
// "update 1.0.1". The reply is dereferenced twice, first the optional and then the Result.
std::string seen(Run const& run)
{
    if (!run.reply)
        return "no reply";
    if (!*run.reply)
        return run.reply->error().message();
    return (*run.reply)->state + " " + (*run.reply)->latest;
}

// Doubled braces are fmt's way to write one. The arguments go in without JSON escaping, so they
// must hold no quotes or backslashes. The exeUrl lies on another site in every manifest, and the
// row that installs shows that this does not matter to the check.
std::string manifest_of(std::string_view version, std::string_view deb_url, std::string_view digest = DIGEST)
{
    return fmt::format(R"({{"version":"{}","exeUrl":"https://elsewhere.example/setup.exe","debUrl":"{}","debSha256":"{}"}})", version, deb_url, digest);
}

// The rows also pin the order of the decisions. A version that isn't newer ends the check before
// the package address is judged, so the foreign address in the first row logs nothing. The address
// is judged before the version text: "1.1.0-rc1" with "?x=1" after the address logs the site
// warning, not the version one. Leading v letters are dropped from the latest version but white
// space stays, so "vV1.0.1 " becomes "1.0.1 " and is then refused as version text.
TEST(UpdateChecking, answers_each_road_of_one_check)
{
    Publisher publisher;
    update_check::UpdateSite const update_site { SITE, publisher.key_hex() };
    std::string const SITE_WARN = "Update: refused a package that isn't on our site";
    std::string const VERSION_WARN = "Update: refused a latest version that isn't one";
    // Holds 1.0.1 and 1.0.0 literally, so a row that expects it must offer 1.0.1.
    std::string const MANAGER_INFO = "Update 1.0.1 available (running 1.0.0); this install updates through its package manager";
    std::string const NOT_SIGNED = "the update manifest is not signed";

    struct Case {
        char const* name;
        std::string manifest; // served as latest.json; empty: a 404
        std::optional<std::string> signature; // latest.json.sig; none: signed by the publisher
        bool ask;
        bool yes;
        PackageInstall install;
        // Compared as a prefix, which lets the "update manifest: " row leave the JSON parser's own
        // wording open. The trailing space in "update 1.0.1 " still has to be there.
        std::string expected; // "{state} {latest}" or the error text
        std::string log_line; // the one WARN or INFO line the check logs, if any
        int questions;
        bool installs;
    } const cases[] = {
        { "same version, package off the site", manifest_of("1.0.0", "https://evil.example/x.deb"), {}, true, true, PackageInstall::Here, "current 1.0.0", "", 0, false },
        { "older version", manifest_of("v0.9.9", PACKAGE), {}, true, true, PackageInstall::Here, "current 0.9.9", "", 0, false },
        { "newer, no package address", manifest_of("1.0.1", ""), {}, true, true, PackageInstall::Here, "update 1.0.1", MANAGER_INFO, 0, false },
        { "newer, not the packaged meter", manifest_of("1.0.1", PACKAGE), {}, true, true, PackageInstall::Elsewhere, "update 1.0.1", MANAGER_INFO, 0, false },
        { "newer pre-release", manifest_of("1.1.0-rc1", PACKAGE), {}, true, true, PackageInstall::Here, "update 1.1.0-rc1", VERSION_WARN, 0, false },
        { "site judged before the version text", manifest_of("1.1.0-rc1", PACKAGE + "?x=1"), {}, true, true, PackageInstall::Here, "update 1.1.0-rc1", SITE_WARN, 0, false },
        { "latest keeps its white space", manifest_of("vV1.0.1 ", PACKAGE), {}, true, true, PackageInstall::Here, "update 1.0.1 ", VERSION_WARN, 0, false },
        { "ask false offers", manifest_of("1.0.1", PACKAGE), {}, false, true, PackageInstall::Here, "offer 1.0.1", "", 0, false },
        { "the user says yes", manifest_of("1.0.1", PACKAGE), {}, true, true, PackageInstall::Here, "installing 1.0.1", "", 1, true },
        { "the user says no", manifest_of("1.0.1", PACKAGE), {}, true, false, PackageInstall::Here, "update 1.0.1", "", 1, false },
        { "no update manifest", "", {}, true, true, PackageInstall::Here, "no update manifest", "", 0, false },
        { "signature missing, manifest unparsed", "this is no JSON", "", true, true, PackageInstall::Here, NOT_SIGNED, "", 0, false },
        { "signed but no JSON", "this is no JSON", {}, true, true, PackageInstall::Here, "update manifest: ", "", 0, false },
        { "signature of other bytes", manifest_of("1.0.1", PACKAGE), publisher.sign(manifest_of("1.0.2", PACKAGE)), true, true, PackageInstall::Here,
            "the update manifest's signature does not match: not updating from it", "", 0, false },
        { "signature malformed", manifest_of("1.0.1", PACKAGE), "abc\n", true, true, PackageInstall::Here, "the update manifest's signature is malformed", "", 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSite site;
        site.user_says_yes = c.yes;
        site.install = c.install;
        if (!c.manifest.empty())
            site.files[MANIFEST_ADDRESS] = bytes_of(c.manifest);
        // The braces and the empty string in the table differ: {} is no value and gets a valid
        // signature made here, while "" is a value that leaves the signature file out, so that its
        // fetch is a 404.
        std::string signature = c.signature ? *c.signature : publisher.sign(c.manifest);
        if (!signature.empty())
            site.files[SIGNATURE_ADDRESS] = bytes_of(signature);
        // Made anew for each row, so a line logged in one row can't be counted in the next.
        test::LogCapture logs;
        auto run = run_check(site, update_site, c.ask);
        EXPECT_EQ(run.replies, 1);
        EXPECT_TRUE(seen(run).starts_with(c.expected)) << seen(run);
        std::vector<std::string> lines;
        for (auto level : { Level::Warn, Level::Info })
            for (auto const& line : logs.messages(level))
                lines.push_back(line);
        // The whole list is compared, so an extra warning or info line fails the row as surely as
        // a missing one.
        EXPECT_EQ(lines, c.log_line.empty() ? std::vector<std::string> {} : std::vector<std::string> { c.log_line });
        EXPECT_EQ(run.questions.size(), static_cast<std::size_t>(c.questions));
        // Address and digest must reach the installer exactly as the manifest gave them.
        if (c.installs)
            EXPECT_EQ(run.installs, (std::vector<std::pair<std::string, std::string>> { { PACKAGE, DIGEST } }));
        else
            EXPECT_TRUE(run.installs.empty());
    }
}

// The manifest names the running version, and its signature is fetched all the same. Both
// addresses carry the same time, and the caps are 64 KiB for the manifest and 1 KiB for the
// signature.
TEST(UpdateChecking, fetches_the_manifest_then_its_signature_with_one_time_and_their_caps)
{
    Publisher publisher;
    FakeSite site;
    site.files[MANIFEST_ADDRESS] = bytes_of(manifest_of("1.0.0", PACKAGE));
    site.files[SIGNATURE_ADDRESS] = bytes_of(publisher.sign(manifest_of("1.0.0", PACKAGE)));
    auto run = run_check(site, { SITE, publisher.key_hex() }, true);
    EXPECT_EQ(run.fetched, (std::vector<std::string> { MANIFEST_ADDRESS + " cap 65536", SIGNATURE_ADDRESS + " cap 1024" }));
}

TEST(UpdateChecking, fetch_errors_end_the_check_with_their_own_text)
{
    Publisher publisher;
    struct Case {
        char const* name;
        std::optional<std::string> manifest_error;
        std::optional<std::string> signature_error;
        std::string expected;
        // One fetch means that the check stopped at the manifest; two means that it went on to the
        // signature.
        std::size_t fetches;
    } const cases[] = {
        // The client follows no redirect: a moved manifest is the fetch's error.
        { "redirected manifest", "HTTP 301 Moved Permanently", std::nullopt, "HTTP 301 Moved Permanently", 1 },
        { "manifest too large", "larger than 65536 bytes", std::nullopt, "larger than 65536 bytes", 1 },
        { "signature server error", std::nullopt, "HTTP 500 Internal Server Error", "HTTP 500 Internal Server Error", 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSite site;
        std::string const manifest = manifest_of("1.0.1", PACKAGE);
        site.files[MANIFEST_ADDRESS] = c.manifest_error ? UpdateCheckSteps::Fetched(Error(*c.manifest_error)) : UpdateCheckSteps::Fetched(bytes_of(manifest));
        // The signature is in place even when the manifest's fetch fails, so a count of one comes
        // from the check stopping and not from a missing file. A server error here keeps its own
        // text, unlike a 404, which reads as an unsigned manifest.
        site.files[SIGNATURE_ADDRESS] = c.signature_error ? UpdateCheckSteps::Fetched(Error(*c.signature_error)) : UpdateCheckSteps::Fetched(bytes_of(publisher.sign(manifest)));
        auto run = run_check(site, { SITE, publisher.key_hex() }, true);
        EXPECT_EQ(seen(run), c.expected);
        EXPECT_EQ(run.fetched.size(), c.fetches);
        EXPECT_TRUE(run.questions.empty());
    }
}

TEST(UpdateChecking, a_build_without_a_key_or_site_fetches_nothing)
{
    Publisher publisher;
    // Key missing, site missing and both missing all give the same error, and it comes before the
    // first fetch.
    for (auto const& update_site : { update_check::UpdateSite { SITE, "" }, update_check::UpdateSite { "", publisher.key_hex() }, update_check::UpdateSite {} }) {
        SCOPED_TRACE(update_site.base + "|" + update_site.key_hex);
        auto run = run_check(FakeSite {}, update_site, true);
        EXPECT_EQ(seen(run), "this build has no update key");
        EXPECT_TRUE(run.fetched.empty());
    }
}

TEST(UpdateChecking, a_question_the_pool_never_runs_answers_update)
{
    Publisher publisher;
    FakeSite site;
    site.pool_drops_jobs = true;
    site.files[MANIFEST_ADDRESS] = bytes_of(manifest_of("1.0.1", PACKAGE));
    site.files[SIGNATURE_ADDRESS] = bytes_of(publisher.sign(manifest_of("1.0.1", PACKAGE)));
    auto run = run_check(site, { SITE, publisher.key_hex() }, true);
    // The reply has to come although the job that would ask the user was destroyed without
    // running. It reads the same as a "no": the update is named and nothing is installed.
    EXPECT_EQ(run.replies, 1);
    EXPECT_EQ(seen(run), "update 1.0.1");
    EXPECT_TRUE(run.installs.empty());
}

TEST(UpdateChecking, the_question_names_both_versions_in_both_languages)
{
    EXPECT_EQ(UPDATE_QUESTION_CAPTION, "Solvey - Güncelleme / Update");
    // The running version comes first and the latest second. The comparison is byte by byte, so
    // the Turkish letters, the middle dot and the line breaks all count.
    EXPECT_EQ(update_question_text("1.0.0", "1.0.1"),
        "Solvey'ın yeni sürümü çıktı!\nŞu anki: 1.0.0 · Yeni: 1.0.1\nŞimdi indirip kurulsun mu?\n\n"
        "A new Solvey version is out!\nCurrent: 1.0.0 · Latest: 1.0.1\nDownload and install now?");
}

// The dot may stand last, as in "1.", but must be there, so "12" fails. The two long rows mark the
// length limit: 20 characters pass and 21 do not. A leading v is refused here, so the check has to
// strip it beforehand.
TEST(UpdateChecking, version_text_is_digits_and_dots_with_one_dot_at_least)
{
    struct Case {
        std::string text;
        bool accepted;
    } const cases[] = {
        { "1.2.3", true },
        { "1.", true },
        { "12345678901234567.89", true },
        { "123456789012345678.90", false },
        { "1.2.3-beta", false },
        { "12", false },
        { "v1.2", false },
        { "", false },
        { "1.2 ", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_version_text(c.text), c.accepted);
    }
}

// Both conditions are needed: the exact path under /usr/bin and the helper's presence. The
// presence is passed in as a flag, so the test needs no installed files. Elsewhere is the value
// that makes the check leave an update to the package manager.
TEST(UpdateChecking, only_the_packaged_program_beside_its_helper_installs)
{
    struct Case {
        char const* executable;
        bool helper_present;
        PackageInstall install;
    };
    Case const cases[] = {
        { "/usr/bin/solvey-dps", true, PackageInstall::Here },
        { "/usr/bin/solvey-dps", false, PackageInstall::Elsewhere },
        { "/usr/local/bin/solvey-dps", true, PackageInstall::Elsewhere },
        { "/home/u/build/solvey-dps", true, PackageInstall::Elsewhere },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.executable) + (c.helper_present ? " with" : " without") + " the helper");
        EXPECT_EQ(package_install_of(c.executable, c.helper_present), c.install);
    }
}

}
}
