#include "app/update_install.h"

#include "app/app_state.h"
#include "app/dialogs.h"
#include "app/quit.h"
#include "app/update_download.h"
#include "base/text.h"
#include "logging/log.h"

#include <fmt/format.h>
#include <future>
#include <thread>
#include <unistd.h>

namespace ky::app {

namespace {

constexpr std::chrono::seconds EXIT_PAUSE { 2 };

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void remove_quietly(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The program's road: the shared HTTP client, the user's downloads folder, the
// installed helper, the settings store and the orderly quit.
Result<UpdateRoad> program_road(AppHandle app)
{
    auto state = app.state();
    if (!state)
        return Error("the meter is not set up yet");
    std::shared_ptr<cdn::Transport> transport = state->http;
    if (!transport)
        return Error("the HTTP client did not start");
    auto folder = updater::downloads_folder();
    if (!folder)
        return Error("Could not find the user's cache folder: neither XDG_CACHE_HOME nor HOME is set");
    KY_TRY_VOID(updater::prepare_downloads_folder(*folder));
    return UpdateRoad {
        .transport = std::move(transport),
        .folder = std::move(*folder),
        .installer = updater::system_installer(),
        .progress = [app](std::uint64_t percent) { app.shell.emit("download-progress", percent); },
        .save_settings = [app] { save_final_settings(app); },
        .exit = [app] { app.shell.post([app] { flush_before_exit(app); }); },
    };
}

}

bool digest_matches(std::string_view expected, std::string_view computed)
{
    auto const wanted = trim_ascii_blanks(expected);
    if (wanted.size() != 64 || computed.size() != 64)
        return false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!is_hex(wanted[i]) || lower(wanted[i]) != lower(computed[i]))
            return false;
    return true;
}

std::string update_failure_text(std::string_view error, std::string_view site)
{
    return fmt::format("İndirme başarısız: {}\nYeni sürümü siteden elle indirebilirsin: {}\n\nDownload failed: {}\nGet the new version from the site: {}",
        error, site, error, site);
}

Result<void> download_and_install(UpdateRoad const& road, std::string_view url, std::string_view digest)
{
    auto const expected = trim_ascii_blanks(digest);
    if (expected.empty()) {
        KY_WARN("Update manifest has no SHA-256 for {}; not installing it", url);
        return Error("the update manifest has no checksum for this package");
    }
    auto const path = KY_TRY(updater::download_path_in(road.folder, url));
    auto file = KY_TRY(updater::create_download_file(path));

    std::promise<Result<std::string>> downloaded;
    download_package(road.transport, std::string(url), file.get(), road.progress, [&downloaded](Result<std::string> outcome) {
        downloaded.set_value(std::move(outcome));
    });
    auto computed = downloaded.get_future().get();
    if (!computed) {
        file.reset();
        remove_quietly(path);
        return computed.error();
    }
    if (!digest_matches(expected, *computed)) {
        file.reset();
        remove_quietly(path);
        KY_WARN("Update package {} has SHA-256 {}, the manifest says {}; deleted, not installed", path.string(), *computed, expected);
        return Error("the downloaded package does not match the checksum in the update manifest");
    }
    // The data must be on the disk before another program reads the file.
    if (::fsync(file.get()) != 0) {
        auto error = Error::from_errno(errno, fmt::format("Could not write {}", path.string()));
        file.reset();
        remove_quietly(path);
        return error;
    }
    file.reset();
    KY_INFO("Download complete, launching installer: {}", path.string());
    if (road.save_settings)
        road.save_settings();
    KY_TRY_VOID(updater::launch_installer(path, expected, road.installer));
    KY_INFO("Update helper started for {}", path.string());
    road.transport->delay().after(EXIT_PAUSE, [road] {
        if (road.save_settings)
            road.save_settings();
        if (road.exit)
            road.exit();
    });
    return {};
}

Result<void> download_and_install_update(AppHandle app, std::string_view package_url, std::string_view digest)
{
    auto road = KY_TRY(program_road(app));
    return download_and_install(road, package_url, digest);
}

void update_install_task(AppHandle app, std::string package_url, std::string digest)
{
    app.pool.spawn([app, package_url = std::move(package_url), digest = std::move(digest)] {
        auto installed = download_and_install_update(app, package_url, digest);
        if (installed)
            return;
        KY_ERROR("Update download failed: {}", installed.error().message());
        auto state = app.state();
        std::string const site = state ? state->update_site.base : std::string();
        // This pool thread waits until the user has closed the box.
        dialogs::show_error(UPDATE_ERROR_TITLE, update_failure_text(installed.error().message(), site));
    });
}

void remove_old_update_downloads()
{
    auto folder = updater::downloads_folder();
    if (!folder)
        return;
    for (auto const& file : updater::remove_old_downloads(*folder, std::chrono::system_clock::now())) {
        if (file.error)
            KY_DEBUG("Could not remove {}: {}", file.path.string(), *file.error);
        else
            KY_INFO("Removed an old update download: {}", file.path.string());
    }
}

}
