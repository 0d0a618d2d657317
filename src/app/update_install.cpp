#include "app/update_install.h"

#include "app/app_state.h"
#include "app/dialogs.h"
#include "app/quit.h"
#include "app/update_download.h"
#include "base/text.h"
#include "logging/log.h"

#include <cerrno>
#include <fmt/format.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace ky::app {

namespace {

constexpr std::chrono::seconds EXIT_PAUSE { 2 };

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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
        if (!is_hex(wanted[i]) || to_ascii_lower(wanted[i]) != to_ascii_lower(computed[i]))
            return false;
    return true;
}

std::string update_failure_text(std::string_view error, std::string_view site)
{
    return fmt::format("İndirme başarısız: {}\nYeni sürümü siteden elle indirebilirsin: {}\n\nDownload failed: {}\nGet the new version from the site: {}",
        error, site, error, site);
}

namespace {

// One update after the user's yes, kept alive by the steps still to come. Each
// file step is a job of the pool; between them the update waits on the network
// or the clock, holding no thread.
class Install : public std::enable_shared_from_this<Install> {
public:
    Install(UpdateRoad road, blocking::Pool& pool, std::string url, std::string expected, std::function<void(Result<void>)> done)
        : m_road(std::move(road))
        , m_pool(pool)
        , m_url(std::move(url))
        , m_expected(std::move(expected))
        , m_done(std::move(done))
    {
    }

    Install(Install const&) = delete;
    Install& operator=(Install const&) = delete;

    void start()
    {
        m_pool.spawn([self = shared_from_this()] { self->create_file(); });
    }

private:
    // On the pool: the new file in the private folder, then the download into it.
    void create_file()
    {
        auto path = updater::download_path_in(m_road.folder, m_url);
        if (!path)
            return finish(path.error());
        auto file = updater::create_download_file(*path);
        if (!file)
            return finish(file.error());
        m_path = std::move(*path);
        m_file = std::move(*file);
        // Sending never blocks; the answer comes on the client's thread.
        download_package(m_road.transport, m_url, m_file.get(), m_road.progress, [self = shared_from_this()](Result<std::string> computed) {
            self->m_pool.spawn([self, computed = std::move(computed)] { self->finish(self->check_and_launch(computed)); });
        });
    }

    // On the pool: the digest, the data on the disk, the settings and the helper.
    Result<void> check_and_launch(Result<std::string> const& computed)
    {
        if (!computed) {
            discard_file();
            return computed.error();
        }
        if (!digest_matches(m_expected, *computed)) {
            discard_file();
            KY_WARN("Update package {} has SHA-256 {}, the manifest says {}; deleted, not installed", m_path.string(), *computed, m_expected);
            return Error("the downloaded package does not match the checksum in the update manifest");
        }
        // The data must be on the disk before another program reads the file.
        if (::fsync(m_file.get()) != 0) {
            auto error = Error::from_errno(errno, fmt::format("Could not write {}", m_path.string()));
            discard_file();
            return error;
        }
        m_file.reset();
        KY_INFO("Download complete, launching installer: {}", m_path.string());
        if (m_road.save_settings)
            m_road.save_settings();
        KY_TRY_VOID(updater::launch_installer(m_path, m_expected, m_road.installer));
        KY_INFO("Update helper started for {}", m_path.string());
        m_road.transport->delay().after(EXIT_PAUSE, [self = shared_from_this()] {
            self->m_pool.spawn([self] {
                if (self->m_road.save_settings)
                    self->m_road.save_settings();
                if (self->m_road.exit)
                    self->m_road.exit();
            });
        });
        return {};
    }

    void discard_file()
    {
        m_file.reset();
        remove_quietly(m_path);
    }

    void finish(Result<void> outcome)
    {
        if (auto done = std::exchange(m_done, nullptr))
            done(std::move(outcome));
    }

    UpdateRoad const m_road;
    blocking::Pool& m_pool;
    std::string const m_url;
    std::string const m_expected;
    // Called once; only the step running now touches it.
    std::function<void(Result<void>)> m_done;
    std::filesystem::path m_path;
    platform::UniqueFd m_file;
};

}

void download_and_install(UpdateRoad road, blocking::Pool& pool, std::string_view url, std::string_view digest, std::function<void(Result<void>)> done)
{
    auto const expected = trim_ascii_blanks(digest);
    if (expected.empty()) {
        KY_WARN("Update manifest has no SHA-256 for {}; not installing it", url);
        done(Error("the update manifest has no checksum for this package"));
        return;
    }
    std::make_shared<Install>(std::move(road), pool, std::string(url), std::string(expected), std::move(done))->start();
}

void update_install_task(AppHandle app, std::string package_url, std::string digest)
{
    auto failed = [app](Result<void> installed) {
        if (installed)
            return;
        auto const message = installed.error().message();
        KY_ERROR("Update download failed: {}", message);
        // The box waits until the user closes it: a pool thread waits, never the runtime's.
        app.pool.spawn([app, message] {
            auto state = app.state();
            std::string const site = state ? state->update_site.base : std::string();
            dialogs::show_error(UPDATE_ERROR_TITLE, update_failure_text(message, site));
        });
    };
    // Preparing the private folder is a file step as well.
    app.pool.spawn([app, package_url = std::move(package_url), digest = std::move(digest), failed]() mutable {
        auto road = program_road(app);
        if (!road)
            return failed(road.error());
        download_and_install(std::move(*road), app.pool, package_url, digest, std::move(failed));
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
