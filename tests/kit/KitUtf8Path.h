#pragma once

// The tests' names are UTF-8, as Vantrel's are. std::filesystem takes a
// narrow string in the ANSI code page on Windows, so names cross into and out
// of it as UTF-8 explicitly (the same bytes on Linux).

#include <filesystem>
#include <string>

namespace vantrel::test {

inline std::filesystem::path Utf8Path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline std::string Utf8Name(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace vantrel::test
