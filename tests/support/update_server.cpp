/*
 * Runs a Python HTTPS server as a child process and works with it through a shared temporary
 * folder. start() learns the port from a pipe; from then on the test side writes served files and
 * routes.json into the folder and reads the requests back from requests.jsonl. The route table
 * lives in memory and is written out whole on each change. Waiting for requests means reading the
 * log again until enough entries are there or the time is up.
 */
#include "support/update_server.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace ky::test {

namespace {

constexpr int START_MILLISECONDS = 30000;

std::filesystem::path script_path() { return std::filesystem::path(KY_SOURCE_DIR) / "tests" / "support" / "update_server.py"; }

// Reads the script's "READY <port>" line, waiting on the pipe up to the deadline.
std::optional<int> read_port(int fd)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_MILLISECONDS);
    std::string line;
    while (line.find('\n') == std::string::npos) {
        // Worked out afresh each round, so the 30 s cover the whole line and not each poll, even
        // after interrupted calls.
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd waiting { .fd = fd, .events = POLLIN, .revents = 0 };
        int const ready = ::poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[64];
        auto const got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt; // the script ended before it listened
        // A pipe may deliver the line in pieces, such as "READY 43" and then "211\n"; only the
        // line break ends the loop.
        line.append(buffer, static_cast<std::size_t>(got));
    }
    if (!line.starts_with("READY "))
        return std::nullopt;
    try {
        // Skips the six characters of "READY ". stoi stops at the line break, so "READY 43211\n"
        // gives 43211; text without a number throws and ends as nothing.
        return std::stoi(line.substr(6));
    } catch (...) {
        return std::nullopt;
    }
}

ServedRequest read_request(nlohmann::json const& entry)
{
    ServedRequest request;
    request.path = entry.value("path", "");
    request.query = entry.value("query", "");
    // A missing or null entry leaves the optional empty, which keeps "no Range header" apart from
    // an empty one.
    if (entry.contains("range") && entry["range"].is_string())
        request.range = entry["range"].get<std::string>();
    if (entry.contains("userAgent") && entry["userAgent"].is_string())
        request.user_agent = entry["userAgent"].get<std::string>();
    request.status = entry.value("status", 0);
    return request;
}

}

std::unique_ptr<UpdateServer> UpdateServer::start(ServerCertificate certificate)
{
    // The constructor is private, so make_unique cannot call it. Each early return below destroys
    // this object, which stops a child already started and removes the folder.
    std::unique_ptr<UpdateServer> server(new UpdateServer());
    // A meter started as another user reads the authority file.
    std::filesystem::permissions(server->m_folder.path(),
        std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec
            | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    int ends[2] { -1, -1 };
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return nullptr;
    platform::UniqueFd read_end(ends[0]);
    platform::UniqueFd write_end(ends[1]);
    std::vector<std::string> arguments { script_path().string(), "--folder", server->m_folder.path().string(), "--ready-fd", "3" };
    if (certificate == ServerCertificate::Untrusted)
        arguments.push_back("--untrusted");
    server->m_process = ChildProcess::start("python3", arguments, std::nullopt, write_end.get());
    // The parent's write end has to close before the read: while it is open, a script that dies
    // early never shows as end of file, and the wait would last the full 30 s.
    write_end = platform::UniqueFd();
    if (!server->m_process)
        return nullptr;
    auto const port = read_port(read_end.get());
    if (!port)
        return nullptr;
    server->m_origin = "https://127.0.0.1:" + std::to_string(*port);
    return server;
}

UpdateServer::~UpdateServer()
{
    // This body runs before the members are destroyed, so the server is told to stop while its
    // folder still exists.
    if (m_process)
        m_process->stop();
}

std::filesystem::path UpdateServer::ca_file() const { return m_folder.path() / "tls" / "ca.pem"; }

cdn::HttpConfig UpdateServer::client_config() const
{
    auto config = cdn::program_http_config("9.8.7");
    config.extra_ca_file = ca_file();
    return config;
}

void UpdateServer::put_file(std::string const& name, std::string_view bytes) const { write_file(m_folder.path() / "files" / name, bytes); }

void UpdateServer::set_route(std::string const& path, nlohmann::json behaviour)
{
    // Null, a list or {} all remove the route; only an object with content is stored.
    if (!behaviour.is_object() || behaviour.empty()) {
        m_routes.erase(path);
    } else {
        // The counter is shared by all routes and clear_routes leaves it alone, so setting the
        // same behaviour twice still writes two different entries, with epoch 1 and then 2, say.
        behaviour["epoch"] = ++m_epoch;
        m_routes[path] = std::move(behaviour);
    }
    write_routes();
}

void UpdateServer::clear_routes()
{
    m_routes = nlohmann::json::object();
    write_routes();
}

void UpdateServer::write_routes() const
{
    // Through a rename, so the server never reads half a file.
    auto const temporary = m_folder.path() / "routes.json.new";
    // The new file sits beside the old one because a rename replaces its target in one step only
    // within one file system.
    write_file(temporary, m_routes.dump());
    std::filesystem::rename(temporary, m_folder.path() / "routes.json");
}

std::vector<ServedRequest> UpdateServer::requests() const
{
    std::vector<ServedRequest> out;
    // Before the log exists the stream fails to open, the loop does not run and the list is empty.
    std::ifstream log(m_folder.path() / "requests.jsonl");
    std::string line;
    while (std::getline(log, line)) {
        // A line still being written has no line break yet and fails to parse.
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object())
            out.push_back(read_request(entry));
    }
    return out;
}

std::vector<ServedRequest> UpdateServer::requests_to(std::string_view path) const
{
    std::vector<ServedRequest> out;
    for (auto& request : requests()) {
        if (request.path == path)
            out.push_back(std::move(request));
    }
    return out;
}

bool UpdateServer::wait_for_requests(std::size_t count, int milliseconds, std::string_view path) const
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (true) {
        // Counted before the deadline is checked, so even a wait of 0 ms looks at the log once.
        auto const seen = path.empty() ? requests().size() : requests_to(path).size();
        if (seen >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // A short poll of a file the server appends to; not a wait for time to pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}
