#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace ky::test {

// Sets the process's local time zone (TZ) while it lives and puts the previous
// one back after. Test thread only; no other thread may read local time meanwhile.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(char const* zone)
    {
        if (char const* previous = std::getenv("TZ"))
            m_previous = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_previous)
            ::setenv("TZ", m_previous->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(ScopedTimeZone const&) = delete;
    ScopedTimeZone& operator=(ScopedTimeZone const&) = delete;

private:
    std::optional<std::string> m_previous;
};

}
