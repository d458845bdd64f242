#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "CurlRecorder.h"
#include "DownloaderTestSupport.h"
#include "LoopbackServers.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

std::string Pattern(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return s;
}

class CountingObserver : public ProgressObserver {
public:
    void OnProgress(ProgressPhase phase, std::uint64_t done, std::uint64_t total) override
    {
        ++calls;
        allDownload = allDownload && phase == ProgressPhase::Download;
        lastDone = done;
        lastTotal = total;
    }
    int calls = 0;
    bool allDownload = true;
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
};

// --------------------------------------------------------- the option list

struct OptionCase {
    Transfer transfer;
    const void* writer;
    bool follows;
    long timeout;
};

class DownloaderOptions : public testing::TestWithParam<OptionCase> {};

std::vector<RecordedOption> ExpectedOptions(const OptionCase& c, const std::string& url,
                                            const void* sink)
{
    std::vector<RecordedOption> expected{
        TextOption(CURLOPT_URL, url),
        PointerOption(CURLOPT_READFUNCTION, nullptr),
        PointerOption(CURLOPT_WRITEFUNCTION, c.writer),
        PointerOption(CURLOPT_WRITEDATA, sink),
    };
    if (c.follows)
        expected.push_back(LongOption(CURLOPT_FOLLOWLOCATION, 1));
    expected.push_back(LongOption(CURLOPT_NOSIGNAL, 1));
    expected.push_back(LongOption(CURLOPT_CONNECTTIMEOUT, 10));
    expected.push_back(LongOption(CURLOPT_TIMEOUT, c.timeout));
    return expected;
}

// Runs the case's transfer on a real server; returns the sink's address.
const void* RunOnce(const OptionCase& c, const std::string& url, ProgressObserver* observer,
                    std::string& text, std::FILE* file, TransferTuning tuning = {})
{
    CFirmwareDownloader downloader(observer, tuning);
    int result = 0;
    switch (c.transfer) {
    case Transfer::ToFile: result = downloader.DownloadToFile(url, file); break;
    case Transfer::ToString: result = downloader.DownloadToString(url, text); break;
    case Transfer::ToFileWithRedirects:
        result = downloader.DownloadToFileWithRedirects(url, file);
        break;
    }
    EXPECT_EQ(result, CURLE_OK);
    return c.transfer == Transfer::ToString ? static_cast<const void*>(&text)
                                            : static_cast<const void*>(file);
}

TEST_P(DownloaderOptions, SetsExactlyTheTabledOptionsInOrder)
{
    HttpServer server;
    server.Serve("/image.bin", "body");
    CurlRecorder recorder;
    std::string text;
    File file(std::tmpfile());
    const void* sink = RunOnce(GetParam(), server.Url("/image.bin"), nullptr, text, file.get());
    EXPECT_EQ(recorder.Options(), ExpectedOptions(GetParam(), server.Url("/image.bin"), sink));
    EXPECT_EQ(recorder.HandlesMade(), 1u);
}

TEST_P(DownloaderOptions, ObserverAddsOnlyTheProgressOptionsAndSeesTheBody)
{
    const std::string body = Pattern(300000);
    HttpServer server;
    server.Serve("/image.bin", body);
    CurlRecorder recorder;
    CountingObserver observer;
    std::string text;
    File file(std::tmpfile());
    const void* sink = RunOnce(GetParam(), server.Url("/image.bin"), &observer, text, file.get());

    auto options = recorder.Options();
    auto expected = ExpectedOptions(GetParam(), server.Url("/image.bin"), sink);
    ASSERT_EQ(options.size(), expected.size() + 3);
    EXPECT_EQ(std::vector(options.begin(), options.begin() + expected.size()), expected);
    EXPECT_EQ(options[expected.size()].option, CURLOPT_XFERINFOFUNCTION);
    EXPECT_NE(options[expected.size()].pointer, nullptr);
    EXPECT_EQ(options[expected.size() + 1].option, CURLOPT_XFERINFODATA);
    EXPECT_EQ(options[expected.size() + 2], LongOption(CURLOPT_NOPROGRESS, 0));

    EXPECT_GT(observer.calls, 0);
    EXPECT_TRUE(observer.allDownload);
    EXPECT_EQ(observer.lastDone, body.size());
    EXPECT_EQ(observer.lastTotal, body.size());
}

// The command line asks for curl's own 100 KiB pieces; nothing else changes.
TEST_P(DownloaderOptions, TuningAddsOnlyTheReceiveBuffer)
{
    const std::string body = Pattern(300000);
    HttpServer server;
    server.Serve("/image.bin", body);
    CurlRecorder recorder;
    std::string text;
    File file(std::tmpfile());
    TransferTuning tuning;
    tuning.receive_buffer_bytes = 100 * 1024;
    const void* sink =
        RunOnce(GetParam(), server.Url("/image.bin"), nullptr, text, file.get(), tuning);
    auto expected = ExpectedOptions(GetParam(), server.Url("/image.bin"), sink);
    expected.push_back(LongOption(CURLOPT_BUFFERSIZE, 100 * 1024));
    EXPECT_EQ(recorder.Options(), expected);
    const std::string received = GetParam().transfer == Transfer::ToString ? text : ReadAll(file.get());
    EXPECT_EQ(received, body);
}

// A display names the file and tells how its transfer ended.
TEST_P(DownloaderOptions, ObserverHearsWhereATransferBeginsAndHowItEnds)
{
    struct Recorder : ProgressObserver {
        void OnProgress(ProgressPhase, std::uint64_t, std::uint64_t) override { events += "p"; }
        void OnTransferBegin(const std::string& url) override { events += "[" + url + "]"; }
        void OnTransferEnd(int code, long status) override
        {
            events += "(" + std::to_string(code) + "," + std::to_string(status) + ")";
        }
        std::string events;
    } observer;
    HttpServer server;
    server.Serve("/missing.md5", "not here", 404, "text/plain");
    std::string text;
    File file(std::tmpfile());
    RunOnce(GetParam(), server.Url("/missing.md5"), &observer, text, file.get());
    const std::string begin = "[" + server.Url("/missing.md5") + "]";
    ASSERT_EQ(observer.events.rfind(begin, 0), 0u) << observer.events;
    const std::string end = "(0,404)";
    ASSERT_GE(observer.events.size(), begin.size() + end.size());
    EXPECT_EQ(observer.events.substr(observer.events.size() - end.size()), end) << observer.events;
    EXPECT_EQ(observer.events.find_first_not_of('p', begin.size()),
              observer.events.size() - end.size());
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, DownloaderOptions,
    testing::Values(
        OptionCase{Transfer::ToFile, reinterpret_cast<const void*>(&FileWriteCallback), false, 60},
        OptionCase{Transfer::ToString, reinterpret_cast<const void*>(&StringWriteCallback), false,
                   30},
        OptionCase{Transfer::ToFileWithRedirects,
                   reinterpret_cast<const void*>(&FileWriteCallback), true, 60}),
    [](const auto& info) { return std::string(TransferName(info.param.transfer)); });

TEST(Downloader, FailedHandleCreationGivesTwoAndLeavesTheFileUntouched)
{
    CurlRecorder recorder;
    recorder.FailHandleCreation();
    CFirmwareDownloader downloader;
    File file(std::tmpfile());
    std::fputs("kept", file.get());
    EXPECT_EQ(downloader.DownloadToFile("http://127.0.0.1:9/x", file.get()), CURLE_FAILED_INIT);
    EXPECT_EQ(downloader.DownloadToFileWithRedirects("http://127.0.0.1:9/x", file.get()),
              CURLE_FAILED_INIT);
    std::string text = "kept";
    EXPECT_EQ(downloader.DownloadToString("http://127.0.0.1:9/x", text), CURLE_FAILED_INIT);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(recorder.Options().empty());
    // The caller's file is still open and usable.
    EXPECT_EQ(ReadAll(file.get()), "kept");
}

// ------------------------------------------------------- the write callbacks

TEST(WriteCallbacks, NullDataOrSinkIsRefused)
{
    const std::size_t refused = static_cast<std::size_t>(-1);
    char data[] = "abc";
    std::string text = "x";
    File file(std::tmpfile());
    EXPECT_EQ(FileWriteCallback(nullptr, 1, 3, file.get()), refused);
    EXPECT_EQ(StringWriteCallback(nullptr, 1, 3, &text), refused);
    EXPECT_EQ(StringWriteCallback(data, 1, 3, nullptr), refused);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(ReadAll(file.get()), "");
}

TEST(WriteCallbacks, AcceptEveryByteAndAppend)
{
    char data[] = "abcdef";
    std::string text = "x";
    File file(std::tmpfile());
    EXPECT_EQ(StringWriteCallback(data, 1, 6, &text), 6u);
    EXPECT_EQ(StringWriteCallback(data, 1, 0, &text), 0u);
    EXPECT_EQ(text, "xabcdef");
    EXPECT_EQ(FileWriteCallback(data, 1, 6, file.get()), 6u);
    EXPECT_EQ(ReadAll(file.get()), "abcdef");
}

// --------------------------------------------------------- served answers

class EveryTransfer : public testing::TestWithParam<Transfer> {
protected:
    HttpServer server;
    CurlRecorder recorder;  // passes everything through
};

TEST_P(EveryTransfer, ErrorPageReachesTheSinkAsSuccess)
{
    const std::string page = "<html><body><h1>404 Not Found</h1></body></html>";
    server.Serve("/missing.md5", page, 404, "text/html");
    auto outcome = RunInto(GetParam(), server.Url("/missing.md5"));
    EXPECT_EQ(outcome.result, CURLE_OK);
    EXPECT_EQ(outcome.sink, page);
}

TEST_P(EveryTransfer, BodyIsAppendedAfterWhatTheSinkHeld)
{
    const std::string body = Pattern(70000);
    server.Serve("/image.bin", body);
    auto outcome = RunInto(GetParam(), server.Url("/image.bin"), "earlier text\n");
    EXPECT_EQ(outcome.result, CURLE_OK);
    EXPECT_EQ(outcome.sink, "earlier text\n" + body);
}

TEST_P(EveryTransfer, EmptyBodyLeavesTheSinkUnchanged)
{
    server.Serve("/empty", "");
    auto outcome = RunInto(GetParam(), server.Url("/empty"), "before");
    EXPECT_EQ(outcome.result, CURLE_OK);
    EXPECT_EQ(outcome.sink, "before");
}

TEST_P(EveryTransfer, RedirectIsFollowedOnlyByTheRedirectingTransfer)
{
    server.Redirect("/latest.zip", "/releases/v2.zip", 302, "moved");
    server.Serve("/releases/v2.zip", "archive bytes");
    auto outcome = RunInto(GetParam(), server.Url("/latest.zip"));
    EXPECT_EQ(outcome.result, CURLE_OK);
    if (GetParam() == Transfer::ToFileWithRedirects) {
        EXPECT_EQ(outcome.sink, "archive bytes");
        EXPECT_EQ(server.RequestedPaths(),
                  (std::vector<std::string>{"/latest.zip", "/releases/v2.zip"}));
    } else {
        EXPECT_EQ(outcome.sink, "moved");
        EXPECT_FALSE(server.WasRequested("/releases/v2.zip"));
    }
}

TEST_P(EveryTransfer, EachCallOpensItsOwnConnection)
{
    std::mutex mutex;
    std::vector<int> peers;
    server.Handle("/peer", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        peers.push_back(request.remote_port);
        response.set_content("x", "text/plain");
    });
    RunInto(GetParam(), server.Url("/peer"));
    RunInto(GetParam(), server.Url("/peer"));
    std::lock_guard lock(mutex);
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_NE(peers[0], peers[1]);
}

TEST_P(EveryTransfer, CutConnectionKeepsTheBytesThatArrived)
{
    auto cutOff = CutOffServer::Short("first part", 1000);
    auto outcome = RunInto(GetParam(), cutOff->Url("/image.bin"), "old|");
    EXPECT_EQ(outcome.result, CURLE_PARTIAL_FILE);
    EXPECT_EQ(outcome.sink, "old|first part");
}

// Asks to stop once some bytes are in, while the server stalls mid-body.
class StoppingObserver : public ProgressObserver {
public:
    void OnProgress(ProgressPhase, std::uint64_t done, std::uint64_t) override { seen = done; }
    bool StopRequested() override { return seen > 0; }
    std::uint64_t seen = 0;
};

TEST_P(EveryTransfer, StopRequestAbortsAndKeepsTheBytesThatArrived)
{
    auto stalling = StallingServer::Short("first part", 1000);
    StoppingObserver observer;
    auto outcome = RunInto(GetParam(), stalling->Url("/image.bin"), "old|", &observer);
    EXPECT_EQ(outcome.result, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(outcome.sink, "old|first part");
}

TEST_P(EveryTransfer, RefusedConnectionLeavesTheSinkUntouched)
{
    int port;
    {
        SilentServer closedSoon;  // take a free port, then give it back
        port = closedSoon.Port();
    }
    auto outcome = RunInto(GetParam(), LoopbackBaseUrl(port) + "/image.bin", "old");
    EXPECT_EQ(outcome.result, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(outcome.sink, "old");
}

INSTANTIATE_TEST_SUITE_P(Transfers, EveryTransfer,
                         testing::Values(Transfer::ToFile, Transfer::ToString,
                                         Transfer::ToFileWithRedirects),
                         [](const auto& info) { return std::string(TransferName(info.param)); });

// ------------------------------------------------------------- full disk

class FileTransfer : public testing::TestWithParam<Transfer> {};

TEST_P(FileTransfer, FullDiskEndsWithWriteError)
{
    HttpServer server;
    server.Serve("/image.bin", Pattern(1 << 20));
    File full(std::fopen("/dev/full", "wb"));
    ASSERT_TRUE(full) << "/dev/full is needed";
    CFirmwareDownloader downloader;
    int result = GetParam() == Transfer::ToFile
                     ? downloader.DownloadToFile(server.Url("/image.bin"), full.get())
                     : downloader.DownloadToFileWithRedirects(server.Url("/image.bin"), full.get());
    EXPECT_EQ(result, CURLE_WRITE_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Transfers, FileTransfer,
                         testing::Values(Transfer::ToFile, Transfer::ToFileWithRedirects),
                         [](const auto& info) { return std::string(TransferName(info.param)); });

// ------------------------------------------------------------------ HTTPS

struct TlsCase {
    const char* name;
    bool trusted;       // the test's certificate is added to the trusted set
    bool viaLocalhost;  // URL names localhost (the certificate's name) or 127.0.0.1
    int expected;
};

class DownloaderTls : public testing::TestWithParam<std::tuple<TlsCase, Transfer>> {};

TEST_P(DownloaderTls, VerifiesCertificateAndHostName)
{
    const auto& [c, transfer] = GetParam();
    HttpsServer server;  // certificate for "localhost" only
    server.Serve("/release.zip", "archive bytes");
    TempDir dir;
    CurlRecorder recorder;
    if (c.trusted) {
        server.Certificate().WritePem(dir.File("trusted.pem"));
        recorder.TrustCertificateFile(dir.File("trusted.pem"));
    }
    const std::string url = c.viaLocalhost ? server.LocalhostUrl("/release.zip")
                                           : server.Url("/release.zip");
    auto outcome = RunInto(transfer, url);
    EXPECT_EQ(outcome.result, c.expected);
    if (c.expected == CURLE_OK) {
        EXPECT_EQ(outcome.sink, "archive bytes");
    } else {
        EXPECT_EQ(outcome.sink, "");
        EXPECT_EQ(server.RequestCount(), 0u) << "no request may pass a failed TLS check";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloaderTls,
    testing::Combine(
        testing::Values(TlsCase{"UntrustedCertificate", false, true, CURLE_PEER_FAILED_VERIFICATION},
                        TlsCase{"HostNameMismatch", true, false, CURLE_PEER_FAILED_VERIFICATION},
                        TlsCase{"TrustedAndMatching", true, true, CURLE_OK}),
        testing::Values(Transfer::ToString, Transfer::ToFileWithRedirects)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               TransferName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace vantrel::test
