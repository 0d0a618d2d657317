/*
 * Measures the round-trip time to the game server from captured packets. observe notes when
 * requests leave and passes each timestamp echoed in an answer to handle_answer, which weighs
 * several readings of it: as a performance counter, paired with a remembered request, as a
 * calendar time, or through a learned clock offset. An accepted time becomes the latest value and
 * joins the bounded sample list that the accessors report from. One mutex guards this state.
 * Arithmetic on timestamps is done in 128 bits, so an arbitrary 64-bit stamp cannot overflow it.
 */
#include "combat/ping_tracker.h"

#include "base/byte_reader.h"
#include "base/clock.h"
#include "logging/log.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace ky::combat {

namespace {

using Wide = __int128;

// Requests are remembered this long after a newer one, and only this recent a
// request can pair with an answer.
constexpr std::int64_t REQUEST_WINDOW_MS = 10'000;
// The game's performance-counter timestamps carry this offset (1000 x 2^24).
constexpr std::uint64_t COUNTER_STAMP_BASE = 16'777'216'000;
// Milliseconds from 0001-01-01 to 1970-01-01, for timestamps that are calendar times.
constexpr std::int64_t CALENDAR_EPOCH_MS = 62'135'596'800'000;
// MATCH_MS is how far apart two clock offsets may lie and still count as the same one;
// AGREEMENT_MS does the same for two round-trip times.
constexpr Wide MATCH_MS = 15;
constexpr Wide AGREEMENT_MS = 25;

constexpr std::array<std::uint8_t, 4> REQUEST_PATTERN_A { 0x05, 0x23, 0x0C, 0x0F };
constexpr std::array<std::uint8_t, 4> REQUEST_PATTERN_B { 0x05, 0x23, 0x0D, 0x10 };
constexpr std::array<std::uint8_t, 4> ANSWER_PATTERN { 0x03, 0x36, 0x00, 0x00 };
constexpr std::size_t ANSWER_SIZE = 12;

// Zero, negative and ten-second-plus results mean the stamp was misread or paired wrongly, so they
// count as no measurement.
bool is_valid_rtt(Wide rtt) { return rtt >= 1 && rtt <= 9'999; }

Wide absolute(Wide value) { return value < 0 ? -value : value; }

// Offsets are stored in 64 bits, but a request time minus a stamp near 2^64 falls below that
// range; it is clamped instead of wrapping into a plausible offset.
std::int64_t saturate(Wide value)
{
    if (value > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    if (value < std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

bool contains_bytes(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// One length of the request walk: up to five 7-bit groups, low group first.
// Nothing when the payload ends inside it or its fifth byte still has the top bit set.
std::optional<std::pair<std::uint64_t, std::size_t>> read_walk_length(ByteReader reader)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        auto byte = reader.u8();
        if (!byte)
            return std::nullopt;
        // The bytes 0x8F 0x01 give 15 + (1 << 7) = 143, two bytes long.
        value |= static_cast<std::uint64_t>(*byte & 0x7F) << (7 * i);
        if ((*byte & 0x80) == 0)
            return std::pair { value, i + 1 };
    }
    return std::nullopt;
}

// The payload must split into frames exactly to its end. A bad length or an overrun rejects it
// all, even after a frame of the right length was seen.
bool walk_finds_request(std::span<const std::uint8_t> payload)
{
    std::size_t start = 0;
    bool saw_ping_frame = false;
    while (start < payload.size()) {
        auto length = read_walk_length(ByteReader(payload.subspan(start)));
        if (!length)
            return false;
        auto [value, length_bytes] = *length;
        // Five groups carry 35 bits; the value is cut to 32 and read as signed, so a huge length
        // turns negative and fails the check below.
        auto as_signed = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        if (as_signed < 4)
            return false;
        if (as_signed == 15 || as_signed == 16)
            saw_ping_frame = true;
        // The length counts the body plus four, so a frame spans its length bytes and length - 4 more.
        std::size_t next = start + length_bytes + static_cast<std::size_t>(as_signed) - 4;
        if (next > payload.size())
            return false;
        start = next;
    }
    return saw_ping_frame;
}

PingTracker::ClockReading read_default_clock()
{
    timespec counter {};
    // The raw monotonic clock is not adjusted by time synchronisation. Both clocks are read back
    // to back, because handle_answer relies on them describing the same moment.
    clock_gettime(CLOCK_MONOTONIC_RAW, &counter);
    auto counter_ms = static_cast<std::int64_t>(counter.tv_sec) * 1000 + counter.tv_nsec / 1'000'000;
    return { counter_ms, static_cast<std::int64_t>(ky::unix_time_ms()) };
}

}

bool is_ping_request(std::span<const std::uint8_t> payload)
{
    if (payload.empty())
        return false;
    // The patterns may sit anywhere in the payload, even when it does not begin on a frame
    // boundary; the walk is the fallback.
    if (payload.size() >= 4 && (contains_bytes(payload, REQUEST_PATTERN_A) || contains_bytes(payload, REQUEST_PATTERN_B)))
        return true;
    return walk_finds_request(payload);
}

std::vector<std::uint64_t> find_ping_answers(std::span<const std::uint8_t> payload)
{
    std::vector<std::uint64_t> stamps;
    std::size_t position = 0;
    // Every answer starts with the pattern's first byte: the search hops from one to the next.
    while (auto const start = find_byte(payload, position, ANSWER_PATTERN[0])) {
        position = *start;
        // Later positions leave even fewer bytes, so the search can stop.
        if (payload.size() - position < ANSWER_SIZE)
            break;
        ByteReader reader(payload.subspan(position, ANSWER_SIZE));
        auto pattern = reader.bytes(ANSWER_PATTERN.size());
        if (pattern && std::equal(pattern->begin(), pattern->end(), ANSWER_PATTERN.begin())) {
            // The 12 bytes are the 4 of the pattern and 8 of the stamp, so this read has its full
            // width.
            stamps.push_back(*reader.u64_le());
            position += ANSWER_SIZE;
        } else {
            // The first byte can occur by chance, so only that one is skipped; a real answer may
            // start right after it.
            position += 1;
        }
    }
    return stamps;
}

PingTracker::PingTracker()
    : PingTracker(read_default_clock)
{
}

PingTracker::PingTracker(Clock clock)
    : m_clock(std::move(clock))
{
}

void PingTracker::observe(PingPacket const& packet, std::uint16_t locked_port)
{
    // Only packets towards the locked port can be requests; all others are searched for answers.
    if (packet.dst_port == locked_port && packet.src_port != locked_port) {
        if (!is_ping_request(packet.payload))
            return;
        std::lock_guard lock(m_mutex);
        m_requests.push_back(packet.time_ms);
        // Oldest first, so the list stays bounded by both age and count.
        while (!m_requests.empty()
            && (Wide(packet.time_ms) - m_requests.front() >= REQUEST_WINDOW_MS || m_requests.size() > MAX_REQUESTS))
            m_requests.pop_front();
        return;
    }
    // handle_answer takes the lock itself, so it is not held here.
    for (auto echoed : find_ping_answers(packet.payload))
        handle_answer(echoed, packet.time_ms);
}

void PingTracker::handle_answer(std::uint64_t echoed, std::int64_t capture_ms)
{
    std::lock_guard lock(m_mutex);
    Wide const stamp = echoed;
    Wide const capture = capture_ms;
    // A stamp that already gave a sample is ignored, so a repeated answer does not count twice.
    if (std::find(m_seen_stamps.begin(), m_seen_stamps.end(), echoed) != m_seen_stamps.end())
        return;

    // The echoed timestamp read as the game's performance counter.
    std::optional<Wide> counter_rtt;
    if (!m_counter_disabled && echoed >= COUNTER_STAMP_BASE) {
        auto reading = m_clock();
        Wide counter_stamp = stamp - COUNTER_STAMP_BASE;
        if (counter_stamp <= reading.counter_ms) {
            // Time since the request was stamped, less the time since the answer was captured.
            // With the counter 100 ms past the stamp and the capture 40 ms ago, the round trip was
            // 60 ms. This needs capture times on the same wall clock as the reading.
            Wide rtt = (Wide(reading.counter_ms) - counter_stamp) - (Wide(reading.wall_ms) - capture);
            if (is_valid_rtt(rtt))
                counter_rtt = rtt;
        }
    }

    // Each recent request proposes an offset from the stamp's clock to the capture clock. Only the
    // true one repeats: stamp 400 with requests at 1'000 and 1'700 proposes 600 and 1'300; stamp
    // 1'100, with a further request at 2'900, proposes -100, 600 and 1'800, so 600 is it.
    std::vector<std::int64_t> candidates;
    for (auto request : m_requests) {
        Wide age = capture - request;
        if (age >= 0 && age < REQUEST_WINDOW_MS)
            candidates.push_back(saturate(Wide(request) - stamp));
    }

    auto near_previous = [&](Wide candidate) {
        return std::any_of(m_previous_candidates.begin(), m_previous_candidates.end(), [&](std::int64_t previous) { return absolute(candidate - previous) <= MATCH_MS; });
    };
    std::optional<std::int64_t> chosen;
    if (candidates.size() == 1) {
        chosen = candidates.front();
    } else if (candidates.size() > 1) {
        // The learned offset has the first say; the previous answer's candidates decide only when
        // none lies near it.
        if (m_offset) {
            auto found = std::find_if(candidates.begin(), candidates.end(), [&](std::int64_t c) { return absolute(Wide(c) - *m_offset) <= MATCH_MS; });
            if (found != candidates.end())
                chosen = *found;
        }
        if (!chosen) {
            auto found = std::find_if(candidates.begin(), candidates.end(), [&](std::int64_t c) { return near_previous(c); });
            if (found != candidates.end())
                chosen = *found;
        }
    }

    std::optional<Wide> sample;
    std::optional<Wide> pair_rtt;
    if (chosen)
        pair_rtt = capture - (stamp + *chosen);

    bool settled_by_cross_check = false;
    if (chosen && m_offset && counter_rtt) {
        Wide offset_rtt = capture - (stamp + *m_offset);
        // Example: counter 60 ms, learned offset 65 ms, pairing 900 ms. The first two agree and
        // the pairing is far from both, so 60 is taken.
        if (is_valid_rtt(offset_rtt) && absolute(*counter_rtt - offset_rtt) <= AGREEMENT_MS
            && absolute(*pair_rtt - *counter_rtt) > AGREEMENT_MS && absolute(*pair_rtt - offset_rtt) > AGREEMENT_MS) {
            // The counter and the learned offset agree against this pairing: the pairing
            // is the odd one out, so it neither moves the offset nor sets the sample.
            sample = counter_rtt;
            settled_by_cross_check = true;
        }
    }

    if (!settled_by_cross_check) {
        if (chosen) {
            if (m_offset && absolute(Wide(*chosen) - *m_offset) <= MATCH_MS) {
                // Taking over the new value lets the offset follow slow drift between the clocks.
                m_offset = *chosen;
            } else if (near_previous(*chosen)) {
                KY_INFO("Ping clock offset learned: {}ms", *chosen);
                m_offset = *chosen;
            } else {
                bool was_known = m_offset.has_value();
                // The old offset is dropped at once, but the new one is adopted only if the next
                // answer's choice lies near one of these candidates.
                m_offset.reset();
                if (was_known)
                    KY_INFO("Ping clock offset no longer matches its requests; relearning");
            }
        }
        // Must come after the near_previous checks, or each choice would match itself and be
        // learned on first sight.
        m_previous_candidates = candidates;

        bool pair_valid = pair_rtt && is_valid_rtt(*pair_rtt);
        if (counter_rtt && pair_valid) {
            if (absolute(*counter_rtt - *pair_rtt) <= AGREEMENT_MS) {
                m_counter_disagreements = 0;
                sample = counter_rtt;
            } else {
                if (m_counter_disagreements < 255)
                    ++m_counter_disagreements;
                // A second disagreement with no agreement in between switches the counter off
                // until reset; from then on counter_rtt stays empty.
                if (m_counter_disagreements >= 2 && !m_counter_disabled) {
                    m_counter_disabled = true;
                    KY_WARN("Ping: the performance counter disagrees with request timing ({} ms vs {} ms); timing requests instead", static_cast<std::int64_t>(*counter_rtt), static_cast<std::int64_t>(*pair_rtt));
                }
                sample = pair_rtt;
            }
        } else if (counter_rtt) {
            sample = counter_rtt;
        } else if (pair_valid) {
            sample = pair_rtt;
        } else {
            // Neither reading worked, so the stamp is tried as milliseconds since year 1, then
            // placed on the capture clock by the learned offset, which needs no remembered
            // request.
            Wide calendar_rtt = capture + CALENDAR_EPOCH_MS - stamp;
            if (is_valid_rtt(calendar_rtt))
                sample = calendar_rtt;
            else if (m_offset && is_valid_rtt(capture - (stamp + *m_offset)))
                sample = capture - (stamp + *m_offset);
        }
    }

    // The stamp is remembered only once it gave a sample, so a repeat of this answer may still be
    // measured.
    if (!sample)
        return;
    m_seen_stamps.push_back(echoed);
    while (m_seen_stamps.size() > REMEMBERED_STAMPS)
        m_seen_stamps.pop_front();
    auto ping = static_cast<std::uint32_t>(*sample);
    m_latest = ping;
    if (m_samples.size() >= MAX_SAMPLES)
        m_samples.pop_front();
    // Samples are 1 to 9,999 ms, so the record's signed field holds them.
    m_samples.push_back({ static_cast<std::int64_t>(ky::unix_time_ms()), static_cast<std::int32_t>(ping) });
}

std::optional<std::uint32_t> PingTracker::latest() const
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}

// The mean step between neighbours among the last ten samples: 40, 50 and 45 ms give (10 + 5) / 2
// = 7.5. Fewer than three samples give nothing.
std::optional<double> PingTracker::jitter() const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = std::min<std::size_t>(m_samples.size(), 10);
    if (count < 3)
        return std::nullopt;
    double sum = 0;
    // Starts at the second sample of the window, since each step looks back by one.
    for (std::size_t i = m_samples.size() - count + 1; i < m_samples.size(); ++i) {
        auto a = static_cast<std::int64_t>(m_samples[i - 1].ping_ms);
        auto b = static_cast<std::int64_t>(m_samples[i].ping_ms);
        sum += static_cast<double>(a > b ? a - b : b - a);
    }
    return sum / static_cast<double>(count - 1);
}

std::vector<PingPoint> PingTracker::samples() const
{
    std::lock_guard lock(m_mutex);
    return { m_samples.begin(), m_samples.end() };
}

std::optional<std::int64_t> PingTracker::newest_sample_time() const
{
    std::lock_guard lock(m_mutex);
    if (m_samples.empty())
        return std::nullopt;
    return m_samples.back().ts_ms;
}

std::size_t PingTracker::request_count() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

// Forgets what was learned as well as what was measured: the counter gets a fresh chance, and the
// offset must again be confirmed by two answers.
void PingTracker::reset()
{
    std::lock_guard lock(m_mutex);
    m_latest.reset();
    m_samples.clear();
    m_seen_stamps.clear();
    m_requests.clear();
    m_previous_candidates.clear();
    m_offset.reset();
    m_counter_disabled = false;
    m_counter_disagreements = 0;
}

}
