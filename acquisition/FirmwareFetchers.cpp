#include "FirmwareDownloader.h"

#include <cerrno>
#include <cstdio>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include "FileDigest.h"
#include "FileHandle.h"
#include "FlatExtraction.h"
#include "TemporaryFile.h"
#include "WorkingDirectory.h"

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

FetchOutcome Failed(FetchFailure failure, int errorNumber = 0)
{
    FetchOutcome outcome;
    outcome.failure = failure;
    outcome.error_number = errorNumber;
    return outcome;
}

FetchOutcome TransferFailed(FetchFailure failure, const TransferResult& transfer)
{
    FetchOutcome outcome;
    outcome.failure = failure;
    outcome.curl_code = transfer.curl_code;
    outcome.http_status = transfer.http_status;
    return outcome;
}

// A digest text is 32 characters; an error page in its place is shown only
// as far as it could be one.
constexpr std::size_t kShownDigestLength = 64;

FetchOutcome Mismatch(const std::string& expected, const std::string& computed,
                      const TransferResult& transfer)
{
    FetchOutcome outcome = TransferFailed(FetchFailure::DigestMismatch, transfer);
    outcome.curl_code = 0;
    outcome.expected_digest = expected.substr(0, kShownDigestLength);
    outcome.computed_digest = computed;
    return outcome;
}

}  // namespace

bool CFirmwareDownloader::FetchMakerImage(const FirmwareEntry& entry,
                                          const ServerSettings& settings)
{
    return FetchMakerImageOutcome(entry, settings).Succeeded();
}

bool CFirmwareDownloader::FetchRelease(const ServerSettings& settings)
{
    return FetchReleaseOutcome(settings).Succeeded();
}

FetchOutcome CFirmwareDownloader::FetchRowOutcome(int index, const ServerSettings& settings)
{
    if (index == 0 || index == 1)
        return FetchMakerImageOutcome(FirmwareCatalogue::Entry(index), settings);
    return FetchReleaseOutcome(settings);
}

FetchOutcome CFirmwareDownloader::FetchMakerImageOutcome(const FirmwareEntry& entry,
                                                         const ServerSettings& settings)
{
    // A row without a digest file cannot be checked, so it is never fetched.
    if (entry.source != FirmwareSource::MakerServer || !entry.digest_path)
        return Failed(FetchFailure::DigestTransfer);
    const auto directory = WorkingDirectory();
    if (!directory)
        return Failed(FetchFailure::WorkingDirectory, errno);
    const std::string imagePath = *directory + entry.image_file;

    // The digest is fetched even for a current image: without the server
    // there is no telling whether the local copy is still the one to flash.
    std::string expected;
    const TransferResult digest =
        TransferToString(settings.maker_server_base + entry.digest_path, expected);
    if (digest.curl_code != 0)
        return TransferFailed(FetchFailure::DigestTransfer, digest);

    std::string local;
    if (ComputeFileMd5(imagePath, local) == 0 && DigestsMatch(local, expected))
        return {};

    // An image that could not be written fails now, before any download.
    if (!MayReplace(imagePath))
        return Failed(FetchFailure::WorkingDirectory, errno);

    // Download beside the image and replace it only once verified, so that a
    // failed transfer or an error page never stands under a firmware name.
    TemporaryFile download(imagePath);
    if (!download.Created())
        return Failed(FetchFailure::WorkingDirectory, download.CreateError());
    const TransferResult image =
        TransferToFile(settings.maker_server_base + entry.download_path, download.File(), false);
    const int writeError = errno;
    if (!download.Close())
        return Failed(FetchFailure::WriteFailed, errno);
    if (image.curl_code == CURLE_WRITE_ERROR)
        return Failed(FetchFailure::WriteFailed, writeError);
    if (image.curl_code != 0)
        return TransferFailed(FetchFailure::ImageTransfer, image);
    if (ComputeFileMd5(download.Path(), local) != 0)
        return Failed(FetchFailure::WriteFailed, errno);
    if (!DigestsMatch(local, expected))
        return Mismatch(expected, local, image);
    if (!download.Commit())
        return Failed(FetchFailure::WriteFailed, errno);
    return {};
}

FetchOutcome CFirmwareDownloader::FetchReleaseOutcome(const ServerSettings& settings)
{
    const FirmwareEntry& entry = FirmwareCatalogue::Entry(2);
    const auto directory = WorkingDirectory();
    if (!directory)
        return Failed(FetchFailure::WorkingDirectory, errno);
    const std::string imagePath = *directory + entry.image_file;
    // An empty expected digest is an unpinned build: nothing can match it.
    const std::string& expected = settings.release_image_md5;

    std::string local;
    if (!expected.empty() && ComputeFileMd5(imagePath, local) == 0 &&
        DigestsMatch(local, expected))
        return {};

    const std::string archivePath = *directory + entry.archive_file;
    TransferResult archiveTransfer;
    {
        FileHandle archive(std::fopen(archivePath.c_str(), "wb+"));
        if (!archive)
            return Failed(FetchFailure::WorkingDirectory, errno);
        archiveTransfer = TransferToFile(settings.release_server_base + entry.download_path,
                                         archive.get(), true);
    }

    // Whatever the download gave is extracted; an error page or a cut-off
    // archive does not read as a zip and yields nothing.
    ExtractFlat(archivePath, *directory);

    if (expected.empty())
        return Failed(FetchFailure::DigestNotPinned);
    if (archiveTransfer.curl_code != 0)
        return TransferFailed(FetchFailure::ImageTransfer, archiveTransfer);
    ComputeFileMd5(imagePath, local);
    if (!DigestsMatch(local, expected))
        return Mismatch(expected, local, archiveTransfer);
    return {};
}

}  // namespace vantrel
