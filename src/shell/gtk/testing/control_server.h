#pragma once

#include "base/result.h"
#include "platform/unique_fd.h"
#include "shell/gtk/testing/test_control.h"

#include <filesystem>
#include <memory>
#include <thread>

namespace ky::shell::testing {

// The test channel on a Unix socket, for tests that start a program and drive
// its pages from outside. One JSON request per line, one JSON answer per line,
// in order:
//   {"op": "windows"}                                    → the labels
//   {"op": "eval", "label": L, "script": S}              → what the async function body S returns
//   {"op": "snapshot", "label": L}                       → the page as PNG, in base64
//   {"op": "emit", "label": L (optional), "event": E, "payload": P} → null
// Answers are {"ok": true, "result": …} or {"ok": false, "error": "…"}.
// It exists only in test builds (library ky_shell_testing). One client at a
// time is served on the thread "test-control"; the work runs on the UI thread.
class ControlServer {
public:
    // Listens at `socket_path` (made readable by the user alone).
    static Result<std::unique_ptr<ControlServer>> start(gtk::GtkShell& shell, std::filesystem::path socket_path);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

private:
    ControlServer(gtk::GtkShell& shell, std::filesystem::path socket_path, platform::UniqueFd listen_fd);
    void serve(std::stop_token stop);
    void serve_client(int client, std::stop_token stop);
    std::string answer(const std::string& line, std::stop_token stop);

    gtk::GtkShell& m_shell;
    TestControl m_control;
    std::filesystem::path m_socket_path;
    platform::UniqueFd m_listen_fd;
    platform::UniqueFd m_wake_fd;
    std::jthread m_thread;
};

}
