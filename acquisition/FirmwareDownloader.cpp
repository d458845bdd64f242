#include "FirmwareDownloader.h"

#include <memory>

#include <curl/curl.h>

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
};

constexpr long kConnectTimeoutSeconds = 10;

TransferResult RunTransfer(const std::string& url, const TransferSettings& settings,
                           ProgressObserver* observer, const TransferTuning& tuning)
{
    EasyHandle handle(curl_easy_init());
    if (!handle)
        return {CURLE_FAILED_INIT, 0};

    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, settings.writer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, settings.sink);
    if (settings.followRedirects)
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, settings.timeoutSeconds);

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
    if (observer)
        observer->OnTransferEnd(result.curl_code, result.http_status);
    return result;
}

}  // namespace

TransferResult CFirmwareDownloader::TransferToFile(const std::string& url, std::FILE* file,
                                                   bool followRedirects)
{
    return RunTransfer(url, {&FileWriteCallback, file, followRedirects, 60}, m_progress, m_tuning);
}

TransferResult CFirmwareDownloader::TransferToString(const std::string& url, std::string& text)
{
    return RunTransfer(url, {&StringWriteCallback, &text, false, 30}, m_progress, m_tuning);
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
