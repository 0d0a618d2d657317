#pragma once

#include "base/result.h"
#include "json/record.h"

#include <cstdint>
#include <span>
#include <string>

namespace ky::update_check {

// The record "latest.json" holds: the newest release and its packages. This build
// installs the Debian package (`debUrl`, `debSha256`); the other addresses and
// digests are read and kept, and nothing here acts on them. An absent key is the
// empty text, except `version`, which must be there.
struct Manifest {
    std::string version;
    std::string exe_url;
    std::string exe_sha256;
    std::string msi_url;
    std::string arch_url;
    std::string deb_url;
    std::string rpm_url;
    std::string msi_sha256;
    std::string arch_sha256;
    std::string deb_sha256;
    std::string rpm_sha256;
};

// The manifest in the bytes as served, or "update manifest: {}" with the JSON
// reader's text (which names the line and column): every value must be a string
// (null included refused), a key given twice is refused, unknown keys are skipped,
// and only white space may follow the object. The site publishes an object; an
// array of up to eleven strings in the field order is read too. Call it only on
// bytes whose signature verified. Pure; any thread.
Result<Manifest> read_manifest(std::span<const std::uint8_t> bytes);

}

namespace ky::json {

template<>
struct RecordInfo<update_check::Manifest> {
    using M = update_check::Manifest;
    static constexpr std::string_view name = "Manifest";
    static constexpr std::tuple fields {
        field<&M::version>("version", Missing::Required),
        field<&M::exe_url>("exeUrl", Missing::Default),
        field<&M::exe_sha256>("exeSha256", Missing::Default),
        field<&M::msi_url>("msiUrl", Missing::Default),
        field<&M::arch_url>("archUrl", Missing::Default),
        field<&M::deb_url>("debUrl", Missing::Default),
        field<&M::rpm_url>("rpmUrl", Missing::Default),
        field<&M::msi_sha256>("msiSha256", Missing::Default),
        field<&M::arch_sha256>("archSha256", Missing::Default),
        field<&M::deb_sha256>("debSha256", Missing::Default),
        field<&M::rpm_sha256>("rpmSha256", Missing::Default),
    };
};

}
