#include "FirmwareDownloader.h"

#include <cerrno>
#include <optional>
#include <set>

#include <curl/curl.h>

#include "FileDigest.h"
#include "FlatExtraction.h"
#include "ImageReplacement.h"
#include "ServerBase.h"
#include "TemporaryFile.h"
#include "WorkingDirectory.h"

namespace vantrel {

namespace {

FetchOutcome Failed(FetchFailure failure, std::string file = {}, int errorNumber = 0,
                    std::string localPath = {})
{
    FetchOutcome outcome;
    outcome.failure = failure;
    outcome.file = std::move(file);
    outcome.error_number = errorNumber;
    outcome.local_path = std::move(localPath);
    return outcome;
}

// What a finished transfer of `file` says: libcurl's failure, the size
// limit, a write that failed into `sinkPath`, or an answer other than 2xx.
// Succeeded() when the body is complete and meant.
FetchOutcome Judge(const TransferResult& transfer, FetchFailure transferFailure,
                   const std::string& file, std::uint64_t limit, const std::string& sinkPath = {})
{
    FetchOutcome outcome;
    outcome.file = file;
    outcome.curl_code = transfer.curl_code;
    outcome.curl_text = transfer.error_text;
    outcome.http_status = transfer.http_status;
    if (transfer.curl_code == CURLE_FILESIZE_EXCEEDED) {
        outcome.failure = FetchFailure::SizeLimit;
        outcome.size_limit = limit;
    } else if (transfer.curl_code == CURLE_WRITE_ERROR) {
        outcome.failure = FetchFailure::WriteFailed;
        outcome.error_number = transfer.write_error;
        outcome.local_path = ParentFolder(sinkPath);
    } else if (transfer.curl_code != CURLE_OK) {
        outcome.failure = transferFailure;
    } else if (transfer.http_status < 200 || transfer.http_status > 299) {
        // An error page or a redirect's own body is not what was asked for.
        outcome.failure = FetchFailure::HttpStatus;
    }
    return outcome;
}

// A digest text is 32 characters; an error page in its place is shown only
// as far as it could be one.
constexpr std::size_t kShownDigestLength = 64;

FetchOutcome Mismatch(const std::string& file, const std::string& expected,
                      const std::string& computed, const TransferResult& transfer)
{
    FetchOutcome outcome = Failed(FetchFailure::DigestMismatch, file);
    outcome.http_status = transfer.http_status;
    outcome.expected_digest = expected.substr(0, kShownDigestLength);
    outcome.computed_digest = computed;
    return outcome;
}

// Why a name in the working directory cannot take a new file: a kind other
// than a regular file (NotRegularFile), else what the folder or file said.
FetchOutcome NotReplaceable(const std::string& file, const std::string& path, FileKind kind,
                            int errorNumber)
{
    if (kind == FileKind::Regular)
        return Failed(FetchFailure::WorkingDirectory, file, errorNumber, path);
    FetchOutcome outcome = Failed(FetchFailure::NotRegularFile, file, 0, path);
    outcome.file_kind = kind;
    return outcome;
}

// Why no temporary file could be made for the image.
FetchOutcome NotReady(const ImageReplacement& image, const std::string& file,
                      const std::string& imagePath, const std::string& directory)
{
    switch (image.Refusal()) {
    case InPlaceRefusal::None:
        break;
    case InPlaceRefusal::NotRegular:
        return NotReplaceable(file, imagePath, image.ImageKind(), 0);
    case InPlaceRefusal::SymbolicLink:
    case InPlaceRefusal::HardLinked: {
        FetchOutcome outcome = Failed(FetchFailure::UnsafeRewrite, file, image.Error(), imagePath);
        outcome.file_kind = image.ImageKind();
        outcome.hard_linked = image.Refusal() == InPlaceRefusal::HardLinked;
        return outcome;
    }
    }
    return Failed(FetchFailure::WorkingDirectory, file, image.Error(), directory);
}

FetchOutcome Done(const ImageReplacement& image)
{
    FetchOutcome outcome;
    outcome.rewritten_in_place = image.InPlace();
    return outcome;
}

}  // namespace

bool CFirmwareDownloader::StopAsked() const
{
    return (m_stop && m_stop->load()) || (m_progress && m_progress->StopRequested());
}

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
    // A host that can never resolve: nothing to ask, and nothing is touched.
    if (IsPlaceholderServer(settings.maker_server_base))
        return Failed(FetchFailure::NoServer);
    const std::string digestFile = BaseName(entry.digest_path);
    const std::string imageFile = entry.image_file + 1;
    const auto directory = WorkingDirectory();
    if (!directory)
        return Failed(FetchFailure::WorkingDirectory, {}, errno);
    const std::string imagePath = *directory + entry.image_file;

    // The digest is fetched even for a current image: without the server
    // there is no telling whether the local copy is still the one to flash.
    std::string expected;
    const TransferResult digest =
        TransferToString(settings.maker_server_base + entry.digest_path, expected);
    if (FetchOutcome judged =
            Judge(digest, FetchFailure::DigestTransfer, digestFile, kDigestTextLimit);
        !judged.Succeeded())
        return judged;

    std::string local;
    if (ComputeFileMd5(imagePath, local, m_stop) == 0 && DigestsMatch(local, expected))
        return {};
    if (StopAsked())
        return Failed(FetchFailure::Stopped, imageFile);

    // An image that could not be written fails now, before any download.
    FileKind kind = FileKind::Regular;
    if (!MayReplace(imagePath, &kind))
        return NotReplaceable(imageFile, imagePath, kind, errno);

    // Download into a temporary file and replace the image only once
    // verified, so that a failed transfer or an error page never stands under
    // a firmware name.
    ImageReplacement download(imagePath);
    if (!download.Ready())
        return NotReady(download, imageFile, imagePath, *directory);
    const TransferResult image =
        TransferToFile(settings.maker_server_base + entry.download_path, download.File(), false);
    if (!download.Close())
        return Failed(FetchFailure::WriteFailed, imageFile, errno, download.Folder());
    if (FetchOutcome judged =
            Judge(image, FetchFailure::ImageTransfer, imageFile, kMakerImageLimit, download.Path());
        !judged.Succeeded())
        return judged;
    if (ComputeFileMd5(download.Path(), local, m_stop) != 0)
        return StopAsked() ? Failed(FetchFailure::Stopped, imageFile)
                           : Failed(FetchFailure::WriteFailed, imageFile, errno, download.Folder());
    if (!DigestsMatch(local, expected))
        return Mismatch(imageFile, expected, local, image);
    if (!download.Commit())
        return Failed(FetchFailure::WriteFailed, imageFile, errno, imagePath);
    return Done(download);
}

FetchOutcome CFirmwareDownloader::FetchReleaseOutcome(const ServerSettings& settings)
{
    const FirmwareEntry& entry = FirmwareCatalogue::Entry(2);
    const std::string imageFile = entry.image_file + 1;
    const std::string archiveFile = entry.archive_file + 1;
    const auto directory = WorkingDirectory();
    if (!directory)
        return Failed(FetchFailure::WorkingDirectory, {}, errno);
    const std::string imagePath = *directory + entry.image_file;
    // An empty expected digest is an unpinned build: nothing can match it.
    const std::string& expected = settings.release_image_md5;

    std::string local;
    if (!expected.empty() && ComputeFileMd5(imagePath, local, m_stop) == 0 &&
        DigestsMatch(local, expected))
        return {};
    if (StopAsked())
        return Failed(FetchFailure::Stopped, imageFile);

    // An image or archive that could not be written fails now, before any
    // download.
    FileKind kind = FileKind::Regular;
    if (!MayReplace(imagePath, &kind))
        return NotReplaceable(imageFile, imagePath, kind, errno);
    ImageReplacement image(imagePath);
    if (!image.Ready())
        return NotReady(image, imageFile, imagePath, *directory);

    // The archive is kept beside the image. Where the image is rewritten in
    // place, the working directory takes no new file, so the archive stays in
    // the temporary folder only for as long as this fetch runs.
    const std::string archivePath = *directory + entry.archive_file;
    std::optional<TemporaryFile> archive;
    if (image.InPlace()) {
        archive.emplace(archivePath, SystemTemporaryFolder());
    } else {
        if (!MayReplace(archivePath, &kind))
            return NotReplaceable(archiveFile, archivePath, kind, errno);
        archive.emplace(archivePath);
    }
    if (!archive->Created())
        return Failed(FetchFailure::WorkingDirectory, archiveFile, archive->CreateError(),
                      image.InPlace() ? SystemTemporaryFolder() : *directory);

    const TransferResult transfer =
        TransferToFile(settings.release_server_base + entry.download_path, archive->File(), true);
    if (!archive->Close())
        return Failed(FetchFailure::WriteFailed, archiveFile, errno, ParentFolder(archive->Path()));
    // Nothing is unpacked from a transfer that failed or was not answered
    // with the archive.
    if (FetchOutcome judged = Judge(transfer, FetchFailure::ImageTransfer, archiveFile,
                                    kReleaseArchiveLimit, archive->Path());
        !judged.Succeeded())
        return judged;

    std::string archiveRead = archive->Path();
    if (!image.InPlace()) {
        if (!archive->Commit())
            return Failed(FetchFailure::WriteFailed, archiveFile, errno, archivePath);
        archiveRead = archivePath;
    }
    if (expected.empty())
        return Failed(FetchFailure::DigestNotPinned, imageFile);

    // The image is extracted and verified first; only an archive that holds
    // the expected image unpacks anything else.
    FlatExtraction extraction(archiveRead, {}, m_stop);
    if (!extraction.Readable())
        return Failed(FetchFailure::ArchiveUnreadable, archiveFile);
    // The image's name exactly, case included, and only once: of two entries
    // of that name there is no telling which one the release meant.
    const ImageLookup imageEntry = extraction.FindOutputName(imageFile);
    if (imageEntry.count > 1)
        return Failed(FetchFailure::AmbiguousImage, archiveFile);
    if (imageEntry.count == 0) {
        FetchOutcome outcome = Failed(FetchFailure::ImageNotInArchive, archiveFile);
        if (extraction.MoreEntries())
            outcome.skipped_entries.push_back(
                {extraction.FirstEntryPastLimit(), EntrySkip::PastEntryLimit});
        return outcome;
    }
    if (auto skip = extraction.ExtractEntryAt(imageEntry.index, image.File())) {
        if (skip->reason == EntrySkip::Stopped)
            return Failed(FetchFailure::Stopped, imageFile);
        if (skip->reason == EntrySkip::WriteFailed)
            return Failed(FetchFailure::WriteFailed, imageFile, skip->error_number, image.Folder());
        FetchOutcome outcome = Failed(FetchFailure::ImageNotInArchive, archiveFile);
        outcome.skipped_entries.push_back(std::move(*skip));
        return outcome;
    }
    if (!image.Close())
        return Failed(FetchFailure::WriteFailed, imageFile, errno, image.Folder());
    if (ComputeFileMd5(image.Path(), local, m_stop) != 0)
        return StopAsked() ? Failed(FetchFailure::Stopped, imageFile)
                           : Failed(FetchFailure::WriteFailed, imageFile, errno, image.Folder());
    if (!DigestsMatch(local, expected))
        return Mismatch(imageFile, expected, local, transfer);
    if (!image.Commit())
        return Failed(FetchFailure::WriteFailed, imageFile, errno, imagePath);

    // The rest of the release, flat as ever, but never over the other rows'
    // images or the archive itself.
    FetchOutcome outcome = Done(image);
    const std::set<std::string> reserved{archiveFile, FirmwareCatalogue::Entry(0).image_file + 1,
                                         FirmwareCatalogue::Entry(1).image_file + 1};
    extraction.ExtractAll(*directory, {imageFile}, reserved, outcome.skipped_entries);
    // The image is in place, but a stop still ends the run here.
    if (extraction.Stopped())
        outcome.failure = FetchFailure::Stopped;
    return outcome;
}

}  // namespace vantrel
