#include "RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantrel {

const char* FileKindName(FileKind kind) {
    switch (kind) {
        case FileKind::Regular: return "a regular file";
        case FileKind::Directory: return "a directory";
        case FileKind::Fifo: return "a FIFO";
        case FileKind::CharacterDevice: return "a character device";
        case FileKind::BlockDevice: return "a block device";
        case FileKind::Socket: return "a socket";
        case FileKind::SymbolicLink: return "a symbolic link";
        case FileKind::Other: break;
    }
    return "not a regular file";
}

FileHandle OpenRegularStream(const std::string& path, const char* mode, FileKind* kind) {
    const FileAccess access = std::strchr(mode, '+') != nullptr ? FileAccess::ReadWrite : FileAccess::Read;
    OpenedFile opened = OpenRegularFile(path, access);
    if (kind != nullptr) *kind = opened.kind;
    if (!opened.Valid()) {
        errno = opened.error;
        return FileHandle{};
    }
    FileHandle stream(::fdopen(opened.fd.Get(), mode));
    if (stream) opened.fd.Release();
    return stream;
}

}  // namespace vantrel
