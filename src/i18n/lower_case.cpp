/*
 * Makes the text well-formed UTF-8, then lower-cases it with GLib, whose newly allocated result is
 * copied before g_free releases it.
 */
#include "i18n/lower_case.h"

#include "base/text.h"

#include <glib.h>

namespace ky::i18n {

std::string lower_case(std::string_view text)
{
    std::string valid = is_valid_utf8(text) ? std::string(text) : to_valid_utf8(text);
    gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
    if (lowered == nullptr)
        return valid;
    std::string result(lowered);
    g_free(lowered);
    return result;
}

}
