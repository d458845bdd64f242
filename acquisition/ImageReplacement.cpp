#include "ImageReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "FileHandle.h"
#include "WorkingDirectory.h"

namespace vantrel {

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;

// An existing regular file that this process may write.
bool WritableRegularFile(const std::string& path)
{
    const FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    return fd.Valid() && ::fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode);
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
    const FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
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
    const FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid())
        return false;
    // No O_TRUNC: the file is cut to its new length only once the new bytes
    // are all written over the old ones.
    FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CLOEXEC));
    if (!out.Valid())
        return false;
    auto block = std::make_unique<char[]>(kCopyBlock);
    off_t length = 0;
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
        length += n;
    }
    if (::ftruncate(out.Get(), length) != 0 || ::fsync(out.Get()) != 0)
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
