#include "base/error.h"

#include <cstring>

namespace ky {

Error Error::from_errno(int code, std::string_view context)
{
    // strerror_r in its GNU form may return a static string rather than fill the buffer.
    char buffer[256] {};
    char const* text = strerror_r(code, buffer, sizeof(buffer));
    std::string message;
    if (!context.empty()) {
        message.append(context);
        message.append(": ");
    }
    message.append(text);
    return Error(std::move(message), code);
}

}
