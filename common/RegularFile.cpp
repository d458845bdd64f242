#include "RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "RegularFilePlatform.h"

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

OpenedFile OpenRegularFile(const std::string& path, FileAccess access, Links links) {
    OpenedFile opened;
    // Looked at first: opening a FIFO for reading waits for a writer, and
    // opening a device can act on it.
    opened.kind = KindAt(path, links);
    if (opened.NotRegular()) {
        opened.error = EINVAL;
        return opened;
    }
    FileDescriptor fd(OpenWithoutWaiting(path, access, links, opened.kind));
    if (!fd.Valid()) {
        opened.error = errno;
        return opened;
    }
    // Once more on the descriptor, in case the path changed meanwhile.
    OpenFileStatus status;
    if (!StatusOf(fd.Get(), status)) {
        opened.error = errno;
        return opened;
    }
    opened.kind = status.kind;
    if (opened.NotRegular()) {
        opened.error = EINVAL;
        return opened;
    }
    WaitAgain(fd.Get());
    opened.size = status.size;
    opened.names = status.names;
    opened.fd = std::move(fd);
    return opened;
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
