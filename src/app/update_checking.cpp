/*
 * Finds out whether a newer version is on offer and carries the answer back to the caller.
 * check_for_update fetches the manifest and then its signature, each step nested in the callback
 * of the one before, and hands both to judge_update; answer_verdict turns the verdict into a
 * reply. Only an installable verdict with `ask` set goes further: a worker job puts the question
 * and starts the install on a Yes. Nothing is kept between checks, since steps, site and `done`
 * travel from callback to callback.
 */
#include "app/update_checking.h"

#include "logging/log.h"
#include "update_check/manifest.h"
#include "update_check/signature.h"
#include "update_check/site.h"
#include "update_check/version.h"

#include <exception>
#include <fmt/format.h>
#include <memory>
#include <utility>

namespace ky::app {

namespace {

constexpr std::size_t LONGEST_VERSION_TEXT = 20;

using VerdictKind = UpdateVerdict::Kind;

UpdateVerdict verdict(VerdictKind kind, std::string latest) { return UpdateVerdict { kind, std::move(latest), {}, {} }; }

// Answers the check exactly once. A question job that the pool drops unrun (it
// has shut down) or that throws still answers: with "update", as a No would.
class PendingAnswer {
public:
    PendingAnswer(UpdateCheckDone done, std::string latest)
        : m_done(std::move(done))
        , m_latest(std::move(latest))
    {
    }
    PendingAnswer(PendingAnswer const&) = delete;
    PendingAnswer& operator=(PendingAnswer const&) = delete;
    ~PendingAnswer() { answer("update"); }

    // Only the first call reaches `done`; later ones, the destructor's included, find it empty and
    // return.
    void answer(std::string_view state)
    {
        if (!m_done)
            return;
        // The callback leaves the member before it runs, so a call that comes back here cannot
        // answer twice. The explicit nullptr is needed because a moved-from std::function may
        // still hold something.
        auto done = std::move(m_done);
        m_done = nullptr;
        done(UpdateCheckReply { std::string(state), m_latest });
    }

private:
    UpdateCheckDone m_done;
    std::string m_latest;
};

void ask_and_install(UpdateCheckSteps const& steps, std::string const& running, UpdateVerdict found, UpdateCheckDone done)
{
    // Copies `latest` before the job's capture moves `found` away. The answer sits in a shared_ptr
    // because std::function needs a copyable job and PendingAnswer cannot be copied; the last copy
    // to go runs the destructor.
    auto pending = std::make_shared<PendingAnswer>(std::move(done), found.latest);
    steps.run_blocking([steps, running, found = std::move(found), pending] {
        try {
            if (!steps.ask_yes_no(UPDATE_QUESTION_CAPTION, update_question_text(running, found.latest))) {
                pending->answer("update");
                return;
            }
            // "installing" says only that the install task was started; how it ends is not part of
            // this reply.
            steps.start_install(found.package_url, found.digest);
            pending->answer("installing");
        } catch (std::exception const& exception) {
            // Both handlers only log. The reply comes from the destructor of `pending` once the
            // job itself is destroyed.
            KY_ERROR("Update question failed: {}", exception.what());
        } catch (...) {
            KY_ERROR("Update question failed: unknown exception");
        }
    });
}

void answer_verdict(UpdateCheckSteps const& steps, std::string const& running, bool ask, UpdateVerdict found, UpdateCheckDone const& done)
{
    switch (found.kind) {
    case VerdictKind::Current:
        return done(UpdateCheckReply { "current", std::move(found.latest) });
    case VerdictKind::Update:
        return done(UpdateCheckReply { "update", std::move(found.latest) });
    case VerdictKind::Installable:
        if (!ask)
            return done(UpdateCheckReply { "offer", std::move(found.latest) });
        // `done` is copied here, because the caller holds it as const; the question job outlives
        // this call and needs its own.
        return ask_and_install(steps, running, std::move(found), done);
    }
}

}

bool is_version_text(std::string_view text)
{
    // The length is tested before the bytes are walked. "1.10.0" passes, "12" fails for want of a
    // dot, and "1.2-b" fails at the "-".
    if (text.empty() || text.size() > LONGEST_VERSION_TEXT || text.find('.') == std::string_view::npos)
        return false;
    for (char c : text) {
        if ((c < '0' || c > '9') && c != '.')
            return false;
    }
    return true;
}

PackageInstall package_install_of(std::filesystem::path const& executable, bool helper_present)
{
    // The paths are compared as written, without touching the disk: "/usr/bin/../bin/solvey-dps"
    // counts as Elsewhere even though it leads to the same file.
    return executable == std::filesystem::path(PACKAGED_PROGRAM) && helper_present ? PackageInstall::Here : PackageInstall::Elsewhere;
}

std::string update_question_text(std::string_view running, std::string_view latest)
{
    // The numbered placeholders let both languages use the same two arguments: {0} is the running
    // version, {1} the latest.
    return fmt::format("Solvey'ın yeni sürümü çıktı!\nŞu anki: {0} · Yeni: {1}\nŞimdi indirip kurulsun mu?\n\n"
                       "A new Solvey version is out!\nCurrent: {0} · Latest: {1}\nDownload and install now?",
        running, latest);
}

Result<UpdateVerdict> judge_update(update_check::UpdateSite const& site, std::span<const std::uint8_t> manifest_bytes,
    std::span<const std::uint8_t> signature_file, std::string_view running, PackageInstall install)
{
    // Must stay ahead of read_manifest, so that unverified bytes are never parsed; a failure
    // returns at once.
    KY_TRY_VOID(update_check::verify_manifest_signature(site.key_hex, manifest_bytes, update_check::signature_text(signature_file)));
    auto manifest = KY_TRY(update_check::read_manifest(manifest_bytes));
    std::string latest(update_check::without_v_prefix(manifest.version));
    if (!update_check::is_newer(latest, running))
        return verdict(VerdictKind::Current, std::move(latest));
    // This build installs the Debian package, and only as the packaged meter.
    std::string const package_url = install == PackageInstall::Here ? manifest.deb_url : std::string();
    // A valid signature alone is not enough: the address must also pass is_on_site before it can
    // become Installable and reach start_install. An empty address skips this test and is dealt
    // with below.
    if (!package_url.empty() && !update_check::is_on_site(package_url, site.base)) {
        KY_WARN("Update: refused a package that isn't on our site");
        return verdict(VerdictKind::Update, std::move(latest));
    }
    if (!is_version_text(latest)) {
        KY_WARN("Update: refused a latest version that isn't one");
        return verdict(VerdictKind::Update, std::move(latest));
    }
    // Reached with an empty address either because this install is Elsewhere or because the
    // manifest names no Debian package.
    if (package_url.empty()) {
        KY_INFO("Update {} available (running {}); this install updates through its package manager", latest, running);
        return verdict(VerdictKind::Update, std::move(latest));
    }
    return UpdateVerdict { VerdictKind::Installable, std::move(latest), package_url, manifest.deb_sha256 };
}

void check_for_update(UpdateCheckSteps steps, update_check::UpdateSite site, std::string running, bool ask, UpdateCheckDone done)
{
    // A build without a key could never trust a manifest: nothing is fetched.
    if (!site.configured())
        return done(Error("this build has no update key"));
    std::uint64_t const seconds = steps.unix_seconds();
    // Both addresses are built now, from one clock reading, because `site` is moved into the
    // callback below.
    auto manifest_address = update_check::file_address(site, update_check::MANIFEST_FILE, seconds);
    auto signature_address = update_check::file_address(site, update_check::SIGNATURE_FILE, seconds);
    // The function is copied out first: the callback takes `steps` by move, which would otherwise
    // empty the very function being called.
    auto fetch = steps.fetch;
    fetch(std::move(manifest_address), update_check::MANIFEST_CAP,
        [steps = std::move(steps), site = std::move(site), running = std::move(running), ask, done = std::move(done),
            signature_address = std::move(signature_address)](UpdateCheckSteps::Fetched manifest) mutable {
            if (!manifest)
                return done(std::move(manifest.error()));
            // Two layers are told apart: an error is a failed fetch, while an empty optional is a
            // 404, which gets its own text.
            if (!*manifest)
                return done(Error("no update manifest"));
            auto fetch = steps.fetch;
            fetch(std::move(signature_address), update_check::SIGNATURE_CAP,
                [steps = std::move(steps), site = std::move(site), running = std::move(running), ask, done = std::move(done),
                    manifest = std::move(**manifest)](UpdateCheckSteps::Fetched signature) {
                    if (!signature)
                        return done(std::move(signature.error()));
                    if (!*signature)
                        return done(Error("the update manifest is not signed"));
                    auto found = judge_update(site, manifest, **signature, running, steps.install);
                    if (!found)
                        return done(std::move(found.error()));
                    answer_verdict(steps, running, ask, std::move(*found), done);
                });
        });
}

}
