#pragma once

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <type_traits>

namespace ky::shell::gtk {

// Whether the calling thread owns GLib's default main context: the UI thread.
bool is_ui_thread();

// Work for the UI thread, run in posting order from the default main context.
// post() from any thread; the tasks run on the UI thread.
class UiQueue {
public:
    void post(std::function<void()> task);

    // Runs `work` on the UI thread and hands back its result: at once when
    // called there, else posted and waited for.
    template<typename F>
    auto call(F&& work) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (is_ui_thread())
            return work();
        std::packaged_task<R()> task(std::forward<F>(work));
        auto result = task.get_future();
        // The task outlives this frame only until it has run; the caller waits for it.
        post([&task] { task(); });
        return result.get();
    }

private:
    static int drain(void* self);

    std::mutex m_mutex; // guards m_tasks and m_scheduled
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
    bool m_scheduled { false }; // guarded by m_mutex
};

}
