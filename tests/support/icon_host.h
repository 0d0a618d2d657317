#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// A stand-in for the game publisher's icon host on loopback, for page tests of
// skill icons. Any thread may ask its counts; it serves on a thread of its own.
namespace ky::test {

// Where the icon files live below the host's origin.
inline std::string const ICON_RESOURCES = "/static-aion2-gamedata/resources/";

// A 1 x 1 PNG, so that the engine decodes what the host serves.
std::string tiny_png();

// The bytes as standard base64 with padding.
std::string base64(std::string const& bytes);

// GET of a known path answers its bytes as image/png, anything else 404; both
// are readable from another origin, as the real host's answers are. Counts the
// requests by path.
class IconHost {
public:
    explicit IconHost(std::map<std::string, std::string> files);
    ~IconHost();
    IconHost(IconHost const&) = delete;
    IconHost& operator=(IconHost const&) = delete;

    bool ready() const { return m_port > 0; }
    // "http://127.0.0.1:<port>"
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int requests(std::string const& path) const;
    int all_requests() const;
    // Starts the counts again from nothing (a suite's host serves test after test).
    void forget_requests();

private:
    void serve() noexcept;
    void answer(int client) noexcept;

    std::map<std::string, std::string> const m_files;
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_requests;
    std::atomic<bool> m_stop { false };
    int m_fd { -1 };
    int m_port { 0 };
    std::thread m_thread;
};

}
