#include "ImageReplacement.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "FileHandle.h"
#include "PlatformFiles.h"
#include "WorkingDirectory.h"
#include "Utf8Path.h"

namespace vantrel {

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;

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

bool MayReplace(const std::string& path, FileKind* kind)
{
    const OpenedFile file = OpenRegularFile(path, FileAccess::ReadWrite);
    if (kind)
        *kind = file.kind;
    if (file.Valid() || file.error == ENOENT)
        return true;
    errno = file.error;
    return false;
}

std::string SystemTemporaryFolder()
{
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : Utf8OfPath(folder);
}

bool RewriteInPlace(const std::string& source, int destination)
{
    const FileDescriptor in(OpenFile(source, OpenMode::Read));
    if (!in.Valid())
        return false;
    // Opened without O_TRUNC: the file is cut to its new length only once the
    // new bytes are all written over the old ones.
    if (::lseek(destination, 0, SEEK_SET) != 0)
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
        if (!WriteAll(destination, block.get(), static_cast<std::size_t>(n)))
            return false;
        length += static_cast<std::uint64_t>(n);
    }
    return TruncateFile(destination, length) && SyncFile(destination);
}

ImageReplacement::ImageReplacement(const std::string& imagePath) : m_image(imagePath)
{
    m_temp.emplace(imagePath);
    if (m_temp->Created())
        return;
    m_error = m_temp->CreateError();
    const bool folderRefused = m_error == EACCES || m_error == EPERM || m_error == EROFS;
    if (!folderRefused)
        return;
    // A link in a folder that the user cannot change still points wherever
    // its owner chose: the rewrite would go through it, outside this folder.
    OpenedFile target = OpenRegularFile(imagePath, FileAccess::Write, Links::Refuse);
    m_kind = target.kind;
    if (!target.Valid()) {
        if (target.kind == FileKind::SymbolicLink)
            m_refusal = InPlaceRefusal::SymbolicLink;
        else if (target.NotRegular())
            m_refusal = InPlaceRefusal::NotRegular;
        return;
    }
    if (target.names > 1) {
        m_refusal = InPlaceRefusal::HardLinked;
        return;
    }
    m_target = std::move(target.fd);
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
    return m_temp->Close() && RewriteInPlace(m_temp->Path(), m_target.Get()) && m_target.Close();
}

}  // namespace vantrel
