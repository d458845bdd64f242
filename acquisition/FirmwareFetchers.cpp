#include "FirmwareDownloader.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include "FileDigest.h"
#include "FileHandle.h"
#include "FlatExtraction.h"

namespace vantrel {

namespace {


// Whether the image could be replaced: a missing image can, an existing one
// only when this process may open it for reading and writing. Nothing is
// created or truncated here.
bool MayReplace(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    ::close(fd);
    return true;
}

// A download target beside the image, under a unique hidden name. It is
// removed when it goes out of scope unless it was committed: a failed or
// unverified download never reaches the image's name.
class TempDownload {
public:
    // `directory` + "/." + `name` + "." + six random characters.
    TempDownload(const std::string& directory, const std::string& name)
    {
        static constexpr char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        // O_EXCL makes the name unique; the seed only has to make clashes
        // rare (and unlike std::random_device it cannot throw).
        std::mt19937_64 generator(
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<std::uint64_t>(::getpid()) << 32));
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string path = directory + "/." + name + ".";
            for (int i = 0; i < 6; ++i)
                path += kAlphabet[generator() % (sizeof kAlphabet - 1)];
            // 0666 and the umask, as the image itself would be created.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return;
            }
            m_path = std::move(path);
            m_file.reset(::fdopen(fd, "w+b"));
            if (!m_file)
                ::close(fd);
            return;
        }
    }
    ~TempDownload()
    {
        m_file.reset();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TempDownload(const TempDownload&) = delete;
    TempDownload& operator=(const TempDownload&) = delete;

    std::FILE* File() const { return m_file.get(); }
    const std::string& Path() const { return m_path; }

    // Closes the file; false when buffered bytes could not be written.
    bool Close() { return m_file && std::fclose(m_file.release()) == 0; }

    // Puts the file in place of `target` in one step.
    bool CommitAs(const std::string& target)
    {
        if (m_path.empty() || std::rename(m_path.c_str(), target.c_str()) != 0)
            return false;
        m_path.clear();
        return true;
    }

private:
    std::string m_path;
    FileHandle m_file;
};

}  // namespace

bool CFirmwareDownloader::FetchMakerImage(const FirmwareEntry& entry,
                                          const ServerSettings& settings)
{
    if (entry.source != FirmwareSource::MakerServer || !entry.digest_path)
        return false;
    const auto directory = WorkingDirectory();
    if (!directory)
        return false;
    const std::string imagePath = *directory + entry.image_file;

    // The digest is fetched even for a current image: without the server
    // there is no telling whether the local copy is still the one to flash.
    std::string expected;
    if (DownloadToString(settings.maker_server_base + entry.digest_path, expected) != 0)
        return false;

    std::string local;
    if (ComputeFileMd5(imagePath, local) == 0 && DigestsMatch(local, expected))
        return true;

    // An image that could not be written fails now, before any download.
    if (!MayReplace(imagePath))
        return false;

    // Download beside the image and replace it only once verified, so that a
    // failed transfer or an error page never stands under a firmware name.
    TempDownload download(*directory, entry.image_file + 1);
    if (!download.File())
        return false;
    const int result =
        DownloadToFile(settings.maker_server_base + entry.download_path, download.File());
    if (!download.Close() || result != 0)
        return false;
    if (ComputeFileMd5(download.Path(), local) != 0 || !DigestsMatch(local, expected))
        return false;
    return download.CommitAs(imagePath);
}

bool CFirmwareDownloader::FetchRelease(const ServerSettings& settings)
{
    const FirmwareEntry& entry = FirmwareCatalogue::Entry(2);
    const auto directory = WorkingDirectory();
    if (!directory)
        return false;
    const std::string imagePath = *directory + entry.image_file;
    // An empty expected digest is an unpinned build: nothing can match it.
    const std::string& expected = settings.release_image_md5;

    std::string local;
    if (!expected.empty() && ComputeFileMd5(imagePath, local) == 0 &&
        DigestsMatch(local, expected))
        return true;

    const std::string archivePath = *directory + entry.archive_file;
    int result;
    {
        FileHandle archive(std::fopen(archivePath.c_str(), "wb+"));
        if (!archive)
            return false;
        result = DownloadToFileWithRedirects(settings.release_server_base + entry.download_path,
                                             archive.get());
    }

    // Whatever the download gave is extracted; an error page or a cut-off
    // archive does not read as a zip and yields nothing.
    ExtractFlat(archivePath, *directory);

    if (result != 0)
        return false;
    return !expected.empty() && ComputeFileMd5(imagePath, local) == 0 &&
           DigestsMatch(local, expected);
}

}  // namespace vantrel
