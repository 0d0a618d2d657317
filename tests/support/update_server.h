#pragma once

#include "cdn/http_client.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ky::test {

// One request as the server logged it, before it answered.
struct ServedRequest {
    std::string path; // without the query
    std::string query; // after "?", empty when none
    std::optional<std::string> range; // the Range header
    std::string user_agent;
    int status { 0 }; // what it answered; 0 for a request it held unanswered
};

enum class ServerCertificate {
    Trusted, // signed by the authority of ca_file()
    Untrusted, // self-signed: a client that trusts only ca_file() refuses it
};

// The loopback HTTPS server of tests/support/update_server.py: its own
// certificate authority and certificate for 127.0.0.1 made at start by openssl,
// files served from a folder of their own, a behaviour per path (a status or a
// list of them, Range honoured, ignored or answered from the wrong place,
// dropped connections, no or a false declared length, a stall; the script
// says how), and a log of every request. Its folder is readable by everyone,
// so a meter started as another user reads the authority. Stopped and removed
// with the object. Test thread only.
class UpdateServer {
public:
    // Starts it and waits until it listens; nothing when it cannot start within
    // 30 s (python3 or openssl missing, the script failing).
    static std::unique_ptr<UpdateServer> start(ServerCertificate certificate = ServerCertificate::Trusted);
    ~UpdateServer();
    UpdateServer(UpdateServer const&) = delete;
    UpdateServer& operator=(UpdateServer const&) = delete;

    // "https://127.0.0.1:<port>", without a trailing slash.
    std::string const& origin() const { return m_origin; }
    // The address of a path on it ("/latest.json" gives origin + path).
    std::string url(std::string_view path) const { return m_origin + std::string(path); }
    // The authority that a client of a test build trusts beside the system's.
    std::filesystem::path ca_file() const;
    // The program's HTTP settings for a client of this server: its authority
    // trusted beside the system's.
    cdn::HttpConfig client_config() const;

    // Serves `bytes` at "/" + name (names without folders).
    void put_file(std::string const& name, std::string_view bytes) const;
    // Sets how the server answers `path` (the keys of update_server.py's
    // routes.json; an empty object restores the plain answer). A route's
    // request count starts again when its behaviour is set.
    void set_route(std::string const& path, nlohmann::json behaviour);
    // Every route back to the plain answer.
    void clear_routes();

    // Every request so far, in order.
    std::vector<ServedRequest> requests() const;
    // The requests so far to one path.
    std::vector<ServedRequest> requests_to(std::string_view path) const;
    // Waits up to `milliseconds` until at least `count` requests reached `path`
    // (any path when empty).
    bool wait_for_requests(std::size_t count, int milliseconds, std::string_view path = {}) const;

private:
    UpdateServer() = default;
    void write_routes() const;

    TempDir m_folder;
    std::optional<ChildProcess> m_process;
    std::string m_origin;
    nlohmann::json m_routes = nlohmann::json::object();
    // Stamped on each route set, so the script counts its requests afresh.
    int m_epoch { 0 };
};

}
