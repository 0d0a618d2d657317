/*
 * Finds the data folder and reads text from it or from a built-in asset lookup. TextReader strips
 * leading slashes, tries the lookup for translation paths, and falls back to a file under the
 * folder; both routes accept only UTF-8. The lookup has to be set before the first translation
 * read, or that read goes to the folder. The folder search and the skill id list use the file
 * system directly and do not touch the reader's shared state.
 */
#include "data_files/data_files.h"

#include "base/text.h"
#include "data_files/json_text.h"
#include "logging/log.h"

#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

namespace ky::data_files {

namespace {

constexpr std::string_view TRANSLATION_PREFIX = "i18n/";
constexpr std::string_view DOT_SKILL_IDS_FILE = "dot_skill_ids.json";

bool is_translation_path(std::string_view path)
{
    return path.size() >= TRANSLATION_PREFIX.size() && path.starts_with(TRANSLATION_PREFIX);
}

// A relative path that stays inside the folder it is joined to: no "..", no root.
bool stays_inside(std::string_view path)
{
    std::filesystem::path relative { std::string(path) };
    if (relative.empty() || relative.has_root_path())
        return false;
    for (const auto& part : relative) {
        // Whole path parts are compared, so "a..b/x.json" passes, while "a/../b" is refused even
        // though it would end up inside.
        if (part == "..")
            return false;
    }
    return true;
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code form reports a failure as false instead of throwing, and directories are
    // turned away here too.
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream bytes;
    // For an empty file this sets the fail bit on `bytes`, not on `file`, so the check below still
    // lets the empty text through.
    bytes << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    std::string text = std::move(bytes).str();
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

}

TextReader& TextReader::the()
{
    static TextReader reader;
    return reader;
}

void TextReader::set_asset_lookup(AssetLookup lookup)
{
    std::lock_guard lock(m_mutex);
    // The first call wins even when it passes an empty function: the slot then holds a non-null
    // pointer, which is why lookup_asset tests both the pointer and the function.
    if (m_lookup)
        return;
    m_lookup = std::make_shared<const AssetLookup>(std::move(lookup));
}

std::optional<std::string> TextReader::lookup_asset(std::string_view path)
{
    std::shared_ptr<const AssetLookup> lookup;
    {
        std::lock_guard lock(m_mutex);
        // The copied pointer keeps the function alive after the lock is released, so a slow lookup
        // does not block other threads, and one that calls back into the reader does not deadlock.
        lookup = m_lookup;
    }
    if (!lookup || !*lookup)
        return std::nullopt;
    return (*lookup)(path);
}

void TextReader::note_translation_source(std::string_view message)
{
    // One flag serves both messages, so the source of the first successful lookup or file read is
    // the one logged, even if later translations come from elsewhere.
    std::call_once(m_translation_notice, [&] { KY_INFO("{}", message); });
}

std::optional<std::string> TextReader::read_text(const std::optional<std::filesystem::path>& data_folder, std::string_view path)
{
    // Has to come before the prefix test, so that "/i18n/ui/en.json" counts as a translation, and
    // before stays_inside, which refuses rooted paths.
    while (path.starts_with('/'))
        path.remove_prefix(1);

    bool translation = is_translation_path(path);
    if (translation) {
        if (auto bytes = lookup_asset(path)) {
            note_translation_source("Translations: built into the app");
            // Built-in bytes that are not UTF-8 are not replaced by a data-folder copy.
            if (!is_valid_utf8(*bytes))
                return std::nullopt;
            return bytes;
        }
    }

    // Checked only after the built-in lookup, so translations can be served without any data
    // folder.
    if (!data_folder || !stays_inside(path))
        return std::nullopt;
    auto text = read_utf8_file(*data_folder / std::filesystem::path(std::string(path)));
    if (!text)
        return std::nullopt;
    if (translation)
        note_translation_source("Translations: from the data folder");
    return text;
}

void set_asset_lookup(AssetLookup lookup) { TextReader::the().set_asset_lookup(std::move(lookup)); }

std::optional<std::string> read_text(const std::optional<std::filesystem::path>& data_folder, std::string_view path)
{
    return TextReader::the().read_text(data_folder, path);
}

std::vector<std::filesystem::path> data_folder_candidates(std::span<const std::filesystem::path> resource_folders)
{
    std::vector<std::filesystem::path> candidates;
    for (const auto& given : resource_folders) {
        std::filesystem::path resource = given.empty() ? std::filesystem::path(".") : given;
        candidates.push_back(resource / "data");
        candidates.push_back(resource / "_up_" / "src" / "data");
        candidates.push_back(resource / ".." / "src" / "data");
    }
    candidates.push_back(std::filesystem::path("src") / "data");
    candidates.push_back(std::filesystem::path("..") / "src" / "data");
    return candidates;
}

std::vector<std::filesystem::path> data_folder_candidates(const std::filesystem::path& resource_folder)
{
    // The one-element span points at the caller's path, which outlives the call because the
    // candidates are built before it returns.
    return data_folder_candidates(std::span(&resource_folder, 1));
}

std::optional<std::filesystem::path> find_data_folder(std::span<const std::filesystem::path> resource_folders)
{
    for (const auto& candidate : data_folder_candidates(resource_folders)) {
        // The file counts when its metadata can be read.
        std::error_code error;
        auto status = std::filesystem::status(candidate / DOT_SKILL_IDS_FILE, error);
        if (!error && std::filesystem::exists(status))
            return candidate;
    }
    KY_WARN("Failed to find data directory!");
    return std::nullopt;
}

std::optional<std::filesystem::path> find_data_folder(const std::filesystem::path& resource_folder)
{
    return find_data_folder(std::span(&resource_folder, 1));
}

std::unordered_set<std::int32_t> read_dot_skill_ids(const std::filesystem::path& data_folder)
{
    auto text = read_utf8_file(data_folder / DOT_SKILL_IDS_FILE);
    if (!text)
        return {};
    auto document = parse_json(*text);
    if (!document || !document->is_array())
        return {};
    std::unordered_set<std::int32_t> codes;
    for (const auto& element : *document) {
        // One element that is not an integer, or is outside 32 bits, discards the whole list, not
        // just that element.
        if (!element.is_number_integer())
            return {};
        // Capping large unsigned values keeps them out of range for the next test; a plain cast
        // would turn 18,446,744,073,709,551,615 into -1, which would pass as a code.
        auto value = element.is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(element.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max())) : element.get<std::int64_t>();
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            return {};
        codes.insert(static_cast<std::int32_t>(value));
    }
    KY_INFO("Loaded {} DOT skill IDs", codes.size());
    return codes;
}

}
