/*
 * Turns nominal durations into the clock's own by dividing them, and posts callbacks on the
 * runtime after such a pause.
 */
#include "cdn/delay.h"

#include <algorithm>
#include <utility>

namespace ky::cdn {

namespace {

// Zero and negative durations become zero. Integer division can reach 0, so any other result is
// raised to 1 ms: 3000 ms by 1000 gives 3 ms, 3 ms by 10 gives 1 ms.
std::chrono::milliseconds divided(std::chrono::milliseconds nominal, unsigned divisor)
{
    if (nominal.count() <= 0)
        return std::chrono::milliseconds(0);
    return std::max(nominal / divisor, std::chrono::milliseconds(1));
}

}

Delay::Delay(blocking::AsyncRuntime& runtime, unsigned divisor, unsigned timeout_divisor)
    : m_runtime(runtime)
    , m_divisor(std::max(divisor, 1u))
    , m_timeout_divisor(std::max(timeout_divisor, 1u))
{
}

std::chrono::milliseconds Delay::scaled(std::chrono::milliseconds nominal) const { return divided(nominal, m_divisor); }

std::chrono::milliseconds Delay::timeout(std::chrono::milliseconds nominal) const { return divided(nominal, m_timeout_divisor); }

void Delay::after(std::chrono::milliseconds nominal, std::function<void()> then) const
{
    if (nominal.count() <= 0) {
        m_runtime.post(std::move(then));
        return;
    }
    m_runtime.post_at(m_runtime.now() + scaled(nominal), std::move(then));
}

}
