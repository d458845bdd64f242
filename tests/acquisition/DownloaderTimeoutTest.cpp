// These cases wait for libcurl's real time limits (10, 30 and 60 seconds).
// They carry the CTest label "timeout" and are meant to run in parallel.

#include <chrono>
#include <memory>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "DownloaderTestSupport.h"
#include "LoopbackServers.h"

namespace vantrel::test {
namespace {

using Clock = std::chrono::steady_clock;

struct TimedOutcome {
    TransferOutcome outcome;
    double seconds;
};

TimedOutcome Timed(Transfer transfer, const std::string& url, const std::string& initial = "")
{
    const auto start = Clock::now();
    auto outcome = RunInto(transfer, url, initial);
    return {outcome, std::chrono::duration<double>(Clock::now() - start).count()};
}

// libcurl checks its limits a little late, never early.
void ExpectTimedOutAfter(const TimedOutcome& timed, double limit)
{
    EXPECT_EQ(timed.outcome.result, CURLE_OPERATION_TIMEDOUT);
    EXPECT_GE(timed.seconds, limit - 0.5);
    EXPECT_LE(timed.seconds, limit + 5.0);
}

struct LimitCase {
    Transfer transfer;
    double wholeTransferLimit;
};

class TransferTimeout : public testing::TestWithParam<LimitCase> {};

TEST_P(TransferTimeout, SilentServerHitsTheWholeTransferLimit)
{
    SilentServer server;
    auto timed = Timed(GetParam().transfer, server.Url("/image.bin"), "old");
    ExpectTimedOutAfter(timed, GetParam().wholeTransferLimit);
    EXPECT_EQ(timed.outcome.sink, "old");
    EXPECT_EQ(server.AcceptCount(), 1u);
}

TEST_P(TransferTimeout, UnansweredConnectionHitsTheConnectLimit)
{
    NeverAcceptingServer server;
    auto timed = Timed(GetParam().transfer, server.Url("/image.bin"), "old");
    ExpectTimedOutAfter(timed, 10.0);
    EXPECT_EQ(timed.outcome.sink, "old");
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferTimeout,
                         testing::Values(LimitCase{Transfer::ToFile, 60.0},
                                         LimitCase{Transfer::ToString, 30.0},
                                         LimitCase{Transfer::ToFileWithRedirects, 60.0}),
                         [](const auto& info) {
                             return std::string(TransferName(info.param.transfer));
                         });

TEST(TransferTimeoutPartial, StalledBodyKeepsWhatArrived)
{
    auto server = StallingServer::Short("0123456789", 1000);
    auto timed = Timed(Transfer::ToString, server->Url("/portapack-h1-havoc.md5"));
    ExpectTimedOutAfter(timed, 30.0);
    EXPECT_EQ(timed.outcome.sink, "0123456789");
}

}  // namespace
}  // namespace vantrel::test
