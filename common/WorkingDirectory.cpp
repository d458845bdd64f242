#include "WorkingDirectory.h"

#include <cerrno>

#include <unistd.h>

#include "PlatformFiles.h"

namespace vantrel {

std::optional<std::string> WorkingDirectory() {
    // Whatever its length: grow the buffer until the path fits.
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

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
