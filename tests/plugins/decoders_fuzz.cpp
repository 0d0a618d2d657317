// A decoder declaration and a payload from one input: the text up to the first
// NUL byte is read as a declaration and compiled; what follows is read with it,
// once with a full budget and once with a small one. Nothing may crash, the
// reader never passes the payload's end, the budget never grows and the text
// written is a JSON object.
#include "plugins/decoders/decoders.h"
#include "json/json.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto const* split = static_cast<std::uint8_t const*>(std::memchr(data, 0, size));
    std::size_t const text_size = split ? static_cast<std::size_t>(split - data) : size;
    std::string_view const text(reinterpret_cast<char const*>(data), text_size);
    std::span<std::uint8_t const> const payload = split ? std::span(data, size).subspan(text_size + 1) : std::span<std::uint8_t const> {};

    (void)ky::plugins::parse_opcode_hex(text);
    auto given = ky::json::read_text<ky::plugins::DecoderSpec>(text);
    if (!given)
        return 0;
    auto decoder = ky::plugins::compile_decoder(*given);
    if (!decoder)
        return 0;
    for (auto start : { ky::plugins::ReadBudget {}, ky::plugins::ReadBudget { 40, 200 } }) {
        ky::ByteReader reader(payload);
        auto budget = start;
        auto object = ky::plugins::read_fields(*decoder, reader, budget);
        check(reader.position() <= payload.size());
        check(budget.values <= start.values && budget.name_bytes <= start.name_bytes);
        // What is written is one JSON object, as a JSON reader sees it.
        if (object)
            check(nlohmann::json::parse(object->json, nullptr, false).is_object());
    }
    return 0;
}
