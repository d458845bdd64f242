#include "TemporaryFile.h"

#include <cerrno>
#include <chrono>
#include <random>

#include "PlatformFiles.h"
#include "WorkingDirectory.h"

namespace vantrel {

TemporaryFile::TemporaryFile(const std::string& destination)
    : TemporaryFile(destination, ParentFolder(destination)) {}

TemporaryFile::TemporaryFile(const std::string& destination, const std::string& folder)
    : m_destination(destination) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // O_EXCL makes the name unique; the seed only has to make clashes rare
    // (and unlike std::random_device it cannot throw).
    std::mt19937_64 generator(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (ProcessId() << 32));
    // ".", the name, "." and six letters stay within a file name's 255
    // bytes, so a destination of the longest name still gets its file.
    const std::string prefix = folder + "/." + BaseName(destination).substr(0, 247) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix;
        for (int i = 0; i < 6; ++i) path += kAlphabet[generator() % (sizeof kAlphabet - 1)];
        // 0666 and the umask: the mode the destination would get as a new file.
        FileDescriptor fd(OpenFile(path, OpenMode::CreateNew));
        if (!fd.Valid()) {
            if (errno == EEXIST) continue;
            m_createError = errno;
            return;
        }
        m_file.reset(::fdopen(fd.Get(), "w+b"));
        if (!m_file) {
            m_createError = errno;
            RemoveFile(path);
            return;
        }
        fd.Release();  // the stream owns it now
        m_path = std::move(path);
        return;
    }
    m_createError = EEXIST;
}

TemporaryFile::~TemporaryFile() {
    m_file.reset();
    if (!m_path.empty()) RemoveFile(m_path);
}

bool TemporaryFile::Write(const std::uint8_t* data, std::size_t length) {
    return m_file && std::fwrite(data, 1, length, m_file.get()) == length;
}

bool TemporaryFile::Close() {
    if (!m_file) return Created() && !m_closeFailed;
    std::FILE* file = m_file.release();
    int error = 0;
    if (std::fflush(file) != 0 || (m_syncEach && !SyncFile(::fileno(file)))) error = errno;
    if (std::fclose(file) != 0 && error == 0) error = errno;
    m_closeFailed = error != 0;
    if (error != 0) errno = error;
    return error == 0;
}

bool TemporaryFile::Commit() { return Commit(true); }

bool TemporaryFile::CommitNew() { return Commit(false); }

bool TemporaryFile::Commit(bool replace) {
    if (!Close()) return false;
    if (!(replace ? RenameOver(m_path, m_destination) : RenameNew(m_path, m_destination))) return false;
    m_path.clear();
    // The file is in place either way; a folder that cannot be synced only
    // weakens the guarantee against a power cut.
    if (m_syncEach) SyncParentDirectory(m_destination);
    return true;
}

bool SyncParentDirectory(const std::string& path) { return SyncFolderOf(path); }

}  // namespace vantrel
