#include "WholeFile.h"

#include <cerrno>
#include <cstring>

namespace vantrel {

bool WholeFile::Missing() const { return !read && (error == ENOENT || error == ENOTDIR); }

std::string WholeFile::Problem() const {
    if (read) return {};
    if (kind != FileKind::Regular) return std::string(FileKindName(kind)) + ", not a regular file";
    if (too_large) return std::to_string(size) + " bytes long; at most " + std::to_string(limit) + " are read";
    return std::string(opened ? "cannot be read: " : "cannot be opened: ") + std::strerror(error);
}

WholeFile ReadWholeFile(const std::string& path, std::size_t limit) {
    WholeFile file;
    file.limit = limit;
    const OpenedFile opened = OpenRegularFile(path);
    file.kind = opened.kind;
    if (!opened.Valid()) {
        file.error = opened.error;
        return file;
    }
    file.opened = true;
    if (opened.size > limit) {
        file.size = opened.size;
        file.too_large = true;
        return file;
    }
    file.bytes.resize(static_cast<std::size_t>(opened.size));
    if (!ReadFileAt(opened.fd.Get(), file.bytes.data(), file.bytes.size(), 0)) {
        file.error = errno;
        file.bytes.clear();
        return file;
    }
    file.read = true;
    return file;
}

}  // namespace vantrel
