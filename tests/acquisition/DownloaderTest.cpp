#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "CurlRecorder.h"
#include "DownloaderTestSupport.h"
#include "KitPlatform.h"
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

// A body of `size` bytes, or of the transfer's limit if that is smaller.
std::size_t Fitting(Transfer transfer, std::size_t size)
{
    return std::min<std::size_t>(size, LimitOf(transfer));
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
    long limit;
};

class DownloaderOptions : public testing::TestWithParam<OptionCase> {};

// The transfers' options, in the order they are set. The first eight are the
// original table (the write callback now reached through the bounded sink);
// after them come the protocol, redirect and size limits, and the buffer for
// libcurl's error text.
std::vector<RecordedOption> ExpectedOptions(const OptionCase& c, const std::string& url,
                                            const void* sink)
{
    std::vector<RecordedOption> expected{
        TextOption(CURLOPT_URL, url),
        PointerOption(CURLOPT_READFUNCTION, nullptr),
        PointerOption(CURLOPT_WRITEFUNCTION, reinterpret_cast<const void*>(&BoundedWriteCallback)),
        BoundedSinkOption(sink, c.writer, c.limit),
    };
    if (c.follows)
        expected.push_back(LongOption(CURLOPT_FOLLOWLOCATION, 1));
    expected.push_back(LongOption(CURLOPT_NOSIGNAL, 1));
    expected.push_back(LongOption(CURLOPT_CONNECTTIMEOUT, 10));
    expected.push_back(LongOption(CURLOPT_TIMEOUT, c.timeout));
    expected.push_back(TextOption(CURLOPT_PROTOCOLS_STR, "http,https"));
    if (c.follows) {
        const bool https = url.rfind("https://", 0) == 0;
        expected.push_back(TextOption(CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https"));
        expected.push_back(LongOption(CURLOPT_MAXREDIRS, 10));
    }
    expected.push_back(LongOption(CURLOPT_MAXFILESIZE_LARGE, c.limit));
    expected.push_back(LongOption(CURLOPT_ERRORBUFFER, 1));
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
    // The static libcurl of the Windows build makes one handle more for its
    // connection cache, and the link-time wrap sees that call there too.
    EXPECT_EQ(recorder.HandlesMade(), kOnWindows ? 2u : 1u);
}

TEST_P(DownloaderOptions, ObserverAddsOnlyTheProgressOptionsAndSeesTheBody)
{
    const std::string body = Pattern(Fitting(GetParam().transfer, 300000));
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
    const std::string body = Pattern(Fitting(GetParam().transfer, 300000));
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
        OptionCase{Transfer::ToFile, reinterpret_cast<const void*>(&FileWriteCallback), false, 60,
                   16 << 20},
        OptionCase{Transfer::ToString, reinterpret_cast<const void*>(&StringWriteCallback), false,
                   30, 4096},
        OptionCase{Transfer::ToFileWithRedirects,
                   reinterpret_cast<const void*>(&FileWriteCallback), true, 60, 256 << 20}),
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
    const std::string body = Pattern(Fitting(GetParam(), 70000));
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
    // The fetchers name the cause from this.
    const TransferResult transfer = downloader.TransferToFile(
        server.Url("/image.bin"), full.get(), GetParam() == Transfer::ToFileWithRedirects);
    EXPECT_EQ(transfer.curl_code, CURLE_WRITE_ERROR);
    EXPECT_EQ(transfer.write_error, ENOSPC);
}

INSTANTIATE_TEST_SUITE_P(Transfers, FileTransfer,
                         testing::Values(Transfer::ToFile, Transfer::ToFileWithRedirects),
                         [](const auto& info) { return std::string(TransferName(info.param)); });

// ------------------------------------------------------------------ HTTPS

#if VANTREL_TEST_TLS  // an HTTPS server of the test's own needs OpenSSL, which the Windows build goes without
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

#endif

// ------------------------------------------------------------ body limits

// A body one byte past each transfer's limit, announced in the head (libcurl
// refuses it before any byte) or sent without a length (the write callback
// cuts it off). Either way the transfer fails with 63 and the sink never
// holds more than the limit.
class BodyLimit : public testing::TestWithParam<std::tuple<Transfer, bool>> {};

TEST_P(BodyLimit, BodyPastTheLimitEndsTheTransfer)
{
    const auto [transfer, announced] = GetParam();
    const std::uint64_t limit = LimitOf(transfer);
    std::unique_ptr<SocketServer> server;
    if (announced)
        server = CutOffServer::Short("", limit + 1);
    else
        server = std::make_unique<EndlessBodyServer>(limit + (8u << 20));
    auto outcome = RunInto(transfer, server->Url("/image.bin"));
    EXPECT_EQ(outcome.result, CURLE_FILESIZE_EXCEEDED);
    EXPECT_LE(outcome.sink.size(), limit);
    if (announced) {
        EXPECT_EQ(outcome.sink, "");
    } else {
        // Cut off as soon as the limit was passed, not when the server gave up.
        auto* endless = static_cast<EndlessBodyServer*>(server.get());
        EXPECT_LT(endless->BodyBytesSent(), limit + (8u << 20));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, BodyLimit,
    testing::Combine(testing::Values(Transfer::ToFile, Transfer::ToString,
                                     Transfer::ToFileWithRedirects),
                     testing::Bool()),
    [](const auto& info) {
        return std::string(TransferName(std::get<0>(info.param))) +
               (std::get<1>(info.param) ? "_AnnouncedLength" : "_WithoutLength");
    });

class BodyAtTheLimit : public testing::TestWithParam<Transfer> {};

TEST_P(BodyAtTheLimit, ArrivesWhole)
{
    const std::uint64_t limit = LimitOf(GetParam());
    EndlessBodyServer server(limit);
    auto outcome = RunInto(GetParam(), server.Url("/image.bin"));
    EXPECT_EQ(outcome.result, CURLE_OK);
    EXPECT_EQ(outcome.sink.size(), limit);
}

// The archive's 256 MiB would only repeat the same count at more cost.
INSTANTIATE_TEST_SUITE_P(Transfers, BodyAtTheLimit,
                         testing::Values(Transfer::ToFile, Transfer::ToString),
                         [](const auto& info) { return std::string(TransferName(info.param)); });

TEST(BoundedWriteCallback, RefusesTheBlockThatWouldPassTheLimit)
{
    std::string text;
    BoundedSink bounded{&StringWriteCallback, &text, 5};
    char data[] = "abcdef";
    EXPECT_EQ(BoundedWriteCallback(data, 1, 3, &bounded), 3u);
    EXPECT_EQ(BoundedWriteCallback(data, 1, 2, &bounded), 2u);
    EXPECT_FALSE(bounded.over_limit);
    EXPECT_EQ(BoundedWriteCallback(data, 1, 1, &bounded), 0u);
    EXPECT_TRUE(bounded.over_limit);
    EXPECT_EQ(text, "abcab");
    EXPECT_EQ(bounded.received, 5u);
}

// ------------------------------------------------------------- protocols

TEST_P(EveryTransfer, OnlyHttpAndHttpsAreSpoken)
{
    for (const char* url : {"ftp://127.0.0.1:9/image.bin", "file:///etc/hostname",
                            "dict://127.0.0.1:9/image.bin"}) {
        auto outcome = RunInto(GetParam(), url, "old");
        EXPECT_EQ(outcome.result, CURLE_UNSUPPORTED_PROTOCOL) << url;
        EXPECT_EQ(outcome.sink, "old") << url;
    }
}

#if VANTREL_TEST_TLS  // an HTTPS server of the test's own needs OpenSSL, which the Windows build goes without
// Where a followed redirect may lead. The https servers' certificate is
// trusted and the URLs name localhost, so only the redirect rules decide.
struct RedirectCase {
    const char* name;
    bool fromHttps;
    enum Target { Http, Https, File, Ftp } target;
    int expected;
    bool upperCase = false;  // the first URL's scheme spelt "HTTPS://"
};

void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class RedirectTarget : public testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectTarget, IsFollowedOnlyWhereAllowed)
{
    const RedirectCase& c = GetParam();
    HttpsServer https;
    HttpServer http;
    TempDir dir;
    https.Certificate().WritePem(dir.File("trusted.pem"));
    CurlRecorder recorder;
    recorder.TrustCertificateFile(dir.File("trusted.pem"));
    https.Serve("/target.zip", "archive bytes");
    http.Serve("/target.zip", "archive bytes");

    std::string location;
    switch (c.target) {
    case RedirectCase::Http: location = http.Url("/target.zip"); break;
    case RedirectCase::Https: location = https.LocalhostUrl("/target.zip"); break;
    case RedirectCase::File: location = "file:///etc/hostname"; break;
    case RedirectCase::Ftp: location = "ftp://127.0.0.1:" + std::to_string(http.Port()) + "/x"; break;
    }
    HttpServer& start = c.fromHttps ? static_cast<HttpServer&>(https) : http;
    start.Redirect("/latest.zip", location);
    std::string url = c.fromHttps ? https.LocalhostUrl("/latest.zip") : http.Url("/latest.zip");
    if (c.upperCase)
        url.replace(0, 5, "HTTPS");

    auto outcome = RunInto(Transfer::ToFileWithRedirects, url);
    EXPECT_EQ(outcome.result, c.expected);
    if (c.expected == CURLE_OK) {
        EXPECT_EQ(outcome.sink, "archive bytes");
    } else {
        EXPECT_EQ(outcome.sink, "");
        EXPECT_EQ(https.RequestCount("/target.zip") + http.RequestCount("/target.zip"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectTarget,
    testing::Values(RedirectCase{"HttpsToHttpsIsFollowed", true, RedirectCase::Https, CURLE_OK},
                    RedirectCase{"HttpsToHttpIsRefused", true, RedirectCase::Http,
                                 CURLE_UNSUPPORTED_PROTOCOL},
                    // A scheme is the same in any case: still https, still no way down.
                    RedirectCase{"UpperCaseHttpsToHttpIsRefused", true, RedirectCase::Http,
                                 CURLE_UNSUPPORTED_PROTOCOL, true},
                    RedirectCase{"HttpToHttpIsFollowed", false, RedirectCase::Http, CURLE_OK},
                    RedirectCase{"HttpToHttpsIsFollowed", false, RedirectCase::Https, CURLE_OK},
                    RedirectCase{"HttpToFileIsRefused", false, RedirectCase::File,
                                 CURLE_UNSUPPORTED_PROTOCOL},
                    RedirectCase{"HttpToFtpIsRefused", false, RedirectCase::Ftp,
                                 CURLE_UNSUPPORTED_PROTOCOL}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

// Each of /hop/0 ... /hop/N-1 sends the client on to the next; /hop/N answers.
void ServeHops(HttpServer& server, int hops)
{
    for (int i = 0; i < hops; ++i)
        server.Redirect("/hop/" + std::to_string(i), "/hop/" + std::to_string(i + 1));
    server.Serve("/hop/" + std::to_string(hops), "archive bytes");
}

TEST(Redirects, TenAreFollowed)
{
    HttpServer server;
    ServeHops(server, 10);
    auto outcome = RunInto(Transfer::ToFileWithRedirects, server.Url("/hop/0"));
    EXPECT_EQ(outcome.result, CURLE_OK);
    EXPECT_EQ(outcome.sink, "archive bytes");
}

TEST(Redirects, TheEleventhEndsTheTransfer)
{
    HttpServer server;
    ServeHops(server, 1000);
    auto outcome = RunInto(Transfer::ToFileWithRedirects, server.Url("/hop/0"));
    EXPECT_EQ(outcome.result, CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(outcome.sink, "");
    EXPECT_EQ(server.RequestCount(), 11u);
}

// --------------------------------------------------------- failure texts

TEST(TransferResult, CarriesLibcurlsOwnTextOfAFailure)
{
    CFirmwareDownloader downloader;
    std::string text;
#if VANTREL_TEST_TLS
    HttpsServer server;
    const TransferResult untrusted = downloader.TransferToString(server.LocalhostUrl("/x.md5"), text);
    EXPECT_EQ(untrusted.curl_code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_NE(untrusted.error_text.find("certificate"), std::string::npos) << untrusted.error_text;
#endif

    auto limited = CutOffServer::Short("", 5000);
    const TransferResult tooLong = downloader.TransferToString(limited->Url("/x.md5"), text);
    EXPECT_EQ(tooLong.curl_code, CURLE_FILESIZE_EXCEEDED);
    EXPECT_EQ(tooLong.error_text, curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));

    HttpServer fine;
    fine.Serve("/x.md5", "digest");
    const TransferResult ok = downloader.TransferToString(fine.Url("/x.md5"), text);
    EXPECT_EQ(ok.curl_code, CURLE_OK);
    EXPECT_EQ(ok.http_status, 200);
    EXPECT_EQ(ok.error_text, "");
}

}  // namespace
}  // namespace vantrel::test
