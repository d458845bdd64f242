#include "ImageReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

namespace vantrel {

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    // Closes now and reports the result; a failed close can mean lost data.
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// An existing regular file that this process may write.
bool WritableRegularFile(const std::string& path)
{
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    return fd.Get() >= 0 && ::fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode);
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
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    ::close(fd);
    return true;
}

std::string SystemTemporaryFolder()
{
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : folder.string();
}

bool RewriteInPlace(const std::string& source, const std::string& destination)
{
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
        return false;
    // No O_TRUNC: the file is cut to its new length only once the new bytes
    // are all written over the old ones.
    Descriptor out(::open(destination.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.Get() < 0)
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
    const std::string& path = m_temp->Path();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool ImageReplacement::Commit()
{
    if (!m_inPlace)
        return m_temp->Commit();
    // The temporary copy goes with m_temp; only the image's bytes change.
    return m_temp->Close() && RewriteInPlace(m_temp->Path(), m_image);
}

}  // namespace vantrel
