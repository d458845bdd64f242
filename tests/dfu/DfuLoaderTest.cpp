// The DFU loader and the wait for the HackRF it brings up, against the
// simulated ROM bootloader below libusb.

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "DfuFixtures.h"
#include "DfuLoader.h"
#include "hackrf_sim.h"

namespace vantrel::test {
namespace {

using dfu::DfuOutcome;
using hackrf_sim::DeviceConfig;
using hackrf_sim::DfuBytes;
using std::chrono::milliseconds;

// The total counts the 16-byte header that LpcBootImage puts in front, so Payload(9000) asks it
// for 8984 bytes and yields 9000. The subtraction is unsigned, so total must be at least 16.
DfuBytes Payload(std::size_t total = 9000) { return hackrf_sim::LpcBootImage(total - 16, 3); }

// The shape argument is a plain function pointer, so only lambdas without captures fit. That still
// lets a lambda call GetParam(), which is static in gtest. Null keeps the simulator's default DFU
// device.
DeviceConfig Dfu(void (*shape)(DeviceConfig&) = nullptr) {
    DeviceConfig config = hackrf_sim::DfuModeDevice();
    if (shape) shape(config);
    return config;
}

// "DNLOAD 0 2048", "GETSTATUS", ...: what the device was sent, in order.
std::vector<std::string> DfuLog(int device = 0) {
    std::vector<std::string> lines;
    for (const auto& r : hackrf_sim::DfuRequests(device)) {
        switch (r.request) {
            case hackrf_sim::kDfuDnload:
                // For a DNLOAD the value field carries the block number and length the block's
                // size, which is how the expected lists below read.
                lines.push_back("DNLOAD " + std::to_string(r.value) + " " + std::to_string(r.length));
                break;
            case hackrf_sim::kDfuGetStatus: lines.push_back("GETSTATUS"); break;
            case hackrf_sim::kDfuClrStatus: lines.push_back("CLRSTATUS"); break;
            case hackrf_sim::kDfuAbort: lines.push_back("ABORT"); break;
            // A request outside the four above is logged by its number instead of dropped, so it
            // still shows up in the order of the log.
            default: lines.push_back("request " + std::to_string(r.request));
        }
    }
    return lines;
}

std::vector<std::string> Downloads(int device = 0) {
    std::vector<std::string> lines = DfuLog(device);
    // rfind with position 0 can only match at the start of the line. It returns 0 for a DNLOAD
    // line, which reads as false and keeps it, and npos for any other line, which reads as true
    // and removes it.
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("DNLOAD", 0); }),
                lines.end());
    return lines;
}

// Progress reports, and a stop request after a number of them.
class Recorder : public ProgressObserver {
public:
    // The default of -1 never asks for a stop, because StopRequested tests for a value of at least
    // 0 first.
    explicit Recorder(int stop_after = -1) : stop_after_(stop_after) {}
    void OnProgress(ProgressPhase phase, std::uint64_t done, std::uint64_t total) override {
        EXPECT_EQ(phase, ProgressPhase::DfuLoad);
        reports.emplace_back(done, total);
    }
    // The comparison is strict because the loader's first report comes before any block. With
    // stop_after 2 the answer turns true at the third report: the start at 0 bytes, then one for
    // each of two blocks.
    bool StopRequested() override { return stop_after_ >= 0 && int(reports.size()) > stop_after_; }

    // Pairs of bytes done and bytes in total, in the order they were reported.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;

private:
    int stop_after_;
};

// Shared fixture for the plain tests and, through inheritance, for the parameterized suites, so
// the leak checks in TearDown cover successful, failing and cancelled loads alike.
class DfuLoader : public ::testing::Test {
protected:
    // The simulated bus outlives a single test. Expectations such as one DFU device in a scan, or
    // device 0 being the one just added, hold only from an empty start.
    void SetUp() override { hackrf_sim::Reset(); }
    // gtest runs this after a failed ASSERT too. Every way out of the loader and the wait must
    // therefore close its handle, release its interface and end its libusb session.
    void TearDown() override {
        EXPECT_EQ(hackrf_sim::OpenHandles(), 0) << "a device handle stayed open";
        EXPECT_EQ(hackrf_sim::ClaimedInterfaces(), 0) << "an interface stayed claimed";
        EXPECT_EQ(hackrf_sim::LiveContexts(), 0) << "a libusb session was not ended";
    }
};

TEST_F(DfuLoader, LoadsInTransferSizeBlocksAndTheHackRFComesUp) {
    DeviceConfig config = Dfu();
    config.serial = "0000000000000000000000000000beef";
    hackrf_sim::AddDevice(config);
    const DfuBytes payload = Payload(9000);
    // The scan has to come before the load, since WaitForNewHackrf needs the earlier picture of
    // the bus to tell a newly arrived HackRF from one already there.
    const dfu::BusScan before = dfu::ScanBus();
    EXPECT_EQ(before.dfu_devices, 1);
    EXPECT_TRUE(before.hackrfs.empty());

    Recorder progress;
    dfu::DfuLoadOptions options;
    options.progress = &progress;
    const dfu::DfuResult result = dfu::LoadIntoRam(payload, options);
    ASSERT_EQ(result.outcome, DfuOutcome::Loaded) << result.failed_request;
    EXPECT_TRUE(result.left_bus);
    EXPECT_EQ(result.transfer_size, 2048);
    EXPECT_EQ(result.bytes_sent, payload.size());
    EXPECT_EQ(hackrf_sim::DfuRam(), payload);
    // 9000 bytes in blocks of 2048 make four full blocks (8192 bytes) and a last one of 808. The
    // zero-length DNLOAD after them carries the next block number, 5, and closes the download.
    EXPECT_EQ(Downloads(), (std::vector<std::string>{"DNLOAD 0 2048", "DNLOAD 1 2048", "DNLOAD 2 2048",
                                                     "DNLOAD 3 2048", "DNLOAD 4 808", "DNLOAD 5 0"}));
    ASSERT_FALSE(progress.reports.empty());
    // Progress starts with a report of 0 bytes before anything is sent and ends with the full
    // size, so an observer sees both ends of the range.
    EXPECT_EQ(progress.reports.front(), std::make_pair(std::uint64_t(0), std::uint64_t(payload.size())));
    EXPECT_EQ(progress.reports.back(), std::make_pair(std::uint64_t(payload.size()), std::uint64_t(payload.size())));

    const dfu::WaitResult up = dfu::WaitForNewHackrf(before);
    EXPECT_EQ(up.outcome, dfu::WaitOutcome::Up);
    EXPECT_EQ(up.serial, config.serial);
    EXPECT_EQ(up.product_id, hackrf_sim::kProductHackRFOne);
}

// One device setup and the exact DNLOAD sequence it must produce. The list also fixes the number
// and place of the closing zero-length block.
struct BlockCase {
    const char* name;
    std::uint16_t transfer_size;
    int poll_timeout_ms;
    std::vector<std::string> downloads;  // of a 5000-byte payload
};

// DfuLoader already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in Test a second time.
class DfuLoaderBlocks : public DfuLoader, public ::testing::WithParamInterface<BlockCase> {};

// Blocks follow the functional descriptor (at most a page, as Linux
// allows), and the status polls wait as long as the device asks: the
// simulated ROM stalls a poll that comes sooner.
TEST_P(DfuLoaderBlocks, FollowTheFunctionalDescriptorAndThePollTimeout) {
    DeviceConfig config = Dfu();
    config.dfu.transfer_size = GetParam().transfer_size;
    config.dfu.poll_timeout_ms = GetParam().poll_timeout_ms;
    hackrf_sim::AddDevice(config);
    const DfuBytes payload = Payload(5000);
    const dfu::DfuResult result = dfu::LoadIntoRam(payload);
    ASSERT_EQ(result.outcome, DfuOutcome::Loaded) << result.failed_request << " " << result.usb_error_text;
    EXPECT_EQ(hackrf_sim::DfuRam(), payload);
    EXPECT_EQ(Downloads(), GetParam().downloads);
}

// The 5000 bytes split as 2 x 2048 + 904, as 4 x 1024 + 904, or, when the descriptor offers 8192
// and the page limit cuts that to 4096, as 4096 + 904. LongPoll expects the same blocks as
// Rom2048: a longer poll timeout changes the pace, not the split.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DfuLoaderBlocks,
    ::testing::Values(BlockCase{"Rom2048", 2048, 5, {"DNLOAD 0 2048", "DNLOAD 1 2048", "DNLOAD 2 904", "DNLOAD 3 0"}},
                      BlockCase{"Small1024NoWait", 1024, 0,
                                {"DNLOAD 0 1024", "DNLOAD 1 1024", "DNLOAD 2 1024", "DNLOAD 3 1024",
                                 "DNLOAD 4 904", "DNLOAD 5 0"}},
                      BlockCase{"LongPoll", 2048, 120,
                                {"DNLOAD 0 2048", "DNLOAD 1 2048", "DNLOAD 2 904", "DNLOAD 3 0"}},
                      BlockCase{"LargerThanAPage", 8192, 5, {"DNLOAD 0 4096", "DNLOAD 1 904", "DNLOAD 2 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The devices on the bus and how a load must end with them. An empty device list stands for an
// empty bus, and a usb_error of 0 means that no libusb call is to blame.
struct FaultCase {
    const char* name;
    std::vector<DeviceConfig> devices;
    DfuOutcome outcome;
    int usb_error;
    const char* failed_request;  // LoadFailed only
    std::uint8_t dfu_status;     // LoadFailed only
    bool stays_in_dfu_mode;
    std::uint8_t dfu_state = hackrf_sim::kDfuError;  // LoadFailed: the last state reported
};

class DfuLoaderFault : public DfuLoader, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DfuLoaderFault, EndsWithItsOutcome) {
    for (const DeviceConfig& config : GetParam().devices) hackrf_sim::AddDevice(config);
    // At the 2048-byte transfer size 9000 bytes make blocks 0 to 4, so the faults set for blocks 1
    // and 2 strike in the middle of the load.
    const dfu::DfuResult result = dfu::LoadIntoRam(Payload(9000));
    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_EQ(result.usb_error, GetParam().usb_error) << result.usb_error_text;
    // The request, status and state describe a device that answered during the load. They are
    // compared for LoadFailed only, and status_read must be true there, or the status and state
    // would say nothing about the device.
    if (GetParam().outcome == DfuOutcome::LoadFailed) {
        EXPECT_EQ(result.failed_request, GetParam().failed_request);
        EXPECT_TRUE(result.status_read);
        EXPECT_EQ(result.dfu_status, GetParam().dfu_status);
        EXPECT_EQ(result.dfu_state, GetParam().dfu_state);
    }
    // With an empty bus there is no device whose mode could be asked for, so the NoDevice case
    // skips this check.
    if (!GetParam().devices.empty()) {
        EXPECT_EQ(hackrf_sim::InDfuMode(), GetParam().stays_in_dfu_mode);
    }
}

// The simulator's block settings count from 1 while the loader's messages count from 0:
// stall_block 3 is reported as "DNLOAD of block 2", error_block 2 as "block 1". The text names
// DNLOAD when the transfer itself failed and only the block when the status after it was bad. With
// 4096 bytes of RAM, blocks 0 and 1 fill it exactly and block 2 is the first refused.
INSTANTIATE_TEST_SUITE_P(
    Faults, DfuLoaderFault,
    ::testing::Values(
        FaultCase{"NoDevice", {}, DfuOutcome::NoDevice, 0, "", 0, false},
        FaultCase{"RunningHackRFOnly", {DeviceConfig{}}, DfuOutcome::NoDevice, 0, "", 0, false},
        FaultCase{"TwoInDfuMode", {Dfu(), Dfu()}, DfuOutcome::SeveralDevices, 0, "", 0, true},
        FaultCase{"NoPermission", {Dfu([](DeviceConfig& c) { c.open_error = LIBUSB_ERROR_ACCESS; })},
                  DfuOutcome::OpenFailed, LIBUSB_ERROR_ACCESS, "", 0, true},
        FaultCase{"Busy", {Dfu([](DeviceConfig& c) { c.claim_error = LIBUSB_ERROR_BUSY; })},
                  DfuOutcome::OpenFailed, LIBUSB_ERROR_BUSY, "", 0, true},
        FaultCase{"StallMidLoad", {Dfu([](DeviceConfig& c) { c.dfu.stall_block = 3; })}, DfuOutcome::LoadFailed,
                  LIBUSB_ERROR_PIPE, "DNLOAD of block 2", hackrf_sim::kDfuErrStalledPkt, true},
        FaultCase{"BadStatus", {Dfu([](DeviceConfig& c) { c.dfu.error_block = 2; })}, DfuOutcome::LoadFailed, 0,
                  "block 1", hackrf_sim::kDfuErrWrite, true},
        // A bad status fails the block whatever state comes with it.
        FaultCase{"BadStatusOutsideDfuError", {Dfu([](DeviceConfig& c) {
                      // The device reports a write error together with dfuDNLOAD-IDLE, the state
                      // of a healthy load. A loader that looked at the state alone would carry on,
                      // so the case expects LoadFailed with that state passed on unchanged.
                      c.dfu.error_block = 2;
                      c.dfu.error_state = hackrf_sim::kDfuDnloadIdle;
                  })},
                  DfuOutcome::LoadFailed, 0, "block 1", hackrf_sim::kDfuErrWrite, true, hackrf_sim::kDfuDnloadIdle},
        // The device took part of a block: refused at the transfer, before
        // the status that would also say so.
        FaultCase{"ShortBlock", {Dfu([](DeviceConfig& c) {
                      // The second block, block 1, is taken for only 100 of its 2048 bytes. libusb
                      // gives a short control transfer as a byte count and not as an error code,
                      // so the count must be compared with the block size; the result then carries
                      // LIBUSB_ERROR_OTHER.
                      c.dfu.short_block = 2;
                      c.dfu.short_bytes = 100;
                  })},
                  DfuOutcome::LoadFailed, LIBUSB_ERROR_OTHER, "DNLOAD of block 1", hackrf_sim::kDfuErrNotDone, true},
        FaultCase{"RamTooSmall", {Dfu([](DeviceConfig& c) { c.dfu.ram_size = 4096; })}, DfuOutcome::LoadFailed,
                  LIBUSB_ERROR_PIPE, "DNLOAD of block 2", hackrf_sim::kDfuErrAddress, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed or interrupted attempt leaves the ROM in dfuERROR or mid-load;
// the next one clears that and loads the whole payload.
TEST_F(DfuLoader, RetryAfterAStallLoadsEverything) {
    // The same device serves both attempts and is not set up again in between, so the test relies
    // on the stall striking once.
    hackrf_sim::AddDevice(Dfu([](DeviceConfig& c) { c.dfu.stall_block = 2; }));
    const DfuBytes payload = Payload(9000);
    ASSERT_EQ(dfu::LoadIntoRam(payload).outcome, DfuOutcome::LoadFailed);
    // This pins the starting point of the retry: the ROM really is in dfuERROR, so the second load
    // succeeds only if it clears that state before its first block.
    EXPECT_EQ(hackrf_sim::DfuStateOf(), hackrf_sim::kDfuError);
    const dfu::DfuResult retry = dfu::LoadIntoRam(payload);
    EXPECT_EQ(retry.outcome, DfuOutcome::Loaded);
    EXPECT_EQ(hackrf_sim::DfuRam(), payload);
}

TEST_F(DfuLoader, CancelBetweenBlocksAbortsAndLeavesTheDeviceReady) {
    hackrf_sim::AddDevice(Dfu());
    const DfuBytes payload = Payload(9000);
    Recorder stop_after_two(2);  // the start, then two blocks
    dfu::DfuLoadOptions options;
    options.progress = &stop_after_two;
    const dfu::DfuResult result = dfu::LoadIntoRam(payload, options);
    EXPECT_EQ(result.outcome, DfuOutcome::Cancelled);
    // Two blocks of 2048 bytes had gone out when the stop was seen, and bytes_sent counts just
    // those.
    EXPECT_EQ(result.bytes_sent, 4096u);
    EXPECT_TRUE(hackrf_sim::InDfuMode());
    // The abort must bring the ROM back to dfuIDLE. Left in the middle of a download, it would
    // still be waiting for block 2.
    EXPECT_EQ(hackrf_sim::DfuStateOf(), hackrf_sim::kDfuIdle);
    const auto log = DfuLog();
    EXPECT_EQ(log.back(), "ABORT");
    EXPECT_EQ(std::count(log.begin(), log.end(), "DNLOAD 2 2048"), 0);

    // The flag is already set when the load begins, which checks the second way to cancel, without
    // an observer.
    std::atomic<bool> cancel{true};
    dfu::DfuLoadOptions flagged;
    flagged.cancel = &cancel;
    EXPECT_EQ(dfu::LoadIntoRam(payload, flagged).outcome, DfuOutcome::Cancelled);

    // A full load on the same device shows that neither cancelled attempt left anything behind
    // that blocks or shifts the next one.
    EXPECT_EQ(dfu::LoadIntoRam(payload).outcome, DfuOutcome::Loaded);
    EXPECT_EQ(hackrf_sim::DfuRam(), payload);
}

// The ROM starts the image as soon as it has the closing block, so it may
// be gone before it acknowledges that block, or before the status request
// after it: either way the load is done.
struct LeavingCase {
    const char* name;
    int close_error;  // what the closing DNLOAD returns; 0: acknowledged
};

class DfuLoaderLeaving : public DfuLoader, public ::testing::WithParamInterface<LeavingCase> {};

// Errors that would fail an ordinary block are accepted here because they hit the closing,
// zero-length DNLOAD. By then the payload is complete, so bytes_sent must be the full size even
// when that request returns an error.
TEST_P(DfuLoaderLeaving, AtTheManifestIsSuccess) {
    hackrf_sim::AddDevice(Dfu([](DeviceConfig& c) { c.dfu.close_error = GetParam().close_error; }));
    const DfuBytes payload = Payload(5000);
    const dfu::DfuResult result = dfu::LoadIntoRam(payload);
    EXPECT_EQ(result.outcome, DfuOutcome::Loaded) << result.failed_request << " " << result.usb_error_text;
    EXPECT_TRUE(result.left_bus);
    EXPECT_EQ(result.bytes_sent, payload.size());
    EXPECT_EQ(hackrf_sim::DfuRam(), payload);
    EXPECT_FALSE(hackrf_sim::InDfuMode());
}

INSTANTIATE_TEST_SUITE_P(Manifest, DfuLoaderLeaving,
                         ::testing::Values(LeavingCase{"AfterTheAcknowledgement", 0},
                                           LeavingCase{"BeforeTheAcknowledgement", LIBUSB_ERROR_NO_DEVICE},
                                           LeavingCase{"DuringTheAcknowledgement", LIBUSB_ERROR_IO}),
                         [](const auto& info) { return std::string(info.param.name); });

// This device does not leave by itself after the closing block. It stays in dfuMANIFEST-WAIT-RESET
// until the host resets it, so the load counts as done only once the loader has issued that reset.
// The result keeps the last state read before it.
TEST_F(DfuLoader, DfuElevenManifestEndsWithTheUsbReset) {
    hackrf_sim::AddDevice(Dfu([](DeviceConfig& c) {
        c.dfu.manifest = hackrf_sim::DfuConfig::Manifest::WaitForReset;
        c.dfu.poll_timeout_ms = 20;
    }));
    const dfu::DfuResult result = dfu::LoadIntoRam(Payload(3000));
    EXPECT_EQ(result.outcome, DfuOutcome::Loaded);
    EXPECT_TRUE(result.left_bus);
    EXPECT_EQ(result.dfu_state, hackrf_sim::kDfuManifestWaitReset);
    EXPECT_FALSE(hackrf_sim::InDfuMode());
}

TEST_F(DfuLoader, WaitTakesTheComebackDelayAndReportsAsItGoes) {
    hackrf_sim::AddDevice(Dfu([](DeviceConfig& c) { c.dfu.comeback_ms = 400; }));
    const dfu::BusScan before = dfu::ScanBus();
    // The 400 ms run from the moment the device leaves, which happens inside LoadIntoRam. A clock
    // started after that call could miss part of the delay and measure less than 400 ms.
    const auto start = std::chrono::steady_clock::now();  // before the device leaves
    ASSERT_EQ(dfu::LoadIntoRam(Payload()).outcome, DfuOutcome::Loaded);
    int ticks = 0;
    dfu::WaitOptions options;
    options.poll = milliseconds(50);
    options.on_wait = [&](milliseconds, milliseconds limit) {
        ++ticks;
        EXPECT_EQ(limit, options.limit);
    };
    const dfu::WaitResult up = dfu::WaitForNewHackrf(before, options);
    EXPECT_EQ(up.outcome, dfu::WaitOutcome::Up);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(400));
    // Polling every 50 ms leaves room for several reports in 400 ms, but the number depends on
    // scheduling, so only one is required.
    EXPECT_GE(ticks, 1);
}

TEST_F(DfuLoader, WaitEndsAtItsLimitWhenTheImageNeverStarts) {
    hackrf_sim::AddDevice(Dfu([](DeviceConfig& c) { c.dfu.never_back = true; }));
    const dfu::BusScan before = dfu::ScanBus();
    ASSERT_EQ(dfu::LoadIntoRam(Payload()).outcome, DfuOutcome::Loaded);
    dfu::WaitOptions options;
    options.limit = milliseconds(400);
    options.poll = milliseconds(50);
    // Started after the load, so it times the wait alone. The lower bound shows that the wait does
    // not give up early; the upper one is loose, so that a slow machine does not fail the test.
    const auto start = std::chrono::steady_clock::now();
    const dfu::WaitResult result = dfu::WaitForNewHackrf(before, options);
    EXPECT_EQ(result.outcome, dfu::WaitOutcome::TimedOut);
    EXPECT_FALSE(result.seen_unopenable);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(400));
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(10000));
}

TEST_F(DfuLoader, WaitStopsOnCancel) {
    hackrf_sim::AddDevice(Dfu([](DeviceConfig& c) { c.dfu.never_back = true; }));
    // Set before the wait starts, so the outcome must be Cancelled and not TimedOut. Nothing is
    // loaded here, and no new HackRF could end the wait first.
    std::atomic<bool> cancel{true};
    dfu::WaitOptions options;
    options.cancel = &cancel;
    EXPECT_EQ(dfu::WaitForNewHackrf(dfu::ScanBus(), options).outcome, dfu::WaitOutcome::Cancelled);
}

// A second HackRF that was running all along is not the one that came up.
TEST_F(DfuLoader, WaitIgnoresAHackRFThatWasAlreadyThere) {
    // The order of the two AddDevice calls matters: the running HackRF becomes device 0 and the
    // one in DFU mode device 1, which the last check relies on.
    DeviceConfig running;
    running.serial = "000000000000000000000000000000aa";
    hackrf_sim::AddDevice(running);
    DeviceConfig held = Dfu([](DeviceConfig& c) { c.dfu.comeback_ms = 100; });
    held.serial = "000000000000000000000000000000bb";
    hackrf_sim::AddDevice(held);
    const dfu::BusScan before = dfu::ScanBus();
    EXPECT_EQ(before.dfu_devices, 1);
    EXPECT_EQ(before.hackrfs.size(), 1u);
    ASSERT_EQ(dfu::LoadIntoRam(Payload()).outcome, DfuOutcome::Loaded);
    const dfu::WaitResult up = dfu::WaitForNewHackrf(before);
    EXPECT_EQ(up.outcome, dfu::WaitOutcome::Up);
    // Both devices are HackRFs on the bus by now, so the serial is what shows that the wait picked
    // the new arrival.
    EXPECT_EQ(up.serial, held.serial);
    // Device 0 is the HackRF that was already running. Its empty RAM shows that the payload went
    // to the other device.
    EXPECT_EQ(hackrf_sim::DfuRam(0), DfuBytes{});
}

}  // namespace
}  // namespace vantrel::test
