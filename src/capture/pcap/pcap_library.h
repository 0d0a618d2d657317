#pragma once

#include "base/result.h"

#include <pcap/pcap.h>

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace ky::capture {

// The capture library, bound at run time so that the meter starts and explains
// the problem when libpcap is absent. Only the declarations of <pcap/pcap.h> are
// used; the program never links against the library.
//
// A PcapLibrary never changes after loading and may be used from any thread; only
// pcap_compile is serialised, by compile_lock().
class PcapLibrary {
public:
    using FindAllDevs = decltype(&::pcap_findalldevs);
    using FreeAllDevs = decltype(&::pcap_freealldevs);
    using OpenLive = decltype(&::pcap_open_live);
    using Close = decltype(&::pcap_close);
    using NextEx = decltype(&::pcap_next_ex);
    using Datalink = decltype(&::pcap_datalink);
    using Compile = decltype(&::pcap_compile);
    using SetFilter = decltype(&::pcap_setfilter);
    using FreeCode = decltype(&::pcap_freecode);
    using GetErr = decltype(&::pcap_geterr);
    using SetNonBlock = decltype(&::pcap_setnonblock);
    using GetSelectableFd = decltype(&::pcap_get_selectable_fd);
    using Create = decltype(&::pcap_create);
    using SetSnaplen = decltype(&::pcap_set_snaplen);
    using SetPromisc = decltype(&::pcap_set_promisc);
    using SetTimeout = decltype(&::pcap_set_timeout);
    using SetBufferSize = decltype(&::pcap_set_buffer_size);
    using Activate = decltype(&::pcap_activate);
    using Stats = decltype(&::pcap_stats);

    // The entry points every capture needs.
    struct Required {
        FindAllDevs pcap_findalldevs { nullptr };
        FreeAllDevs pcap_freealldevs { nullptr };
        OpenLive pcap_open_live { nullptr };
        Close pcap_close { nullptr };
        NextEx pcap_next_ex { nullptr };
        Datalink pcap_datalink { nullptr };
    };

    // Filters: all five or none.
    struct FilterGroup {
        Compile pcap_compile { nullptr };
        SetFilter pcap_setfilter { nullptr };
        FreeCode pcap_freecode { nullptr };
        GetErr pcap_geterr { nullptr };
        SetNonBlock pcap_setnonblock { nullptr };
    };

    // Opening in steps, so that a handle hands frames over within a short
    // time-out and has a kernel buffer that holds a burst: all six or none (a
    // library without them opens with pcap_open_live, in blocks of 100 ms).
    struct OpenGroup {
        Create pcap_create { nullptr };
        SetSnaplen pcap_set_snaplen { nullptr };
        SetPromisc pcap_set_promisc { nullptr };
        SetTimeout pcap_set_timeout { nullptr };
        SetBufferSize pcap_set_buffer_size { nullptr };
        Activate pcap_activate { nullptr };
    };

    // What a library may have beyond the required entry points and the filters.
    struct Extras {
        GetSelectableFd selectable_fd { nullptr };
        std::optional<OpenGroup> open_group;
        Stats stats { nullptr };
    };

    // The library file names tried in order.
    static constexpr char const* LIBRARY_NAMES[] = { "libpcap.so.1", "libpcap.so.0.8" };

    // Loads the first library of LIBRARY_NAMES that loads and binds its entry
    // points. The error text names every attempt. Any thread.
    static Result<std::shared_ptr<PcapLibrary const>> load();

    // The same from an explicit list of library files (tests name missing ones).
    static Result<std::shared_ptr<PcapLibrary const>> load_from(std::span<char const* const> names);

    // A record over entry points that the caller provides (tests use fakes); no library is held.
    static std::shared_ptr<PcapLibrary const> from_entry_points(Required required, std::optional<FilterGroup> filters, Extras extras);
    static std::shared_ptr<PcapLibrary const> from_entry_points(Required required, std::optional<FilterGroup> filters);

    ~PcapLibrary();
    PcapLibrary(PcapLibrary const&) = delete;
    PcapLibrary& operator=(PcapLibrary const&) = delete;

    Required const& required() const { return m_required; }
    bool has_filter_group() const { return m_filters.has_value(); }
    // Only valid when has_filter_group().
    FilterGroup const& filters() const { return *m_filters; }

    // A descriptor to wait on for frames; null when the library has none. On
    // Linux a blocking read does not return after its time-out while no frame
    // at all arrives, so capture threads read without blocking and wait on this.
    GetSelectableFd selectable_fd() const { return m_extras.selectable_fd; }

    // Null when the library cannot open in steps.
    OpenGroup const* open_group() const { return m_extras.open_group ? &*m_extras.open_group : nullptr; }

    // The handle's drop counters; null when the library has none.
    Stats stats() const { return m_extras.stats; }

    // Held around every pcap_compile call: the library's compiler is not thread-safe.
    std::mutex& compile_lock() const { return m_compile_lock; }

private:
    PcapLibrary(void* library, Required required, std::optional<FilterGroup> filters, Extras extras);

    void* m_library { nullptr };
    Required m_required;
    std::optional<FilterGroup> m_filters;
    Extras m_extras;
    mutable std::mutex m_compile_lock; // guards no data: serialises pcap_compile
};

}
