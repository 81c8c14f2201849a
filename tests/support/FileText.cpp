/*
 * Reads and writes whole files in binary mode, so their bytes pass through without line-end
 * translation.
 */
#include "support/FileText.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace kestrava::test {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    // The error_code form keeps a failure from throwing; the open below then fails and writes
    // nothing.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace kestrava::test
