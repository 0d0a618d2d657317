#include "platform/elevation.h"

#include "base/byte_reader.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace ky::elevation {

namespace {

// The layout of "security.capability": a little-endian word of revision and
// flags, then per 32 capabilities a permitted and an inheritable word;
// revision 3 ends with the user id of the namespace's root.
constexpr std::uint32_t REVISION_MASK = 0xFF000000;
constexpr std::uint32_t FLAG_EFFECTIVE = 0x000001;
constexpr std::uint32_t REVISION_1 = 0x01000000;
constexpr std::uint32_t REVISION_2 = 0x02000000;
constexpr std::uint32_t REVISION_3 = 0x03000000;
constexpr std::size_t SIZE_1 = 12;
constexpr std::size_t SIZE_2 = 20;
constexpr std::size_t SIZE_3 = 24;
constexpr std::uint32_t NET_ADMIN_BIT = 12;
constexpr std::uint32_t NET_RAW_BIT = 13;

}

std::optional<std::string> session_bus_warning(bool secure_mode, std::optional<std::filesystem::path> const& runtime_folder, bool bus_present)
{
    if (!secure_mode || (runtime_folder && bus_present))
        return std::nullopt;
    auto where = runtime_folder ? (*runtime_folder / "bus").string() : std::string("$XDG_RUNTIME_DIR/bus (XDG_RUNTIME_DIR is not set)");
    return fmt::format("With the capture right from its file, the meter looks for the session bus only at {}, and none is there: "
                       "the tray icon and links opened through the bus will not work. A desktop session of systemd puts the bus there; "
                       "otherwise give the right at start instead (scripts/run-meter.sh)",
        where);
}

bool run_as_admin_in(std::string_view settings_text, std::string_view key)
{
    auto document = nlohmann::json::parse(settings_text, nullptr, /* allow_exceptions= */ false);
    if (document.is_discarded() || !document.is_object())
        return false;
    auto member = document.find(key);
    return member != document.end() && member->is_string() && member->get_ref<std::string const&>() == "true";
}

bool file_grants_capture(std::span<std::uint8_t const> attribute)
{
    ByteReader reader(attribute);
    auto magic = reader.u32_le();
    auto permitted = reader.u32_le();
    if (!magic || !permitted)
        return false;
    auto revision = *magic & REVISION_MASK;
    bool size_matches = (revision == REVISION_1 && attribute.size() == SIZE_1)
        || (revision == REVISION_2 && attribute.size() == SIZE_2)
        || (revision == REVISION_3 && attribute.size() == SIZE_3);
    if (!size_matches || (*magic & FLAG_EFFECTIVE) == 0)
        return false;
    std::uint32_t const needed = (1u << NET_RAW_BIT) | (1u << NET_ADMIN_BIT);
    return (*permitted & needed) == needed;
}

std::vector<std::string> restart_arguments(std::span<std::string const> extra, std::uint32_t own_pid)
{
    auto pid_text = std::to_string(own_pid);
    std::vector<std::string> arguments;
    if (extra.size() < 2 || extra[0] != "--after" || extra[1] != pid_text)
        arguments = { "--after", pid_text };
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

Result<RestartOutcome> restart_elevated(std::span<std::string const> extra, Launcher& launcher)
{
    auto program = KY_TRY(launcher.own_executable());
    auto prompt = launcher.prompt_program();
    if (!launcher.is_executable(prompt))
        return Error(fmt::format("{} is missing (it comes with the package pkexec)", prompt.string()));
    if (!launcher.is_executable(SETCAP_PROGRAM))
        return Error(fmt::format("{} is missing (it comes with the package libcap2-bin)", SETCAP_PROGRAM));
    // Asking for a password is pointless where the capability would be ignored.
    KY_TRY_VOID(launcher.check_capabilities_apply(program));

    auto status = KY_TRY(launcher.run_to_end({ prompt.string(), SETCAP_PROGRAM, CAPTURE_CAPABILITIES, program.string() }));
    // A user who closes the dialog and one who cannot give the password both
    // carry on unelevated; neither is a fault to show.
    if (status == PKEXEC_DISMISSED || status == PKEXEC_NOT_AUTHORISED)
        return RestartOutcome::Refused;
    if (status != 0)
        return Error(fmt::format("setcap could not give {} the capture right (exit code {})", program.string(), status));

    // Only a right that took may restart: a program started without it would
    // find the setting on again and prompt again.
    KY_TRY_VOID(launcher.check_capture_right(program));

    std::vector<std::string> argv { program.string() };
    auto arguments = restart_arguments(extra, launcher.own_process_id());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    KY_TRY_VOID(launcher.start(argv));
    return RestartOutcome::Started;
}

}
