// vantrel-release-digest BASE
//
// Downloads the release archive from BASE (scheme and host) + the release
// row's archive path, extracts it as the release fetch does, in a scratch
// directory of its own, and prints the MD5 digest text of the release image.
// Exit status: 0 digest printed, 1 usage, 2 download failed, 3 no image in
// what was downloaded, 4 local failure.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "FileDigest.h"
#include "FileHandle.h"
#include "FirmwareCatalogue.h"
#include "FirmwareDownloader.h"
#include "FlatExtraction.h"

namespace {

class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::error_code error;
        auto base = std::filesystem::temp_directory_path(error);
        if (error)
            base = "/tmp";
        std::string pattern = (base / "vantrel-release-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};


}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s BASE   (scheme and host, e.g. https://github.com)\n",
                     argv[0]);
        return 1;
    }
    std::string base = argv[1];
    while (!base.empty() && base.back() == '/')
        base.pop_back();

    const vantrel::FirmwareEntry& release = vantrel::FirmwareCatalogue::Entry(2);
    const std::string url = base + release.download_path;

    ScratchDirectory scratch;
    if (scratch.Path().empty()) {
        std::fprintf(stderr, "cannot create a scratch directory\n");
        return 4;
    }
    const std::string archivePath = scratch.Path() + release.archive_file;

    vantrel::CFirmwareDownloader downloader;
    int result;
    {
        vantrel::FileHandle archive(std::fopen(archivePath.c_str(), "wb+"));
        if (!archive) {
            std::fprintf(stderr, "cannot create %s\n", archivePath.c_str());
            return 4;
        }
        result = downloader.DownloadToFileWithRedirects(url, archive.get());
    }
    if (result != 0) {
        std::fprintf(stderr, "download of %s failed: %s (%d)\n", url.c_str(),
                     curl_easy_strerror(static_cast<CURLcode>(result)), result);
        return 2;
    }

    if (vantrel::ExtractFlat(archivePath, scratch.Path()) == 0) {
        std::fprintf(stderr, "%s did not give a zip archive with files in it\n", url.c_str());
        return 3;
    }
    const std::string imagePath = scratch.Path() + release.image_file;
    std::string digest;
    if (vantrel::ComputeFileMd5(imagePath, digest) != 0) {
        std::fprintf(stderr, "the archive from %s holds no %s\n", url.c_str(),
                     release.image_file + 1);
        return 3;
    }
    // An entry that could not be read leaves an empty file: never pin that.
    std::error_code error;
    if (std::filesystem::file_size(imagePath, error) == 0 || error) {
        std::fprintf(stderr, "%s from %s came out empty\n", release.image_file + 1, url.c_str());
        return 3;
    }
    std::printf("%s\n", digest.c_str());
    return 0;
}
