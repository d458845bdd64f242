#include "FirmwareDownloader.h"

#include <cctype>
#include <cerrno>
#include <memory>
#include <string_view>

#include <curl/curl.h>

#include "FileDigest.h"
#include "PlatformDigest.h"

// libcurl's process-wide set-up is left to the first curl_easy_init. Older
// libcurl did that set-up without a lock, which made the implicit call unsafe
// once other threads exist; since 7.84.0 curl_global_init takes a lock when
// curl_version_info reports CURL_VERSION_THREADSAFE, and Debian's 7.88 does.
// The implicit call goes through the same locked path, so no explicit
// curl_global_init is needed. The global clean-up is never called.

namespace vantrel {

std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* file)
{
    if (!data)
        return static_cast<std::size_t>(-1);
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

std::size_t StringWriteCallback(char* data, std::size_t size, std::size_t count, void* text)
{
    if (!text || !data)
        return static_cast<std::size_t>(-1);
    static_cast<std::string*>(text)->append(data, size * count);
    return count;
}

std::size_t BoundedWriteCallback(char* data, std::size_t size, std::size_t count, void* bounded)
{
    auto* sink = static_cast<BoundedSink*>(bounded);
    const std::uint64_t length = static_cast<std::uint64_t>(size) * count;
    if (length > sink->limit - sink->received) {
        sink->over_limit = true;
        return 0;
    }
    errno = 0;
    const std::size_t taken = sink->write(data, size, count, sink->sink);
    if (taken != count)
        sink->write_error = errno;
    else
        sink->received += length;
    return taken;
}

namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// libcurl calls the progress function often without anything new; pass on
// only changes, and ask each time whether the observer wants the transfer
// stopped.
struct ProgressRelay {
    ProgressObserver* observer;
    curl_off_t done = -1;
    curl_off_t total = -1;
};

int RelayProgress(void* data, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
                  curl_off_t)
{
    auto* relay = static_cast<ProgressRelay*>(data);
    if (downloadNow != relay->done || downloadTotal != relay->total) {
        relay->done = downloadNow;
        relay->total = downloadTotal;
        relay->observer->OnProgress(ProgressPhase::Download,
                                    static_cast<std::uint64_t>(downloadNow),
                                    static_cast<std::uint64_t>(downloadTotal));
    }
    // Non-zero makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK;
    // it calls this about once a second even while nothing arrives.
    return relay->observer->StopRequested() ? 1 : 0;
}

struct TransferSettings {
    curl_write_callback writer;
    void* sink;
    bool followRedirects;
    long timeoutSeconds;
    std::uint64_t maxBytes;
    const HttpRequest* request = nullptr;  // headers, token and the rest, when given
};

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A file sink that hashes what it writes.
struct HashingFile {
    std::FILE* file;
    StreamDigest* hash;
};

std::size_t HashingFileWriteCallback(char* data, std::size_t size, std::size_t count, void* sink)
{
    auto* target = static_cast<HashingFile*>(sink);
    const std::size_t taken = FileWriteCallback(data, size, count, target->file);
    if (taken == count && target->hash)
        target->hash->Update(data, size * count);
    return taken;
}

constexpr long kConnectTimeoutSeconds = 10;

// Schemes are case-insensitive: "HTTPS://" is https too.
bool IsHttps(const std::string& url)
{
    static constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size())
        return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i])
            return false;
    return true;
}

TransferResult RunTransfer(const std::string& url, const TransferSettings& settings,
                           ProgressObserver* observer, const TransferTuning& tuning)
{
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        TransferResult failed;
        failed.curl_code = CURLE_FAILED_INIT;
        failed.error_text = curl_easy_strerror(CURLE_FAILED_INIT);
        return failed;
    }

    BoundedSink bounded{settings.writer, settings.sink, settings.maxBytes};
    char errorText[CURL_ERROR_SIZE] = "";

    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &BoundedWriteCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(&bounded));
    if (settings.followRedirects)
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, settings.timeoutSeconds);
    // libcurl 7.88 would otherwise also speak ftp, file, smb and more, and
    // follow a redirect from https down to plain http.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    if (settings.followRedirects) {
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(url) ? "https" : "http,https");
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, kRedirectLimit);
    }
    // Refuses a body whose announced length is too large before any of it
    // arrives; BoundedWriteCallback catches the ones sent without a length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxBytes));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    std::unique_ptr<curl_slist, SlistFree> headers;
    if (const HttpRequest* request = settings.request) {
        for (const std::string& line : request->headers) {
            curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
            if (!longer)
                break;
            headers.release();
            headers.reset(longer);
        }
        if (headers)
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        if (!request->bearer_token.empty()) {
            // libcurl's own bearer auth, not a header line: it is not sent on
            // to another host after a redirect (CURLOPT_UNRESTRICTED_AUTH off).
            curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
            curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, request->bearer_token.c_str());
        }
        if (!request->user_agent.empty())
            curl_easy_setopt(h, CURLOPT_USERAGENT, request->user_agent.c_str());
        if (request->low_speed_seconds > 0) {
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request->low_speed_seconds);
        }
    }

    ProgressRelay relay{observer};
    if (observer) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &RelayProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void*>(&relay));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    if (tuning.receive_buffer_bytes > 0)
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, tuning.receive_buffer_bytes);

    if (observer)
        observer->OnTransferBegin(url);
    TransferResult result;
    result.curl_code = curl_easy_perform(h);
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        result.http_status = status;
    result.received = bounded.received;
    if (settings.request) {
        for (const std::string& name : settings.request->response_headers) {
            // -1: the last request of a redirect chain, whose answer is the one kept.
            curl_header* header = nullptr;
            if (curl_easy_header(h, name.c_str(), 0, CURLH_HEADER, -1, &header) == CURLHE_OK &&
                header)
                result.headers[name] = header->value;
        }
    }
    if (bounded.over_limit)
        result.curl_code = CURLE_FILESIZE_EXCEEDED;
    if (result.curl_code == CURLE_WRITE_ERROR)
        result.write_error = bounded.write_error;
    if (result.curl_code != CURLE_OK) {
        // The limit's refusal reads to libcurl as a failed write; say what it was.
        result.error_text = errorText[0] != '\0' && !bounded.over_limit
                                ? errorText
                                : curl_easy_strerror(static_cast<CURLcode>(result.curl_code));
    }
    if (observer)
        observer->OnTransferEnd(result.curl_code, result.http_status);
    return result;
}

}  // namespace

TransferResult CFirmwareDownloader::TransferToFile(const std::string& url, std::FILE* file,
                                                   bool followRedirects)
{
    return RunTransfer(url,
                       {&FileWriteCallback, file, followRedirects, 60,
                        followRedirects ? kReleaseArchiveLimit : kMakerImageLimit},
                       m_progress, m_tuning);
}

TransferResult CFirmwareDownloader::TransferToString(const std::string& url, std::string& text)
{
    return RunTransfer(url, {&StringWriteCallback, &text, false, 30, kDigestTextLimit}, m_progress, m_tuning);
}

TransferResult CFirmwareDownloader::Transfer(const HttpRequest& request, std::string& text)
{
    TransferSettings settings{&StringWriteCallback, &text, request.follow_redirects,
                              request.timeout_seconds, request.limit, &request};
    return RunTransfer(request.url, settings, m_progress, m_tuning);
}

TransferResult CFirmwareDownloader::Transfer(const HttpRequest& request, std::FILE* file,
                                             StreamDigest* hash)
{
    HashingFile sink{file, hash};
    TransferSettings settings{&HashingFileWriteCallback, &sink, request.follow_redirects,
                              request.timeout_seconds, request.limit, &request};
    return RunTransfer(request.url, settings, m_progress, m_tuning);
}

int CFirmwareDownloader::DownloadToFile(const std::string& url, std::FILE* file)
{
    return TransferToFile(url, file, false).curl_code;
}

int CFirmwareDownloader::DownloadToString(const std::string& url, std::string& text)
{
    return TransferToString(url, text).curl_code;
}

int CFirmwareDownloader::DownloadToFileWithRedirects(const std::string& url, std::FILE* file)
{
    return TransferToFile(url, file, true).curl_code;
}

}  // namespace vantrel
