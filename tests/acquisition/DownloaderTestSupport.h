#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "FirmwareDownloader.h"

namespace vantrel::test {

// One of the three transfers, with its sink read back as text afterwards.
enum class Transfer { ToFile, ToString, ToFileWithRedirects };

inline const char* TransferName(Transfer t)
{
    switch (t) {
    case Transfer::ToFile: return "DownloadToFile";
    case Transfer::ToString: return "DownloadToString";
    case Transfer::ToFileWithRedirects: return "DownloadToFileWithRedirects";
    }
    return "?";
}

// The body limit that each transfer carries.
inline std::uint64_t LimitOf(Transfer t)
{
    switch (t) {
    case Transfer::ToFile: return kMakerImageLimit;
    case Transfer::ToString: return kDigestTextLimit;
    case Transfer::ToFileWithRedirects: return kReleaseArchiveLimit;
    }
    return 0;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads a stream's whole content from the start, leaving its position at the end.
inline std::string ReadAll(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string content;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, n);
    return content;
}

struct TransferOutcome {
    int result;
    std::string sink;  // the text, or the file's content
};

// Runs `transfer` into a sink that already holds `initial`.
inline TransferOutcome RunInto(Transfer transfer, const std::string& url,
                               const std::string& initial = "",
                               ProgressObserver* observer = nullptr)
{
    CFirmwareDownloader downloader(observer);
    if (transfer == Transfer::ToString) {
        std::string text = initial;
        int result = downloader.DownloadToString(url, text);
        return {result, text};
    }
    File file(std::tmpfile());
    std::fwrite(initial.data(), 1, initial.size(), file.get());
    int result = transfer == Transfer::ToFile
                     ? downloader.DownloadToFile(url, file.get())
                     : downloader.DownloadToFileWithRedirects(url, file.get());
    return {result, ReadAll(file.get())};
}

}  // namespace vantrel::test
