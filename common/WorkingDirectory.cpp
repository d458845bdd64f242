#include "WorkingDirectory.h"

#include "PlatformFiles.h"

namespace vantrel {

// WorkingDirectory() is in the platform files: getcwd, or UTF-16 on Windows.

std::optional<std::string> WorkingPath(const char* stored_name) {
    auto directory = WorkingDirectory();
    if (!directory) return std::nullopt;
    return *directory + stored_name;
}

std::string ParentFolder(const std::string& path) {
    const auto slash = path.find_last_of(PathSeparators());
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of(PathSeparators());
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace vantrel
