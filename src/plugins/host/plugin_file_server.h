#pragma once

#include "base/executor.h"
#include "plugins/host/plugin_scheme.h"
#include "shell/scheme.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace ky::plugins {

// Serves the `kyplugin` scheme's requests on an executor (the worker pool)
// with at most `reads_in_flight` of them running at once; the others wait in
// a queue of their own, not on pool threads, so a page asking for thousands of
// files keeps the pool free for every other job: each finished request posts
// the next one behind whatever the pool was given meanwhile. Every request is
// answered exactly once, by this server: when its job is dropped unrun (the
// pool has closed) or fails, the answer is the 404 with the policy, never the
// shell's bare one. Shared by the state registry and its queued jobs; any
// thread. The executor must outlive every job it was given.
class PluginFileServer : public std::enable_shared_from_this<PluginFileServer> {
public:
    static std::shared_ptr<PluginFileServer> create(Executor& executor, FolderLookup folders, std::size_t reads_in_flight = 2);

    PluginFileServer(PluginFileServer const&) = delete;
    PluginFileServer& operator=(PluginFileServer const&) = delete;

    // Queues the request; returns at once.
    void serve(shell::SchemeRequest request, shell::SchemeResponder responder);

    // Requests queued and not yet handed to the executor.
    std::size_t waiting() const;

private:
    PluginFileServer(Executor& executor, FolderLookup folders, std::size_t reads_in_flight);

    // One request with its responder; answers 404 when dropped unanswered.
    class Pending;

    void post(std::shared_ptr<Pending> pending);
    void run(Pending& pending);

    Executor& m_executor;
    FolderLookup const m_folders;
    std::size_t const m_reads_in_flight;

    // Guards the queue and the count of requests handed to the executor.
    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<Pending>> m_waiting; // guarded by m_mutex
    std::size_t m_running { 0 }; // guarded by m_mutex
};

}
