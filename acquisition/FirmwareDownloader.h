#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "FetchOutcome.h"
#include "FirmwareCatalogue.h"
#include "Progress.h"
#include "ServerSettings.h"

namespace vantrel {

// libcurl write callbacks.
std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* file);
std::size_t StringWriteCallback(char* data, std::size_t size, std::size_t count, void* text);

// A transfer's libcurl result (0 is success) and the HTTP status it ended
// with (0 when no response arrived).
struct TransferResult {
    int curl_code = 0;
    long http_status = 0;
};

// libcurl settings beyond the transfers' own. The defaults add none, which
// is what the dialog's runs use.
struct TransferTuning {
    // 0 keeps libcurl's receive buffer (16 KiB); else CURLOPT_BUFFERSIZE in
    // bytes. Larger pieces take fewer write calls and keep up with curl itself.
    long receive_buffer_bytes = 0;
};

// The per-run object through which a run downloads. Each transfer makes its
// own libcurl handle and returns libcurl's result (0 is success); HTTP error
// statuses are not failures. The caller owns and closes the file sinks.
class CFirmwareDownloader {
public:
    // A progress observer is optional; without one no progress option is set.
    // An observer whose StopRequested() turns true aborts the transfer (42).
    explicit CFirmwareDownloader(ProgressObserver* progress = nullptr, TransferTuning tuning = {})
        : m_progress(progress), m_tuning(tuning) {}

    int DownloadToFile(const std::string& url, std::FILE* file);                 // no redirects, 60 s
    int DownloadToString(const std::string& url, std::string& text);             // no redirects, 30 s
    int DownloadToFileWithRedirects(const std::string& url, std::FILE* file);    // redirects, 60 s

    // The same transfers with the HTTP status too.
    TransferResult TransferToFile(const std::string& url, std::FILE* file, bool followRedirects);
    TransferResult TransferToString(const std::string& url, std::string& text);

    // Bring a maker-server row (0 or 1) up to date in the working directory.
    // The image is replaced only by a download that matches the digest file;
    // on any failure it stays exactly as it was.
    bool FetchMakerImage(const FirmwareEntry& entry,
                         const ServerSettings& settings = CompiledServerSettings());
    // Bring the release row up to date: download the archive, extract it flat
    // (see FlatExtraction.h), verify against settings.release_image_md5.
    bool FetchRelease(const ServerSettings& settings = CompiledServerSettings());

    // The fetches above, telling why they failed.
    FetchOutcome FetchMakerImageOutcome(const FirmwareEntry& entry,
                                        const ServerSettings& settings = CompiledServerSettings());
    FetchOutcome FetchReleaseOutcome(const ServerSettings& settings = CompiledServerSettings());
    // The fetch for catalogue row `index`, as a run chooses it: rows 0 and 1
    // from the maker's server, every other value the release row.
    FetchOutcome FetchRowOutcome(int index,
                                 const ServerSettings& settings = CompiledServerSettings());

private:
    ProgressObserver* m_progress;
    TransferTuning m_tuning;
};

}  // namespace vantrel
