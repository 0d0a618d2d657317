// The hotkey thread on a real X server: keys grabbed on the root window, pressed
// through XTEST, held by another client, and given back when stopped.
#include "platform/hotkeys.h"

#include "support/log_recorder.h"
#include "support/process.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ky::hotkeys {
namespace {

using namespace std::chrono_literals;

class RecordingListener final : public Listener {
public:
    void tried(Binding const& binding, Outcome outcome) override
    {
        std::lock_guard lock(m_mutex);
        m_tried.emplace_back(binding.id, outcome);
    }
    void released() override { m_released += 1; }

    std::vector<std::pair<std::string, Outcome>> tried() const
    {
        std::lock_guard lock(m_mutex);
        return m_tried;
    }
    int released_count() const { return m_released.load(); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Outcome>> m_tried; // guarded by m_mutex
    std::atomic<int> m_released { 0 };
};

struct Counter {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    std::function<void()> action() const
    {
        return [count = count] { count->fetch_add(1); };
    }
    int value() const { return count->load(); }
};

Binding binding(std::string id, char const* key, std::function<void()> action = {})
{
    return Binding { .id = std::move(id), .detail = {}, .action = std::move(action), .key = parse_key(key).value_or(Key {}) };
}

void press(std::string const& keys) { ASSERT_EQ(test::run_command({ "xdotool", "key", keys }).exit_code, 0) << keys; }

class HotkeyThreadLive : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_display.ready()) << m_display.error(); }

    // Starts `slot` and waits until it has tried every binding with a key.
    static std::shared_ptr<RecordingListener> start(HotkeySlot& slot, std::vector<Binding> bindings)
    {
        std::size_t with_key = 0;
        for (auto const& each : bindings)
            with_key += each.key.virtual_key != 0 ? 1 : 0;
        auto listener = std::make_shared<RecordingListener>();
        auto started = slot.start(std::move(bindings), listener);
        EXPECT_TRUE(started && *started);
        EXPECT_TRUE(test::eventually([&] { return listener->tried().size() == with_key; }, 10s));
        return listener;
    }

    test::VirtualDisplay m_display;
};

TEST_F(HotkeyThreadLive, pressed_keys_run_once_and_keys_held_elsewhere_are_taken)
{
    HotkeySlot other;
    auto other_listener = start(other, { binding("other", "Ctrl+Shift+F5") });
    ASSERT_EQ(other_listener->tried(), (std::vector<std::pair<std::string, Outcome>> { { "other", Outcome::Registered } }));

    Counter reload;
    Counter lock;
    HotkeySlot slot;
    auto listener = start(slot,
        { binding("reload", "Ctrl+Alt+R", reload.action()), binding("plugins", ""), binding("lock", "Ctrl+Alt+L", lock.action()),
            binding("held-elsewhere", "Ctrl+Shift+F5"), binding("same-keys", "Alt+Ctrl+R") });
    EXPECT_EQ(listener->tried(),
        (std::vector<std::pair<std::string, Outcome>> {
            { "reload", Outcome::Registered }, { "lock", Outcome::Registered }, { "held-elsewhere", Outcome::Taken }, { "same-keys", Outcome::Taken } }));

    press("ctrl+alt+r");
    EXPECT_TRUE(test::eventually([&] { return reload.value() == 1; }, 5s));
    // The lock keys' action runs after the earlier press was handled: that one ran once.
    press("ctrl+alt+l");
    EXPECT_TRUE(test::eventually([&] { return lock.value() == 1; }, 5s));
    EXPECT_EQ(reload.value(), 1);

    // Num Lock and Caps Lock on do not stop the keys.
    for (char const* lock_key : { "Num_Lock", "Caps_Lock" }) {
        SCOPED_TRACE(lock_key);
        int const before = reload.value();
        press(lock_key);
        press("ctrl+alt+r");
        EXPECT_TRUE(test::eventually([&] { return reload.value() == before + 1; }, 5s));
        press(lock_key);
    }

    // A generous bound: the thread wakes on the stop, not on a key or a timer.
    auto const stop_start = std::chrono::steady_clock::now();
    slot.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stop_start, 1s);
    EXPECT_EQ(listener->released_count(), 1);
    EXPECT_FALSE(slot.running());

    // Keys given back can be had by another client.
    other.stop();
    HotkeySlot next;
    auto next_listener = start(next, { binding("reload", "Ctrl+Alt+R"), binding("other", "Ctrl+Shift+F5") });
    EXPECT_EQ(next_listener->tried(),
        (std::vector<std::pair<std::string, Outcome>> { { "reload", Outcome::Registered }, { "other", Outcome::Registered } }));
}

TEST_F(HotkeyThreadLive, a_running_thread_keeps_its_keys_until_stopped)
{
    HotkeySlot slot;
    auto first = start(slot, { binding("first", "Ctrl+Alt+R") });
    auto second = std::make_shared<RecordingListener>();
    auto again = slot.start({ binding("second", "Ctrl+Alt+L") }, second);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_TRUE(slot.running());
    slot.stop();
    EXPECT_EQ(first->released_count(), 1);
    EXPECT_TRUE(second->tried().empty());
    EXPECT_EQ(second->released_count(), 0);
    // An empty slot stops at once, and starts again.
    slot.stop();
    auto third = start(slot, { binding("second", "Ctrl+Alt+L") });
    EXPECT_EQ(third->tried(), (std::vector<std::pair<std::string, Outcome>> { { "second", Outcome::Registered } }));
}

}
}
