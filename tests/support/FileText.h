#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrava::test {

// The whole content of a file as it is on disk; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);

// Replaces the file's content (creating its folders first).
void writeFile(const std::filesystem::path& path, std::string_view text);

}  // namespace kestrava::test
