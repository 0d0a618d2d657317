/*
 * Creates a uniquely named temporary folder per object and deletes it again in the destructor, and
 * reads and writes whole files as raw bytes, with no line-ending changes.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace ky::test {

TempDir::TempDir()
{
    // mkdtemp replaces the six X's inside this buffer, so it must be a writable string; afterwards
    // it holds the real name, such as /tmp/ky-test-a1B2c3.
    auto pattern = (std::filesystem::temp_directory_path() / "ky-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code error;
    // Tests may leave read-only files behind; make them removable first.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(m_path, error))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
}

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

void write_file(std::filesystem::path const& path, std::string_view content)
{
    // Truncating drops the old content: 3 bytes written over a file of 10 leave a file of 3.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}
