#include "capture/pcap/device_capture.h"

#include "base/clock.h"
#include "capture/pcap/packet_parser.h"
#include "logging/log.h"

#include <array>
#include <limits>
#include <poll.h>
#include <span>

namespace ky::capture {

namespace {

constexpr std::int64_t BELOW_EVERY_TIME = std::numeric_limits<std::int64_t>::min();

}

Result<std::unique_ptr<DeviceCapture>> DeviceCapture::open(Context context)
{
    auto opened = open_device(context.library, context.device.name);
    if (!opened)
        return opened.error();
    return std::unique_ptr<DeviceCapture>(new DeviceCapture(std::move(context), std::move(*opened)));
}

DeviceCapture::DeviceCapture(Context context, CaptureHandle handle)
    : m_context(std::move(context))
    , m_label(capture_label(m_context.device))
    , m_current(std::move(handle))
    , m_drops(m_context.shared->drops->device(m_label))
{
    m_link_type = m_context.library->required().pcap_datalink(m_current.get());
    wait_on_current();
    KY_LOG_TO(logging::Level::Info, CAPTURE_LOG_TARGET, "Capture active on {} (link type {})", m_label, m_link_type);
}

DeviceCapture::~DeviceCapture()
{
    m_pending.reset();
    m_current.close();
}

void DeviceCapture::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_pending.reset();
    count_library_drops();
    m_current.close();
    KY_LOG_TO(logging::Level::Info, CAPTURE_LOG_TARGET, "Capture stopped on {}", m_label);
}

DeviceCapture::PassResult DeviceCapture::pass(std::uint64_t now)
{
    if (m_closed)
        return PassResult::Ended;
    auto& shared = *m_context.shared;
    auto const facts = shared.port_facts->port_facts();
    if (m_context.library->has_filter_group() && !m_filter_failed && !shared.unfiltered_mode.load())
        watch_for_stream(facts, now);
    if (shared.unfiltered_mode.load())
        clear_filter_once();
    else if (!m_filter_failed)
        follow_wanted_filter(facts, now);
    if (m_pending)
        read_pending(now);
    if (!m_last_stats || elapsed(now, *m_last_stats) >= STATS_PERIOD_MS) {
        m_last_stats = now;
        count_library_drops();
    }
    return read_current();
}

// The game window open for a minute without a game stream: the filter may be
// what hides the stream, so every thread reads unfiltered from then on.
void DeviceCapture::watch_for_stream(PortFacts const& facts, std::uint64_t now)
{
    auto& shared = *m_context.shared;
    // With a port published the answer changes nothing (the timer stands still
    // whatever it is), so a locked meter never asks the desktop.
    if (facts.published_port == 0 && (!m_last_window_check || elapsed(now, *m_last_window_check) >= WINDOW_CHECK_INTERVAL_MS)) {
        m_window_answer = m_context.window_present();
        m_last_window_check = now;
    }
    if (m_no_stream.update(m_window_answer, facts.published_port, now) && !shared.unfiltered_mode.exchange(true))
        KY_LOG_TO(logging::Level::Warn, CAPTURE_LOG_TARGET, "AION2 has been open {} s and no game stream was found: capturing without a filter for this session",
            NO_STREAM_LIMIT_MS / 1000);
}

void DeviceCapture::clear_filter_once()
{
    if (m_cleared)
        return;
    // A handover under way would bring its port filter back.
    m_pending.reset();
    if (m_installed && !m_filter_failed) {
        if (auto result = set_filter(*m_context.library, m_current.get(), ""))
            KY_LOG_TO(logging::Level::Info, CAPTURE_LOG_TARGET, "Capture filter on {}: none", m_label);
        else
            KY_LOG_TO(logging::Level::Warn, CAPTURE_LOG_TARGET, "Could not clear the capture filter on {}: {}", m_label, result.error().message());
    }
    m_cleared = true;
}

void DeviceCapture::follow_wanted_filter(PortFacts const& facts, std::uint64_t now)
{
    auto const wanted = wanted_filter(facts, now);
    if (!filter_change_needed(m_installed, wanted))
        return;
    auto const texts = filter_text(wanted);
    // The first filter goes straight onto the handle: nothing is filtered yet that a gap could hide.
    Result<void> outcome = m_installed ? hand_over(texts, now) : set_either(m_current.get(), texts);
    if (outcome) {
        KY_LOG_TO(logging::Level::Info, CAPTURE_LOG_TARGET, "Capture filter on {}: {}", m_label, filter_description(wanted));
        m_filter_failed = false;
    } else {
        KY_LOG_TO(logging::Level::Warn, CAPTURE_LOG_TARGET, "No capture filter on {}: {}", m_label, outcome.error().message());
        if (auto result = set_filter(*m_context.library, m_current.get(), ""); !result)
            KY_LOG_TO(logging::Level::Warn, CAPTURE_LOG_TARGET, "Could not clear the capture filter on {}: {}", m_label, result.error().message());
        m_filter_failed = true;
    }
    m_installed = wanted;
}

// Opens a second handle with the new filter; when that cannot be done the filter
// changes on the current handle instead.
Result<void> DeviceCapture::hand_over(FilterTexts const& texts, std::uint64_t now)
{
    m_pending.reset();
    KY_LOG_TO(logging::Level::Debug, CAPTURE_LOG_TARGET, "Capture handover on {}: opening a second handle", m_label);
    auto second = open_device(m_context.library, m_context.device.name);
    if (!second)
        return set_either(m_current.get(), texts);
    KY_LOG_TO(logging::Level::Debug, CAPTURE_LOG_TARGET, "Capture handover on {}: opened, setting its filter", m_label);
    if (!set_either(second->get(), texts)) {
        second->close();
        return set_either(m_current.get(), texts);
    }
    char error[PCAP_ERRBUF_SIZE] = {};
    (void)m_context.library->filters().pcap_setnonblock(second->get(), 1, error); // a blocking second handle only slows the pass
    m_pending = PendingHandle { std::move(*second), false, 0, now };
    return {};
}

Result<void> DeviceCapture::set_either(pcap_t* handle, FilterTexts const& texts)
{
    auto result = set_filter(*m_context.library, handle, texts.wrapped);
    if (!result)
        result = set_filter(*m_context.library, handle, texts.base);
    return result;
}

void DeviceCapture::read_pending(std::uint64_t now)
{
    auto const& library = m_context.library->required();
    pcap_pkthdr* header = nullptr;
    u_char const* data = nullptr;
    while (library.pcap_next_ex(m_pending->handle.get(), &header, &data) == 1) {
        auto time = handle_frame(header, data);
        if (!m_pending->delivering) {
            m_pending->delivering = true;
            m_pending->first_time_ms = time;
        }
    }
    if (!m_pending->delivering && elapsed(now, m_pending->began_ms) >= HANDOVER_PATIENCE_MS) {
        m_pending->delivering = true;
        m_pending->first_time_ms = BELOW_EVERY_TIME;
    }
}

DeviceCapture::PassResult DeviceCapture::read_current()
{
    // Without a descriptor the read itself waits, at most its time-out.
    if (m_wait_fd < 0)
        return read_one() == Read::Ended ? PassResult::Ended : PassResult::KeepReading;
    bool const troubled = wait_for_frames();
    for (int i = 0; i < READ_BATCH; ++i) {
        switch (read_one()) {
        case Read::Frame:
            continue;
        case Read::Ended:
            return PassResult::Ended;
        case Read::TookOver:
            return PassResult::KeepReading;
        case Read::Nothing:
            // A descriptor in error that gives nothing to read would wake every
            // pass at once: the device is gone.
            if (troubled && i == 0) {
                KY_LOG_TO(logging::Level::Warn, CAPTURE_LOG_TARGET, "Capture error on {} (the device went away)", m_label);
                return PassResult::Ended;
            }
            return PassResult::KeepReading;
        }
    }
    return PassResult::KeepReading;
}

// Waits until the current handle has frames, capture stops, or the wake-up
// bound passes (the read time-out while a second handle waits to take over).
// True when the descriptor reports an error or a hang-up.
bool DeviceCapture::wait_for_frames()
{
    std::array<pollfd, 2> waiting { { { m_wait_fd, POLLIN, 0 }, { m_context.stop_fd, POLLIN, 0 } } };
    nfds_t const count = m_context.stop_fd >= 0 ? 2 : 1;
    int const bound = m_pending ? READ_TIMEOUT_MS : WAKE_BOUND_MS;
    if (poll(waiting.data(), count, bound) <= 0)
        return false; // a time-out, or a signal: the read below tells what there is
    return (waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

DeviceCapture::Read DeviceCapture::read_one()
{
    pcap_pkthdr* header = nullptr;
    u_char const* data = nullptr;
    int status = m_context.library->required().pcap_next_ex(m_current.get(), &header, &data);
    bool const overdue = m_pending && m_pending->delivering && m_pending->first_time_ms == BELOW_EVERY_TIME;
    if (status == 1) {
        auto time = handle_frame(header, data);
        // The old handle has caught up with the new one's first frame: nothing falls between.
        if (m_pending && m_pending->delivering && time >= m_pending->first_time_ms) {
            take_over();
            return Read::TookOver;
        }
        return Read::Frame;
    }
    if (status == 0) {
        if (!overdue)
            return Read::Nothing;
        take_over();
        return Read::TookOver;
    }
    if (status == PCAP_ERROR_BREAK)
        return Read::Ended;
    if (overdue) {
        take_over();
        return Read::TookOver;
    }
    KY_LOG_TO(logging::Level::Warn, CAPTURE_LOG_TARGET, "Capture error on {} (ret={})", m_label, status);
    return Read::Ended;
}

// Adds what the library dropped on the current handle since the last reading.
void DeviceCapture::count_library_drops()
{
    auto const stats = m_context.library->stats();
    if (!stats || !m_current)
        return;
    pcap_stat counters {};
    if (stats(m_current.get(), &counters) != 0)
        return;
    m_drops->library.add(library_counter_step(m_seen_drop, counters.ps_drop));
    m_drops->library.add(library_counter_step(m_seen_ifdrop, counters.ps_ifdrop));
    m_seen_drop = counters.ps_drop;
    m_seen_ifdrop = counters.ps_ifdrop;
}

// Parses one frame and offers it to the channel; returns its capture time.
std::int64_t DeviceCapture::handle_frame(pcap_pkthdr const* header, u_char const* data)
{
    auto wall_now = static_cast<std::int64_t>(ky::unix_time_ms());
    auto time = capture_time_ms(header->ts.tv_sec, header->ts.tv_usec, wall_now);
    std::span<const std::uint8_t> frame(data, header->caplen);
    if (auto packet = parse_packet(frame, m_link_type, m_label)) {
        packet->time_ms = time;
        if (m_context.sender.try_send(*packet)) {
            m_context.shared->lost_packets.fetch_add(1);
            m_drops->channel.add(1);
        }
    }
    return time;
}

void DeviceCapture::take_over()
{
    KY_LOG_TO(logging::Level::Debug, CAPTURE_LOG_TARGET, "Capture handover on {}: the new handle takes over", m_label);
    count_library_drops();
    m_current = std::move(m_pending->handle);
    // The new handle counts from zero.
    m_seen_drop = 0;
    m_seen_ifdrop = 0;
    m_pending.reset();
    if (m_context.library->has_filter_group()) {
        char error[PCAP_ERRBUF_SIZE] = {};
        (void)m_context.library->filters().pcap_setnonblock(m_current.get(), 0, error); // a failure leaves it polling, which still works
    }
    wait_on_current();
}

// Linux's blocking read does not honour its time-out while no frame at all
// arrives, which would stall the pass (window check, filter changes, stop). So
// the handle reads without blocking and the pass waits on its descriptor and
// the stop descriptor instead.
void DeviceCapture::wait_on_current()
{
    auto const& pcap = *m_context.library;
    m_wait_fd = -1;
    if (!pcap.has_filter_group() || !pcap.selectable_fd())
        return;
    char error[PCAP_ERRBUF_SIZE] = {};
    if (pcap.filters().pcap_setnonblock(m_current.get(), 1, error) != 0)
        return;
    m_wait_fd = pcap.selectable_fd()(m_current.get());
    if (m_wait_fd < 0)
        (void)pcap.filters().pcap_setnonblock(m_current.get(), 0, error); // back to the plain blocking read
}

}
