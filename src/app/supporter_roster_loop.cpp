/*
 * Loads the local roster file and keeps the combat store in step with it. A ticker alternates
 * between two executors: a timer on the async runtime hands a pass to the worker pool, and the
 * finished pass posts the next due time back to the runtime. Reading is bounded and accepts
 * regular files only, and the parser then decides whether the bytes are a roster. The loop object
 * remembers whether it stored an override, which tells a removed file from one that was never
 * there.
 */
#include "app/supporter_roster_loop.h"

#include "app/app_state.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/party/party_write.h"
#include "logging/log.h"
#include "platform/unique_fd.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ky::app {

namespace {

// Magic, version, kind, salt length, the longest salt, the count and the most
// hashes a roster may list: nothing past this can change the roster.
constexpr std::size_t ROSTER_MAX_MEANINGFUL_BYTES = 12 + 255 + 8 * std::size_t { supporters::SupporterRoster::MAX_COUNT };

// Up to `limit` bytes from the front of a regular file, or none when it cannot
// be read. A folder, a pipe or a device counts as unreadable; opening does not
// wait for a pipe's writer.
std::optional<std::vector<std::uint8_t>> read_front(std::filesystem::path const& path, std::size_t limit)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    struct stat status { };
    // The check is made on the open descriptor rather than the path, so the file tested is the
    // very file read even if the path is replaced in between.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // The size is fixed here: a 20-byte file gives a 20-byte buffer, and bytes appended during the
    // read are not picked up.
    std::vector<std::uint8_t> bytes(std::min(limit, static_cast<std::size_t>(status.st_size)));
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so the loop goes on from `filled` until the
    // buffer is full or the file ends.
    while (filled < bytes.size()) {
        ssize_t const count = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (count == 0)
            break; // the file shrank while it was read
        if (count < 0) {
            // A signal interrupted the call before any data arrived, so the same read is tried
            // again.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return bytes;
}

// Owns itself through its callbacks: each queued closure holds a share, and after `start` returns
// those shares are all that keeps it alive. It must be created by make_shared, or shared_from_this
// throws.
struct RosterTicker : std::enable_shared_from_this<RosterTicker> {
    explicit RosterTicker(AppHandle handle)
        : app(handle)
        , loop(handle)
    {
    }

    void wait(blocking::AsyncRuntime::TimePoint when)
    {
        app.runtime.post_at(when, [self = shared_from_this()] { self->tick(); });
    }

    void tick() noexcept
    {
        // Taken before the pass is queued, so the period counts from the timer firing. A pass that
        // ends 4 s later leaves an 11 s wait; one longer than 15 s yields a due time already past.
        auto const fired = app.runtime.now();
        app.pool.spawn([self = shared_from_this(), fired] {
            auto const next = self->loop.pass(fired);
            self->app.runtime.post([self, next] { self->wait(next); });
        });
    }

    AppHandle app;
    SupporterRosterLoop loop;
};

}

std::optional<supporters::SupporterRoster> load_supporter_override(std::filesystem::path const& app_data_dir)
{
    std::filesystem::path const path = app_data_dir / SUPPORTER_OVERRIDE_FILE;
    std::optional<std::vector<std::uint8_t>> bytes = read_front(path, ROSTER_MAX_MEANINGFUL_BYTES);
    if (!bytes)
        return std::nullopt;
    std::optional<supporters::SupporterRoster> roster = supporters::SupporterRoster::parse(*bytes);
    std::string const shown = path.string();
    if (!roster) {
        KY_WARN("{} is not a supporter roster — rebuild it with `kyt-roster names.txt -o {}`", shown, shown);
        return std::nullopt;
    }
    KY_INFO("Supporter roster OVERRIDE in use: {} entries from {} — delete the file to go back to the published roster", roster->size(), shown);
    return roster;
}

void SupporterRosterLoop::start(AppHandle app)
{
    auto ticker = std::make_shared<RosterTicker>(app);
    ticker->wait(app.runtime.now());
}

SupporterRosterLoop::SupporterRosterLoop(AppHandle app)
    : m_app(app)
{
}

blocking::AsyncRuntime::TimePoint SupporterRosterLoop::pass(blocking::AsyncRuntime::TimePoint now)
{
    auto const next = now + PERIOD;
    std::shared_ptr<AppState> state = m_app.state();
    // Answering `next` here keeps the loop alive, so a later pass finds the state once it is
    // registered.
    if (!state || !state->storage)
        return next;
    if (std::optional<supporters::SupporterRoster> roster = load_supporter_override(state->app_data_dir)) {
        state->storage->party().set_supporters(std::move(*roster));
        // Without this flag, every pass that finds no file would log the removal and overwrite the
        // store's roster with an empty one.
        m_override_active = true;
    } else if (m_override_active) {
        KY_INFO("Supporter roster override removed");
        state->storage->party().set_supporters(supporters::SupporterRoster());
        m_override_active = false;
    }
    return next;
}

}
