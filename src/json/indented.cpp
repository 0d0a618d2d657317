/*
 * Lays out compact JSON in one pass, character by character, keeping only the nesting depth and
 * whether it is inside a string. Nothing is validated.
 */
#include "json/indented.h"

#include <cstddef>

namespace ky::json {

namespace {

void new_line(std::string& out, std::size_t depth)
{
    out += '\n';
    out.append(depth * 2, ' ');
}

}

std::string indented_text(std::string_view compact)
{
    std::string out;
    out.reserve(compact.size() * 2);
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        char const c = compact[i];
        if (in_string) {
            out += c;
            // The character after a backslash is copied along with it, so an escaped quote does
            // not end the string.
            if (c == '\\' && i + 1 < compact.size())
                out += compact[++i];
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            out += c;
            break;
        case '{':
        case '[':
            out += c;
            if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                out += compact[++i];
                break;
            }
            new_line(out, ++depth);
            break;
        case '}':
        case ']':
            // Depth is unsigned: lowering it at 0 for a stray closing bracket would wrap it round
            // to a huge indent.
            if (depth > 0)
                --depth;
            new_line(out, depth);
            out += c;
            break;
        case ',':
            out += c;
            new_line(out, depth);
            break;
        case ':':
            out += ": ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}
