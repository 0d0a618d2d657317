#include "platform/elevation.h"

#include <fstream>
#include <sstream>
#include <string>

namespace ky::elevation {

namespace {

constexpr unsigned CAP_NET_RAW_BIT = 13;

std::optional<std::string> read_status(std::string const& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The value text of the line "<key>:\t..." in a status file.
std::optional<std::string_view> field(std::string_view status, std::string_view key)
{
    std::size_t start = 0;
    while (start < status.size()) {
        auto end = status.find('\n', start);
        if (end == std::string_view::npos)
            end = status.size();
        auto line = status.substr(start, end - start);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':')
            return line.substr(key.size() + 1);
        start = end + 1;
    }
    return std::nullopt;
}

}

std::optional<bool> elevated_from_status(std::string_view status)
{
    std::optional<bool> answer;
    if (auto uid = field(status, "Uid")) {
        // Real, effective, saved and file-system user ids.
        std::istringstream values { std::string(*uid) };
        unsigned long real = 0, effective = 0;
        if (values >> real >> effective) {
            if (effective == 0)
                return true;
            answer = false;
        }
    }
    if (auto capabilities = field(status, "CapEff")) {
        std::istringstream value { std::string(*capabilities) };
        unsigned long long mask = 0;
        if (value >> std::hex >> mask)
            return (mask >> CAP_NET_RAW_BIT) & 1;
    }
    return answer;
}

bool is_elevated()
{
    auto status = read_status("/proc/self/status");
    return status && elevated_from_status(*status).value_or(false);
}

std::optional<bool> process_elevated(std::uint32_t pid)
{
    auto status = read_status("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        return std::nullopt;
    return elevated_from_status(*status);
}

}
