#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace ky {

// An error carries the exact text that is logged or handed back to a page.
// `code` is the errno value when the failure came from the system, else 0;
// callers branch on it only where a retry or a fallback depends on the cause.
class Error {
public:
    explicit Error(std::string message, int code = 0)
        : m_message(std::move(message))
        , m_code(code)
    {
    }

    // Builds "<context>: <strerror(code)>"; an empty context gives the bare system text.
    static Error from_errno(int code, std::string_view context = {});

    const std::string& message() const { return m_message; }
    int code() const { return m_code; }

private:
    std::string m_message;
    int m_code { 0 };
};

}
