#pragma once

// Vantrel's paths are UTF-8. std::filesystem takes and gives narrow strings
// in the ANSI code page on Windows, so a path crosses into it and out of it
// as UTF-8 explicitly (the same bytes on Linux).

#include <filesystem>
#include <string>

namespace vantrel {

inline std::filesystem::path PathOfUtf8(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

inline std::string Utf8OfPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vantrel
