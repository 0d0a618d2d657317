#include "cdn/delay.h"

#include <algorithm>
#include <utility>

namespace ky::cdn {

Delay::Delay(blocking::AsyncRuntime& runtime, unsigned divisor)
    : m_runtime(runtime)
    , m_divisor(std::max(divisor, 1u))
{
}

std::chrono::milliseconds Delay::scaled(std::chrono::milliseconds nominal) const
{
    if (nominal.count() <= 0)
        return std::chrono::milliseconds(0);
    return std::max(nominal / m_divisor, std::chrono::milliseconds(1));
}

void Delay::after(std::chrono::milliseconds nominal, std::function<void()> then) const
{
    if (nominal.count() <= 0) {
        m_runtime.post(std::move(then));
        return;
    }
    m_runtime.post_at(m_runtime.now() + scaled(nominal), std::move(then));
}

}
