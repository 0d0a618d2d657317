#include "app/details_request.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

namespace {

bool is_label_byte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

bool is_request_label(std::string_view label)
{
    if (label == "details" || label == "history")
        return true;
    constexpr std::string_view PREFIX = "details-";
    if (!label.starts_with(PREFIX) || label.size() == PREFIX.size())
        return false;
    for (char c : label.substr(PREFIX.size())) {
        if (!is_label_byte(c))
            return false;
    }
    return true;
}

}

// Any payload a page can send (the bytes as JSON text; unreadable text arrives
// as null) is stamped with the next number and routed to a window whose label
// is "details", "history" or "details-" with letters, digits, "_" and "-" only.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto payload = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (payload.is_discarded())
        payload = nullptr;
    auto const seq = ky::app::next_details_request_seq();
    auto const stamped = ky::app::stamp_details_request(payload, seq);
    if (!is_request_label(stamped.label))
        std::abort();
    if (!stamped.request.is_object())
        std::abort();
    auto const stamp = stamped.request.find("seq");
    if (stamp == stamped.request.end() || !stamp->is_number_unsigned() || *stamp != seq)
        std::abort();
    if (payload.is_object() && stamped.request.size() != payload.size() + (payload.contains("seq") ? 0 : 1))
        std::abort();
    return 0;
}
