#include "platform/elevation.h"

#include "base/parse_integer.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The words of a field's value, split at tabs and spaces.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < text.size()) {
        auto begin = text.find_first_not_of(" \t", start);
        if (begin == std::string_view::npos)
            break;
        auto end = text.find_first_of(" \t", begin);
        if (end == std::string_view::npos)
            end = text.size();
        result.push_back(text.substr(begin, end - begin));
        start = end;
    }
    return result;
}

}

std::optional<bool> elevated_from_status(std::string_view status)
{
    std::optional<bool> answer;
    if (auto uid = field(status, "Uid")) {
        // Real, effective, saved and file-system user ids.
        auto ids = words(*uid);
        auto real = ids.size() >= 2 ? parse_integer<std::uint32_t>(ids[0]) : std::nullopt;
        auto effective = ids.size() >= 2 ? parse_integer<std::uint32_t>(ids[1]) : std::nullopt;
        if (real && effective) {
            if (*effective == 0)
                return true;
            answer = false;
        }
    }
    if (auto capabilities = field(status, "CapEff")) {
        auto mask_words = words(*capabilities);
        auto mask = mask_words.empty() ? std::nullopt : parse_integer<std::uint64_t>(mask_words[0], 16);
        if (mask)
            return (*mask >> CAP_NET_RAW_BIT) & 1;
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
