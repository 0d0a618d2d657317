#pragma once

#include "base/result.h"

#include <future>
#include <utility>

namespace ky::shell::gtk {

// The answer a thread waits for while a dialog of the UI thread is open.
// Whoever drops the last reference without answering (a task that never ran, a
// dialog closed by the shell's end) answers for it, so the asking thread never
// waits for a dialog that is gone. UI thread, after its creation.
template<typename T>
class PendingAnswer {
public:
    PendingAnswer() = default;
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    ~PendingAnswer() { answer(Error("the window shell has ended")); }

    // Taken once, by the asking thread, before the dialog is posted.
    std::future<Result<T>> future() { return m_promise.get_future(); }

    void answer(Result<T> result)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_promise.set_value(std::move(result));
    }

private:
    std::promise<Result<T>> m_promise;
    bool m_answered { false };
};

}
