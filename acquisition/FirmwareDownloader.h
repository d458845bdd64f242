#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "FetchOutcome.h"
#include "FirmwareCatalogue.h"
#include "Progress.h"
#include "ServerSettings.h"

namespace vantrel {

class StreamDigest;

// libcurl write callbacks.
std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* file);
std::size_t StringWriteCallback(char* data, std::size_t size, std::size_t count, void* text);

// The most that each kind of body may hold. Each lies far above what it
// carries (a 32-character digest text, a 1 MiB flash image, a release archive
// of a few MiB), so only a broken or hostile server reaches it; the image's
// limit stays above the flash size so that the flash writer's own "too large"
// still speaks for a plausible oversized image.
inline constexpr std::uint64_t kDigestTextLimit = 4u << 10;        // DownloadToString
inline constexpr std::uint64_t kMakerImageLimit = 16u << 20;       // DownloadToFile
inline constexpr std::uint64_t kReleaseArchiveLimit = 256u << 20;  // DownloadToFileWithRedirects
// Redirects that a following transfer takes before it gives up.
inline constexpr long kRedirectLimit = 10;

// The write data of every transfer: counts the body against its limit on its
// way to `write` (one of the callbacks above), because libcurl's own size
// limit only sees bodies that announce their length.
struct BoundedSink {
    std::size_t (*write)(char*, std::size_t, std::size_t, void*);
    void* sink;
    std::uint64_t limit;
    std::uint64_t received = 0;
    bool over_limit = false;  // a block was refused because it passed the limit
    int write_error = 0;      // errno of a block that `write` did not take whole
};
// Refuses (returns 0 for) the block that would pass the limit; libcurl then
// ends the transfer, and the transfer reports CURLE_FILESIZE_EXCEEDED.
std::size_t BoundedWriteCallback(char* data, std::size_t size, std::size_t count, void* bounded);

// A transfer's libcurl result (0 is success) and the HTTP status it ended
// with (0 when no response arrived).
struct TransferResult {
    int curl_code = 0;
    long http_status = 0;
    std::string error_text;  // libcurl's description of a failure; empty on success
    int write_error = 0;     // with CURLE_WRITE_ERROR: errno of the failed write
    std::uint64_t received = 0;  // body bytes taken by the sink
    // With HttpRequest::response_headers: the last answer's value of each
    // header asked for that it carried, under the name as asked.
    std::map<std::string, std::string> headers;
};

// A transfer with more to say than the fixed ones: request headers, a bearer
// token, response headers to keep, its own limits.
struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;           // "Name: value" lines
    // Sent as "Authorization: Bearer ..." to the host of `url` only: libcurl
    // drops it on a redirect to any other host or port. Never logged.
    std::string bearer_token;
    std::vector<std::string> response_headers;  // names of headers to keep
    std::string user_agent;                     // empty: none
    bool follow_redirects = false;              // at most kRedirectLimit, https stays https
    std::uint64_t limit = kDigestTextLimit;     // most body bytes taken
    long timeout_seconds = 30;                  // 0: no overall limit
    // With no overall limit: a transfer that moves fewer than
    // kLowSpeedBytes per second for this long is given up.
    long low_speed_seconds = 0;
};
inline constexpr long kLowSpeedBytes = 1024;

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
//
// Every transfer speaks only http and https. A transfer that follows
// redirects takes at most kRedirectLimit of them, and one that starts at an
// https URL follows them only to https. A body that passes its limit ends the
// transfer with CURLE_FILESIZE_EXCEEDED (63); what arrived before stays in
// the sink.
class CFirmwareDownloader {
public:
    // A progress observer is optional; without one no progress option is set.
    // An observer whose StopRequested() turns true aborts the transfer (42).
    // A stop flag ends the hashing and the unpacking between two blocks
    // (FetchFailure::Stopped); a transfer ends through the observer.
    explicit CFirmwareDownloader(ProgressObserver* progress = nullptr, TransferTuning tuning = {},
                                 const std::atomic<bool>* stop = nullptr)
        : m_progress(progress), m_tuning(tuning), m_stop(stop) {}

    int DownloadToFile(const std::string& url, std::FILE* file);               // no redirects, 60 s, 16 MiB
    int DownloadToString(const std::string& url, std::string& text);           // no redirects, 30 s, 4 KiB
    int DownloadToFileWithRedirects(const std::string& url, std::FILE* file);  // redirects, 60 s, 256 MiB

    // The same transfers with the HTTP status and libcurl's text too. A file
    // transfer has the image's limit without redirects, the archive's with them.
    TransferResult TransferToFile(const std::string& url, std::FILE* file, bool followRedirects);
    TransferResult TransferToString(const std::string& url, std::string& text);
    // A request of the caller's own into a string, or into a file with every
    // byte also passed to `hash` (when given).
    TransferResult Transfer(const HttpRequest& request, std::string& text);
    TransferResult Transfer(const HttpRequest& request, std::FILE* file,
                            StreamDigest* hash = nullptr);

    // Bring a maker-server row (0 or 1) up to date in the working directory.
    // The image is replaced only by a download that matches the digest file;
    // on any failure it stays exactly as it was. In a working directory that
    // may not be written, an existing image that may is rewritten in place
    // from a verified copy in the system's temporary folder.
    bool FetchMakerImage(const FirmwareEntry& entry,
                         const ServerSettings& settings = CompiledServerSettings());
    // Bring the release row up to date: download the archive beside the image,
    // extract the image from it and verify it against
    // settings.release_image_md5, and only then extract the rest of the
    // archive flat (see FlatExtraction.h), never over another row's image.
    // A failed download keeps the older archive; nothing is unpacked from an
    // archive whose image does not verify.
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
    bool StopAsked() const;

    ProgressObserver* m_progress;
    TransferTuning m_tuning;
    const std::atomic<bool>* m_stop;
};

}  // namespace vantrel
