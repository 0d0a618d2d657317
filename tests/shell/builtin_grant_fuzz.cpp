// A window label, a command key and a link come from pages and plugins: the
// grant's matching must answer every one of them, quickly.
#include "shell/builtin_grant.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ky::shell::BuiltinGrant grant = ky::shell::program_grant();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // First line: a pattern or key; the rest: a label or link.
    auto newline = input.find('\n');
    std::string_view first = input.substr(0, newline);
    std::string_view rest = newline == std::string_view::npos ? std::string_view {} : input.substr(newline + 1);
    bool whole = ky::shell::pattern_matches(first, rest);
    // A pattern without a star matches exactly its own text.
    if (first.find('*') == std::string_view::npos && whole != (first == rest))
        __builtin_trap();
    // "*" alone matches everything.
    if (!ky::shell::pattern_matches("*", rest))
        __builtin_trap();
    auto access = ky::shell::builtin_access(grant, first, rest);
    if (access != ky::shell::BuiltinAccess::NotGranted && !ky::shell::label_granted(grant, rest))
        __builtin_trap();
    (void)ky::shell::url_in_scope(grant, rest);
    return 0;
}
