#include "app/commands/icon_cache_commands.h"

#include "app/commands/arguments.h"
#include "atomic_file/atomic_file.h"
#include "base/text.h"
#include "blocking/pool.h"
#include "history/fight_id.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ky::app::commands {

namespace {

constexpr char const* CACHE_FOLDER = "icon_cache";

// Runs `job` under the icon gate with the registered state's application-data
// folder and answers the call with the JSON value it gives, or with the job's
// failure.
void answer_from_icon_job(Call& call, std::function<nlohmann::json(std::filesystem::path const&)> job)
{
    auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
    AppHandle app = call.app;
    blocking::run<nlohmann::json>(
        call.app.pool, blocking::ICON_GATE,
        [app, job = std::move(job)]() -> Result<nlohmann::json> {
            auto state = app.state();
            if (!state)
                return job_state_missing();
            return job(state->app_data_dir);
        },
        [reply](Result<nlohmann::json> value) {
            if (value)
                reply->resolve(*value);
            else
                reply->reject(value.error().message());
        });
}

}

std::optional<std::string> read_icon_cache_entry(std::filesystem::path const& app_data_dir, std::string_view key)
{
    // Without a folder the path would name a file under the working directory.
    if (app_data_dir.empty())
        return std::nullopt;
    auto path = app_data_dir / CACHE_FOLDER / std::string(key);
    // Not through a link, and never blocking on a pipe planted under the name:
    // the gate's one permit would then be held for good.
    platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file)
        return std::nullopt;
    struct stat status { };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    std::string text;
    if (status.st_size > 0)
        text.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

void write_icon_cache_entry(std::filesystem::path const& app_data_dir, std::string_view key, std::string_view data)
{
    if (app_data_dir.empty())
        return;
    auto folder = app_data_dir / CACHE_FOLDER;
    auto path = folder / std::string(key);
    // Anything under the name, a dangling link included, keeps the entry as it
    // is. When the name cannot be examined, writing is not safe either.
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    if (status.type() != std::filesystem::file_type::not_found)
        return;
    std::filesystem::create_directories(folder, error);
    // A failed write leaves no entry (and has cleaned up its temporary file);
    // the page fetches the icon again next time.
    (void)atomic_file::write_atomic_quiet(path, data);
}

void read_cached_icon(Call& call)
{
    auto key = argument<std::string>(call, "key");
    if (!key)
        return answer(call, key.error());
    if (!history::fight_history::is_valid_fight_id(*key))
        return answer(call, nlohmann::json());
    answer_from_icon_job(call, [key = std::move(*key)](std::filesystem::path const& app_data_dir) {
        auto text = read_icon_cache_entry(app_data_dir, key);
        return text ? nlohmann::json(std::move(*text)) : nlohmann::json();
    });
}

void write_cached_icon(Call& call)
{
    auto key = argument<std::string>(call, "key");
    if (!key)
        return answer(call, key.error());
    auto data = argument<std::string>(call, "data");
    if (!data)
        return answer(call, data.error());
    if (!history::fight_history::is_valid_fight_id(*key))
        return answer(call, nlohmann::json());
    answer_from_icon_job(call, [key = std::move(*key), data = std::move(*data)](std::filesystem::path const& app_data_dir) {
        write_icon_cache_entry(app_data_dir, key, data);
        return nlohmann::json();
    });
}

}
