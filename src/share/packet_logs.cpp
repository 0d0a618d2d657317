/*
 * Turns packet log text back into ring packets. The reader loads a whole file, splits it into
 * lines and hands each one to the line parser, which cuts it at its first two bars and passes the
 * time to a strict date parser. The date helpers share a position that moves forward as parts are
 * accepted. A line that fails a check is dropped silently, whereas an unreadable or non-UTF-8 file
 * fails as a whole.
 */
#include "share/packet_logs.h"

#include "base/hex.h"
#include "base/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace ky::share {

namespace {

// Reads `count` decimal digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count)
{
    // Checked up front so the loop can index freely; `at` moves only after every digit was
    // accepted.
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char const c = text[at + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += count;
    return value;
}

// Steps past the wanted character only when it is there; the end of the text counts as a mismatch.
bool expect(std::string_view text, std::size_t& at, char wanted)
{
    if (at >= text.size() || text[at] != wanted)
        return false;
    ++at;
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // falls in era -1, not 0.
    std::int64_t const era = (year >= 0 ? year : year - 399) / 400;
    auto const year_of_era = static_cast<unsigned>(year - era * 400);
    // Day of the March-based year, from 0: 1 March gives 2 / 5 = 0 and 1 April gives 155 / 5 = 31.
    unsigned const day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned const day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 400 years have 146,097 days, and 719,468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 itself, era 4 and day 135,080 give 584,388 + 135,080 - 719,468 = 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// `month` must be 1 to 12, since it indexes the table; the date parser checks that before calling.
unsigned days_in_month(int year, int month)
{
    static constexpr unsigned DAYS[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

}

std::vector<std::filesystem::path> list_packet_logs(std::filesystem::path const& folder)
{
    std::vector<std::filesystem::path> logs;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return logs;
    for (auto const& entry : entries) {
        std::string const name = entry.path().filename().native();
        if (!is_valid_utf8(name) || name.size() < 8 || !name.starts_with("packets_") || !name.ends_with(".txt"))
            continue;
        logs.push_back(entry.path());
    }
    // The order comes from the paths' text, not from file times, so it is newest first only as far
    // as the names sort by time.
    std::sort(logs.begin(), logs.end());
    std::reverse(logs.begin(), logs.end());
    return logs;
}

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text)
{
    std::size_t at = 0;
    auto const year = digits(text, at, 4);
    if (!year || !expect(text, at, '-'))
        return std::nullopt;
    auto const month = digits(text, at, 2);
    if (!month || *month < 1 || *month > 12 || !expect(text, at, '-'))
        return std::nullopt;
    auto const day = digits(text, at, 2);
    if (!day || *day < 1 || static_cast<unsigned>(*day) > days_in_month(*year, *month))
        return std::nullopt;
    if (at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' '))
        return std::nullopt;
    ++at;
    auto const hour = digits(text, at, 2);
    if (!hour || *hour > 23 || !expect(text, at, ':'))
        return std::nullopt;
    auto const minute = digits(text, at, 2);
    if (!minute || *minute > 59 || !expect(text, at, ':'))
        return std::nullopt;
    auto const second = digits(text, at, 2);
    // 60 admits a leap second, which counts on into the next minute: 23:59:60 gives the same
    // result as 00:00:00 of the next day.
    if (!second || *second > 60)
        return std::nullopt;
    std::int64_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t const first = at;
        // The scale runs 100, 10, 1 and then 0, so ".5" gives 500, ".6789" gives 678 and further
        // digits add nothing.
        int scale = 100;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            millis += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first)
            return std::nullopt;
    }
    // A time without a zone is refused, and this check also guards the read of `zone` below.
    if (at >= text.size())
        return std::nullopt;
    std::int64_t offset_minutes = 0;
    char const zone = text[at++];
    if (zone == '+' || zone == '-') {
        auto const offset_hours = digits(text, at, 2);
        if (!offset_hours || *offset_hours > 23 || !expect(text, at, ':'))
            return std::nullopt;
        auto const offset_rest = digits(text, at, 2);
        if (!offset_rest || *offset_rest > 59)
            return std::nullopt;
        // Minutes ahead of UTC, subtracted later: +09:00 gives 540, so 03:04 there is 18:04 UTC of
        // the day before.
        offset_minutes = (*offset_hours * 60 + *offset_rest) * (zone == '-' ? -1 : 1);
    } else if (zone != 'Z' && zone != 'z') {
        return std::nullopt;
    }
    // Nothing may follow the zone.
    if (at != text.size())
        return std::nullopt;
    std::int64_t const days = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    std::int64_t const seconds = days * 86'400 + *hour * 3'600 + *minute * 60 + *second - offset_minutes * 60;
    return seconds * 1'000 + millis;
}

std::optional<capture::RingPacket> parse_packet_line(std::string_view line)
{
    if (!is_valid_utf8(line))
        return std::nullopt;
    std::string_view const trimmed = trim_whitespace(line);
    if (trimmed.empty() || trimmed.front() == '#')
        return std::nullopt;
    std::size_t const first_bar = trimmed.find('|');
    if (first_bar == std::string_view::npos)
        return std::nullopt;
    // Only the first two bars separate fields; a later one stays in the payload text and goes to
    // the hex decoder.
    std::size_t const second_bar = trimmed.find('|', first_bar + 1);
    if (second_bar == std::string_view::npos)
        return std::nullopt;
    auto const time = parse_rfc3339_ms(trim_whitespace(trimmed.substr(0, first_bar)));
    if (!time)
        return std::nullopt;
    std::string_view const payload_text = trimmed.substr(second_bar + 1);
    if (payload_text.empty())
        return std::nullopt;
    auto payload = decode_hex(payload_text);
    if (!payload)
        return std::nullopt;
    return capture::RingPacket { std::string(trimmed.substr(first_bar + 1, second_bar - first_bar - 1)), std::move(*payload), *time };
}

Result<std::vector<capture::RingPacket>> read_packet_log(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return Error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    // One bad byte refuses the whole file here, although the line parser would only pass over its
    // line.
    if (!is_valid_utf8(text))
        return Error(fmt::format("{}: stream did not contain valid UTF-8", path.string()));
    std::vector<capture::RingPacket> packets;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t const end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line may lack a line break. `end` is then npos, and npos + 1 would wrap to 0
        // and repeat the same text forever, so the rest is emptied instead.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (auto packet = parse_packet_line(line))
            packets.push_back(std::move(*packet));
    }
    return packets;
}

}
