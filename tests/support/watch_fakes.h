#pragma once

#include "platform/front_window.h"
#include "windows/watch_thread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ky::test {

// The desktop as the watchers see it, changed by the test between passes.
struct FakeDesk {
    front_window::Front front;
    bool button_held { false };
    std::vector<std::uint64_t> given_to; // every give_front_to, in order
    bool give_succeeds { true };
    int probes_opened { 0 };
};

class FakeProbe final : public front_window::Probe {
public:
    explicit FakeProbe(FakeDesk& desk)
        : m_desk(desk)
    {
    }
    front_window::Front front() override { return m_desk.front; }
    bool give_front_to(std::uint64_t window) override
    {
        m_desk.given_to.push_back(window);
        return m_desk.give_succeeds;
    }
    bool primary_button_held() override { return m_desk.button_held; }

private:
    FakeDesk& m_desk;
};

// Time moves only when a watcher sleeps; `on_sleep` sees the time after each
// sleep, so a test can change the desk at chosen moments.
class FakeWatchClock final : public windows::WatchClock {
public:
    TimePoint now() override { return m_now; }
    void sleep_for(std::chrono::milliseconds duration) override
    {
        m_now += duration;
        ++sleeps;
        if (on_sleep)
            on_sleep(elapsed());
    }
    std::chrono::milliseconds elapsed() const { return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - TimePoint {}); }

    int sleeps { 0 };
    std::function<void(std::chrono::milliseconds elapsed)> on_sleep;

private:
    TimePoint m_now {};
};

// Thread starts a test chooses: run the body at once on the test's thread, keep
// it to run later, or refuse to start (dropping the body, as a failed start does).
class FakeThreads {
public:
    enum class Mode {
        Inline,
        Held,
        Failing,
    };

    Mode mode { Mode::Inline };
    std::vector<std::string> names; // every start asked for, in order
    std::vector<std::unique_ptr<windows::ThreadBody>> held;

    windows::ThreadStart start()
    {
        return [this](std::string name, std::unique_ptr<windows::ThreadBody> body) -> Result<void> {
            names.push_back(std::move(name));
            switch (mode) {
            case Mode::Failing:
                return Error("failed to spawn thread");
            case Mode::Held:
                held.push_back(std::move(body));
                return {};
            case Mode::Inline:
                body->run();
                return {};
            }
            return {};
        };
    }

    // Runs and destroys the kept bodies, oldest first.
    void run_held()
    {
        auto bodies = std::move(held);
        held.clear();
        for (auto& body : bodies) {
            body->run();
            body.reset();
        }
    }
};

// One test's watcher environment over a fake desk, clock and thread starts.
struct WatchWorld {
    FakeDesk desk;
    FakeWatchClock clock;
    FakeThreads threads;
    windows::ShellGate gate;

    windows::WatchEnv env()
    {
        return windows::WatchEnv {
            .start_thread = threads.start(),
            .clock = &clock,
            .open_probe = [this] {
                ++desk.probes_opened;
                return std::unique_ptr<front_window::Probe>(std::make_unique<FakeProbe>(desk));
            },
            .gate = &gate,
        };
    }
};

}
