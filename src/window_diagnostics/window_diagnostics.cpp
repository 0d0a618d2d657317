#include "window_diagnostics/window_diagnostics.h"

#include "base/text.h"

namespace ky::window_diagnostics {

bool debug_log_env_set(char const* value)
{
    if (value == nullptr)
        return false;
    std::string_view text(value);
    if (!is_valid_utf8(text))
        return false;
    return trim_whitespace(text) == "1";
}

}
