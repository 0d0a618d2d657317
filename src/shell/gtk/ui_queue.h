#pragma once

#include "base/error.h"

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <type_traits>

typedef struct _GSource GSource;

namespace ky::shell::gtk {

// Whether the calling thread owns GLib's default main context: the UI thread.
bool is_ui_thread();

// Work for the UI thread, run in posting order from the default main context.
// post() from any thread; the tasks run on the UI thread.
class UiQueue {
public:
    // Queues `task`; answers false (and drops it) once the queue is closed.
    bool post(std::function<void()> task);

    // Runs `work` on the UI thread and hands back its result: at once when
    // called there, else posted and waited for. Once the queue is closed the
    // work does not run: a Result answers "the window shell has ended", any
    // other type its empty value.
    template<typename F>
    auto call(F&& work) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (is_ui_thread())
            return work();
        std::packaged_task<R()> task(std::forward<F>(work));
        auto result = task.get_future();
        // The task outlives this frame only until it has run; the caller waits for it.
        if (!post([&task] { task(); })) {
            if constexpr (std::is_constructible_v<R, Error>)
                return R(Error("the window shell has ended"));
            else
                return R {};
        }
        return result.get();
    }

    // Runs what is queued now, then refuses further work: the UI thread is
    // about to stop. UI thread only.
    void close();

    UiQueue() = default;
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;
    ~UiQueue();

private:
    static int drain(void* self);
    void run_queued();

    std::mutex m_mutex; // guards m_tasks, m_source and m_closed
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
    GSource* m_source { nullptr }; // guarded by m_mutex; the pending drain
    bool m_closed { false }; // guarded by m_mutex
};

}
