/*
 * Binds libpcap's functions at run time through dlopen and dlsym and hands them out as one shared,
 * constant record. Loading takes the first file name that opens, insists on six entry points, then
 * looks for the filter, step-wise opening and statistics functions, which may be absent. Until the
 * record exists, a failed load closes the library itself; afterwards the record's destructor does.
 * A record can also be built from function pointers the caller supplies, with no library behind
 * it.
 */
#include "capture/pcap/pcap_library.h"

#include "logging/log.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <vector>

namespace ky::capture {

namespace {

constexpr char const LOAD_HINT[] = "Is libpcap installed? Install the Debian package libpcap0.8";

std::string last_dl_error()
{
    // dlerror() clears its text once it has been read, so it is called a single time and the
    // result kept; null means no error was recorded.
    char const* text = dlerror();
    return text ? std::string(text) : std::string("unknown error");
}

template<typename Function>
Result<void> resolve(void* library, char const* name, Function& slot)
{
    // Clears any older error, so that the text read after a failed dlsym belongs to this name.
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol)
        return Error(fmt::format("{}: {}", name, last_dl_error()));
    slot = reinterpret_cast<Function>(symbol);
    return {};
}

template<typename Function>
bool resolve_optional(void* library, char const* name, Function& slot)
{
    return resolve(library, name, slot).has_value();
}

}

PcapLibrary::PcapLibrary(void* library, Required required, std::optional<FilterGroup> filters, Extras extras)
    : m_library(library)
    , m_required(required)
    , m_filters(filters)
    , m_extras(extras)
{
}

PcapLibrary::~PcapLibrary()
{
    // Unloading makes the bound function pointers invalid, so whoever calls through them must keep
    // the shared record alive. Null for records made by from_entry_points.
    if (m_library)
        dlclose(m_library);
}

Result<std::shared_ptr<PcapLibrary const>> PcapLibrary::load() { return load_from(LIBRARY_NAMES); }

Result<std::shared_ptr<PcapLibrary const>> PcapLibrary::load_from(std::span<char const* const> names)
{
    void* library = nullptr;
    std::vector<std::string> failures;
    for (char const* name : names) {
        library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library)
            break;
        failures.push_back(fmt::format("{}: {}", name, last_dl_error()));
    }
    if (!library) {
        return Error(fmt::format("Failed to load {}. {}\nError: {}",
            fmt::join(names, " or "), LOAD_HINT, fmt::join(failures, "; ")));
    }

    Required required;
    // All six lookups run while the list is built, before any result is looked at; the first
    // failure in list order is the one reported.
    for (auto result : {
             resolve(library, "pcap_findalldevs", required.pcap_findalldevs),
             resolve(library, "pcap_freealldevs", required.pcap_freealldevs),
             resolve(library, "pcap_open_live", required.pcap_open_live),
             resolve(library, "pcap_close", required.pcap_close),
             resolve(library, "pcap_next_ex", required.pcap_next_ex),
             resolve(library, "pcap_datalink", required.pcap_datalink),
         }) {
        if (!result) {
            // No record owns the handle yet, so it has to be closed here.
            dlclose(library);
            return result.error();
        }
    }

    FilterGroup group;
    // The chain stops at the first missing name, and the half-filled group is then dropped,
    // leaving has_filter_group() false.
    bool complete = resolve_optional(library, "pcap_compile", group.pcap_compile)
        && resolve_optional(library, "pcap_setfilter", group.pcap_setfilter)
        && resolve_optional(library, "pcap_freecode", group.pcap_freecode)
        && resolve_optional(library, "pcap_geterr", group.pcap_geterr)
        && resolve_optional(library, "pcap_setnonblock", group.pcap_setnonblock);
    std::optional<FilterGroup> filters;
    if (complete)
        filters = group;
    else
        KY_LOG_TO(logging::Level::Warn, "pcap_capturer", "libpcap has no pcap_setfilter: capturing without a filter");

    Extras extras;
    if (!resolve_optional(library, "pcap_get_selectable_fd", extras.selectable_fd))
        extras.selectable_fd = nullptr;
    OpenGroup open;
    bool const steps = resolve_optional(library, "pcap_create", open.pcap_create) && resolve_optional(library, "pcap_set_snaplen", open.pcap_set_snaplen)
        && resolve_optional(library, "pcap_set_promisc", open.pcap_set_promisc) && resolve_optional(library, "pcap_set_timeout", open.pcap_set_timeout)
        && resolve_optional(library, "pcap_set_buffer_size", open.pcap_set_buffer_size) && resolve_optional(library, "pcap_activate", open.pcap_activate);
    if (steps)
        extras.open_group = open;
    if (!resolve_optional(library, "pcap_stats", extras.stats))
        extras.stats = nullptr;
    // The constructor is private and out of std::make_shared's reach, hence the plain new. From
    // here on the record owns the handle.
    return std::shared_ptr<PcapLibrary const>(new PcapLibrary(library, required, filters, extras));
}

std::shared_ptr<PcapLibrary const> PcapLibrary::from_entry_points(Required required, std::optional<FilterGroup> filters, Extras extras)
{
    return std::shared_ptr<PcapLibrary const>(new PcapLibrary(nullptr, required, filters, extras));
}

std::shared_ptr<PcapLibrary const> PcapLibrary::from_entry_points(Required required, std::optional<FilterGroup> filters)
{
    return from_entry_points(required, filters, Extras {});
}

}
