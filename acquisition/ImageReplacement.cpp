#include "ImageReplacement.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "FileHandle.h"
#include "PlatformFiles.h"
#include "WorkingDirectory.h"

namespace vantrel {

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;

// An existing regular file that this process may write.
bool WritableRegularFile(const std::string& path)
{
    const FileDescriptor fd(OpenFile(path, OpenMode::ProbeWrite));
    return fd.Valid() && IsRegularFile(fd.Get());
}

bool WriteAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool MayReplace(const std::string& path)
{
    const FileDescriptor fd(OpenFile(path, OpenMode::ProbeReadWrite));
    return fd.Valid() || errno == ENOENT;
}

std::string SystemTemporaryFolder()
{
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : folder.string();
}

bool RewriteInPlace(const std::string& source, const std::string& destination)
{
    const FileDescriptor in(OpenFile(source, OpenMode::Read));
    if (!in.Valid())
        return false;
    // No O_TRUNC: the file is cut to its new length only once the new bytes
    // are all written over the old ones.
    FileDescriptor out(OpenFile(destination, OpenMode::Write));
    if (!out.Valid())
        return false;
    auto block = std::make_unique<char[]>(kCopyBlock);
    std::uint64_t length = 0;
    for (;;) {
        const ssize_t n = ::read(in.Get(), block.get(), kCopyBlock);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        if (!WriteAll(out.Get(), block.get(), static_cast<std::size_t>(n)))
            return false;
        length += static_cast<std::uint64_t>(n);
    }
    if (!TruncateFile(out.Get(), length) || !SyncFile(out.Get()))
        return false;
    return out.Close();
}

ImageReplacement::ImageReplacement(const std::string& imagePath) : m_image(imagePath)
{
    m_temp.emplace(imagePath);
    if (m_temp->Created())
        return;
    m_error = m_temp->CreateError();
    const bool folderRefused = m_error == EACCES || m_error == EPERM || m_error == EROFS;
    if (!folderRefused || !WritableRegularFile(imagePath))
        return;
    m_temp.emplace(imagePath, SystemTemporaryFolder());
    m_inPlace = m_temp->Created();
    if (!m_inPlace)
        m_error = m_temp->CreateError();
}

std::string ImageReplacement::Folder() const
{
    return ParentFolder(m_temp->Path());
}

bool ImageReplacement::Commit()
{
    if (!m_inPlace)
        return m_temp->Commit();
    // The temporary copy goes with m_temp; only the image's bytes change.
    return m_temp->Close() && RewriteInPlace(m_temp->Path(), m_image);
}

}  // namespace vantrel
