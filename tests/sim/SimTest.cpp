// The real libhackrf (static archive) against the simulated device: the
// simulator must answer the way libhackrf 2022.09.1 sees a HackRF One.

#include "hackrf_sim.h"

#include <libhackrf/hackrf.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// A global inside libhackrf, reachable because the library is linked statically. It holds the
// result of the last failed libusb call, and hackrf_error_name turns it into text for
// HACKRF_ERROR_LIBUSB.
extern "C" int last_libusb_error;

namespace {

using hackrf_sim::DeviceConfig;
using hackrf_sim::RequestRecord;

// libusb.h is not included here, so these repeat its error values: -3 access denied, -4 no device,
// -6 busy, -9 pipe, which is a stalled request.
constexpr int kNoDevice = -4;  // LIBUSB_ERROR_NO_DEVICE
constexpr int kAccess = -3;
constexpr int kBusy = -6;
constexpr int kPipe = -9;

// Common ground for the tests: a fresh simulator and a cleared libhackrf error. Tests add their
// devices first, then call Open(), and call ExpectAllReleased() once hackrf_exit() has run.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        hackrf_sim::Reset();
        // This belongs to libhackrf and not to the simulator. An error from an earlier test would
        // otherwise decide the text that ErrorText() returns.
        last_libusb_error = 0;
    }

    // Starts the library and opens the first device.
    hackrf_device* Open() {
        // EXPECT and not ASSERT, because the function returns a value. On failure it gives null,
        // so callers assert the pointer before using it.
        EXPECT_EQ(hackrf_init(), HACKRF_SUCCESS);
        hackrf_device* device = nullptr;
        EXPECT_EQ(hackrf_open(&device), HACKRF_SUCCESS);
        return device;
    }

    // Every path must leave no handle, no claim and no context behind.
    static void ExpectAllReleased() {
        EXPECT_EQ(hackrf_sim::OpenHandles(), 0);
        EXPECT_EQ(hackrf_sim::ClaimedInterfaces(), 0);
        EXPECT_EQ(hackrf_sim::LiveContexts(), 0);
        // Each libusb_init needs its libusb_exit. Unlike the live count, this compares the totals
        // since Reset().
        EXPECT_EQ(hackrf_sim::InitCount(), hackrf_sim::ExitCount());
    }

    // For HACKRF_ERROR_LIBUSB the text depends on last_libusb_error at the time of the call, so
    // ask before another failing call replaces it.
    static std::string ErrorText(int result) {
        return hackrf_error_name(static_cast<hackrf_error>(result));
    }
};

// 256 bytes, one flash page and the most that a single write request may carry.
std::vector<unsigned char> Page(unsigned char fill) {
    return std::vector<unsigned char>(256, fill);
}

// The process's memory map names every shared library loaded. A libusb-1.0 among them would mean
// that calls could reach real hardware instead of the simulator.
TEST(SimLinkage, RealLibusbIsNotLoaded) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) EXPECT_EQ(line.find("libusb-1.0"), std::string::npos) << line;
}

TEST_F(SimTest, OpenAndCloseReleaseEverything) {
    hackrf_sim::AddDevice();
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(hackrf_sim::OpenHandles(), 1);
    EXPECT_EQ(hackrf_sim::ClaimedInterfaces(), 1);
    // A refused exit must leave the context alive, as the next line checks; the exit after the
    // close is the one that counts.
    EXPECT_EQ(hackrf_exit(), HACKRF_ERROR_NOT_LAST_DEVICE);  // still open: no libusb_exit
    EXPECT_EQ(hackrf_sim::LiveContexts(), 1);
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_sim::InitCount(), 1);
    ExpectAllReleased();

    // Close sends exactly one request: transceiver mode OFF.
    const auto requests = hackrf_sim::Requests();
    // Opening sends no control request, and the log can still be read after the device is closed
    // and the library shut down.
    ASSERT_EQ(requests.size(), 1u);
    // Vendor request, addressed to the device, host to device.
    EXPECT_EQ(requests[0].request_type, 0x40);
    EXPECT_EQ(requests[0].request, hackrf_sim::kSetTransceiverMode);
    EXPECT_EQ(requests[0].value, 0);
    EXPECT_EQ(requests[0].result, 0);
}

TEST_F(SimTest, NoDeviceGivesNotFound) {
    ASSERT_EQ(hackrf_init(), HACKRF_SUCCESS);
    hackrf_device* device = nullptr;
    EXPECT_EQ(hackrf_open(&device), HACKRF_ERROR_NOT_FOUND);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

// A USB product id on the bus and what hackrf_open makes of it.
struct ProductCase {
    const char* name;
    std::uint16_t product_id;
    int open_result;
};

class SimProductFallback : public SimTest, public ::testing::WithParamInterface<ProductCase> {};

// hackrf_open tries the known product ids one after the other, so a Rad1o is found only after two
// misses. The misses must leave nothing open.
TEST_P(SimProductFallback, OpensEveryKnownHackRF) {
    DeviceConfig config;
    config.product_id = GetParam().product_id;
    hackrf_sim::AddDevice(config);
    ASSERT_EQ(hackrf_init(), HACKRF_SUCCESS);
    hackrf_device* device = nullptr;
    EXPECT_EQ(hackrf_open(&device), GetParam().open_result);
    // Stays null when the open failed; there is nothing to close then.
    if (device) EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(Products, SimProductFallback,
                         ::testing::Values(ProductCase{"HackRFOne", hackrf_sim::kProductHackRFOne, 0},
                                           ProductCase{"Jawbreaker", hackrf_sim::kProductJawbreaker, 0},
                                           ProductCase{"Rad1o", hackrf_sim::kProductRad1o, 0},
                                           ProductCase{"Unknown", 0x1234, HACKRF_ERROR_NOT_FOUND}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fault that strikes during hackrf_open. error_text is null where the result is not
// HACKRF_ERROR_LIBUSB, since the text then does not come from libusb.
struct OpenFaultCase {
    const char* name;
    DeviceConfig config;
    int open_result;
    const char* error_text;  // for -1000
};

// A default device with some settings changed, built inline in the parameter lists. Only lambdas
// without captures convert to the function pointer.
DeviceConfig With(void (*shape)(DeviceConfig&)) {
    DeviceConfig config;
    shape(config);
    return config;
}

class SimOpenFault : public SimTest, public ::testing::WithParamInterface<OpenFaultCase> {};

TEST_P(SimOpenFault, FailsAndReleases) {
    hackrf_sim::AddDevice(GetParam().config);
    ASSERT_EQ(hackrf_init(), HACKRF_SUCCESS);
    hackrf_device* device = nullptr;
    EXPECT_EQ(hackrf_open(&device), GetParam().open_result);
    // Has to come before hackrf_close or another open could overwrite the stored libusb error.
    if (GetParam().error_text) EXPECT_EQ(ErrorText(GetParam().open_result), GetParam().error_text);
    // Checked before hackrf_exit: the failed open itself must have closed the handle, as the
    // caller never received one.
    EXPECT_EQ(hackrf_sim::OpenHandles(), 0);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
    // The faults hit before any control request, and without a device there is no close to send
    // the OFF request.
    EXPECT_TRUE(hackrf_sim::Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimOpenFault,
    ::testing::Values(
        OpenFaultCase{"ClaimBusy", With([](DeviceConfig& c) { c.claim_error = kBusy; }),
                      HACKRF_ERROR_LIBUSB, "Resource busy"},
        OpenFaultCase{"ClaimAccess", With([](DeviceConfig& c) { c.claim_error = kAccess; }),
                      HACKRF_ERROR_LIBUSB, "Access denied (insufficient permissions)"},
        OpenFaultCase{"SetConfiguration",
                      With([](DeviceConfig& c) {
                          // libhackrf sets the configuration only when the current one is not 1,
                          // so the fault needs a device that starts unconfigured.
                          c.configuration = 0;
                          c.set_configuration_error = kBusy;
                      }),
                      HACKRF_ERROR_LIBUSB, "Resource busy"},
        // libusb_open_device_with_vid_pid gives NULL, so every product id misses.
        OpenFaultCase{"OpenAccess", With([](DeviceConfig& c) { c.open_error = kAccess; }),
                      HACKRF_ERROR_NOT_FOUND, nullptr},
        OpenFaultCase{"UnplugBeforeFirstOpen", With([](DeviceConfig& c) { c.unplug_at_open = 1; }),
                      HACKRF_ERROR_NOT_FOUND, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, OpenSetsConfigurationOne) {
    DeviceConfig config;
    // Starts unconfigured, so that the 1 seen below must come from libhackrf.
    config.configuration = 0;
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(hackrf_sim::Configuration(), 1);
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

TEST_F(SimTest, UnplugAtSecondOpenLeavesTheBus) {
    DeviceConfig config;
    // Open attempts are counted from 1: the first hackrf_open works, and the second makes the
    // device disappear.
    config.unplug_at_open = 2;
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    // Cleared because the old pointer is dangling after the close.
    device = nullptr;
    EXPECT_EQ(hackrf_open(&device), HACKRF_ERROR_NOT_FOUND);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

TEST_F(SimTest, SecondOpenOfTheSameDeviceIsBusy) {
    hackrf_sim::AddDevice();
    hackrf_device* first = Open();
    hackrf_device* second = nullptr;
    // The second handle opens, but interface 0 is still claimed through the first, so the claim
    // fails. The check at the end shows that this second handle was closed as well.
    EXPECT_EQ(hackrf_open(&second), HACKRF_ERROR_LIBUSB);
    EXPECT_EQ(ErrorText(HACKRF_ERROR_LIBUSB), "Resource busy");
    EXPECT_EQ(hackrf_close(first), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

// A fault during page writes, seen through the results of four writes in a row, the error text
// left behind and the close that follows.
struct WriteFaultCase {
    const char* name;
    DeviceConfig config;
    std::vector<int> page_results;  // hackrf_spiflash_write results of pages 1..4
    const char* error_text;         // hackrf_error_name(-1000) afterwards
    int close_result;
};

class SimWriteFault : public SimTest, public ::testing::WithParamInterface<WriteFaultCase> {};

TEST_P(SimWriteFault, ShowsInLibhackrfResults) {
    hackrf_sim::AddDevice(GetParam().config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    // The erase does not count as a write, so fault number 1 is the first page written below.
    ASSERT_EQ(hackrf_spiflash_erase(device), HACKRF_SUCCESS);
    std::vector<int> results;
    // Goes on after a failure on purpose: the later results tell a single bad write from a device
    // that is gone.
    for (std::uint32_t page = 0; page < 4; ++page) {
        auto data = Page(0x00);
        results.push_back(hackrf_spiflash_write(device, page * 256, 256, data.data()));
    }
    EXPECT_EQ(results, GetParam().page_results);
    // Successful calls do not reset the stored error. After the stall on page two, pages three and
    // four succeed and the text is still "Pipe error". It is read before the close, which may
    // store another one.
    EXPECT_EQ(ErrorText(HACKRF_ERROR_LIBUSB), GetParam().error_text);
    EXPECT_EQ(hackrf_close(device), GetParam().close_result);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimWriteFault,
    ::testing::Values(
        WriteFaultCase{"UnplugOnThirdPage",
                       With([](DeviceConfig& c) {
                           // Counted from 1, so pages one and two succeed. With NO_DEVICE the
                           // device stays gone: page four and the OFF request of the close fail
                           // too.
                           c.fail_write_number = 3;
                           c.fail_write_error = kNoDevice;
                       }),
                       {0, 0, HACKRF_ERROR_LIBUSB, HACKRF_ERROR_LIBUSB},
                       "No such device (it may have been disconnected)",
                       HACKRF_ERROR_LIBUSB},
        WriteFaultCase{"StallOnSecondPage",
                       With([](DeviceConfig& c) {
                           // A stall concerns this one request only; pages three and four and the
                           // close work again.
                           c.fail_write_number = 2;
                           c.fail_write_error = kPipe;
                       }),
                       {0, HACKRF_ERROR_LIBUSB, 0, 0},
                       "Pipe error",
                       HACKRF_SUCCESS},
        WriteFaultCase{"ShortFirstPage",
                       With([](DeviceConfig& c) {
                           c.short_write_number = 1;
                           // One byte fewer than the 256 sent. libhackrf takes any count other
                           // than the full length as an error and stores that count where an error
                           // code belongs.
                           c.short_write_bytes = 255;
                       }),
                       {HACKRF_ERROR_LIBUSB, 0, 0, 0},
                       "Other error",  // last_libusb_error holds the byte count 255
                       HACKRF_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

// A write near a limit. `sent` tells who refuses it: libhackrf itself, before any request, or the
// device, which stalls the request.
struct BoundaryCase {
    const char* name;
    std::uint32_t address;
    std::uint16_t length;
    int result;
    bool sent;  // whether libhackrf sent a request at all
};

class SimWriteBoundary : public SimTest, public ::testing::WithParamInterface<BoundaryCase> {};

TEST_P(SimWriteBoundary, KeepsWritesInsideTheFlash) {
    hackrf_sim::AddDevice();
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    std::vector<unsigned char> data(GetParam().length, 0x00);
    EXPECT_EQ(hackrf_spiflash_write(device, GetParam().address, GetParam().length, data.data()),
              GetParam().result);
    // Read before the close, whose OFF request would add one to the log.
    EXPECT_EQ(hackrf_sim::Requests().size(), GetParam().sent ? 1u : 0u);
    if (GetParam().result == 0) {
        const auto flash = hackrf_sim::Flash();
        EXPECT_EQ(flash[GetParam().address], 0x00);
        // First and last byte of the range, so a write cut short would show. For LastPage these
        // are 0xFFF00 and 0xFFFFF.
        EXPECT_EQ(flash[GetParam().address + GetParam().length - 1], 0x00);
    } else {
        // A refused write must not be carried out in part: the whole flash is still erased.
        EXPECT_EQ(hackrf_sim::Flash(), std::vector<std::uint8_t>(hackrf_sim::kFlashSize, 0xFF));
    }
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
}

// The flash ends at 0x100000. LastPage ends exactly there: 0xFFF00 + 256. libhackrf checks only
// the start address, so 0xFFF80 + 256 = 0x100080 goes out and the device refuses it, as it does
// 257 bytes.
INSTANTIATE_TEST_SUITE_P(
    Bounds, SimWriteBoundary,
    ::testing::Values(BoundaryCase{"LastPage", 0xFFF00, 256, HACKRF_SUCCESS, true},
                      BoundaryCase{"PastTheEnd", 0x100000, 256, HACKRF_ERROR_INVALID_PARAM, false},
                      BoundaryCase{"CrossingTheEnd", 0xFFF80, 256, HACKRF_ERROR_LIBUSB, true},
                      BoundaryCase{"LongerThanAPage", 0, 257, HACKRF_ERROR_LIBUSB, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Programming can only turn 1 bits into 0, so a second write without an erase gives the AND of
// both: 0xF0 & 0x3C = 0x30.
TEST_F(SimTest, ProgrammingAndsIntoTheFlashAndEraseRestoresIt) {
    hackrf_sim::AddDevice();
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    auto first = Page(0xF0);
    auto second = Page(0x3C);
    ASSERT_EQ(hackrf_spiflash_write(device, 0x200, 256, first.data()), HACKRF_SUCCESS);
    ASSERT_EQ(hackrf_spiflash_write(device, 0x200, 256, second.data()), HACKRF_SUCCESS);
    std::vector<unsigned char> read(256);
    ASSERT_EQ(hackrf_spiflash_read(device, 0x200, 256, read.data()), HACKRF_SUCCESS);
    EXPECT_EQ(read, Page(0x30));
    // The bytes right before and after the page at 0x200 to 0x2FF, to show that nothing spilled
    // over.
    EXPECT_EQ(hackrf_sim::Flash()[0x1FF], 0xFF);
    EXPECT_EQ(hackrf_sim::Flash()[0x300], 0xFF);

    ASSERT_EQ(hackrf_spiflash_erase(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_sim::Flash(), std::vector<std::uint8_t>(hackrf_sim::kFlashSize, 0xFF));
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

TEST_F(SimTest, WriteProtectedEraseAcksAndKeepsOldContents) {
    DeviceConfig config;
    config.write_protected = true;
    // Only the first 512 bytes are filled; the rest of the flash reads 0xFF, as erased.
    config.flash.assign(512, 0x5A);
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    std::uint8_t status[2] = {0, 0};
    ASSERT_EQ(hackrf_spiflash_status(device, status), HACKRF_SUCCESS);
    // Bits 2 to 4 of the first status register are the block protect bits, all set here.
    EXPECT_EQ(status[0] & 0x1C, 0x1C);
    // The erase is acknowledged although nothing was erased. A caller cannot tell from the result
    // and has to read the status or the flash.
    EXPECT_EQ(hackrf_spiflash_erase(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_sim::Flash()[0], 0x5A);
    EXPECT_EQ(hackrf_sim::Flash()[512], 0xFF);

    // Clearing the status registers lifts the protection.
    ASSERT_EQ(hackrf_spiflash_clear_status(device), HACKRF_SUCCESS);
    ASSERT_EQ(hackrf_spiflash_status(device, status), HACKRF_SUCCESS);
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(hackrf_spiflash_erase(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_sim::Flash()[0], 0xFF);
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
}

TEST_F(SimTest, FailingEraseLeavesTheFlash) {
    DeviceConfig config;
    // The erase request is stalled, so unlike the write-protected case the caller does get an
    // error.
    config.erase_error = kPipe;
    config.flash.assign(16, 0x00);
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(hackrf_spiflash_erase(device), HACKRF_ERROR_LIBUSB);
    EXPECT_EQ(ErrorText(HACKRF_ERROR_LIBUSB), "Pipe error");
    EXPECT_EQ(hackrf_sim::Flash()[0], 0x00);
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

TEST_F(SimTest, RealisticEraseIsBusyUntilItEnds) {
    DeviceConfig config;
    // Without this the erase is over at once and the busy bit could not be observed.
    config.realistic_timing = true;
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(hackrf_spiflash_erase(device), HACKRF_SUCCESS);
    std::uint8_t status[2] = {0, 0};
    // Reading the status must not wait for the erase; bit 0 is the busy bit.
    ASSERT_EQ(hackrf_spiflash_status(device, status), HACKRF_SUCCESS);
    EXPECT_EQ(status[0] & 0x01, 0x01);
    // The first page write waits for the erase; afterwards the chip is idle.
    auto data = Page(0x00);
    // The clock starts after the erase request and a status read, so what is measured is only the
    // rest of the erase time.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(hackrf_spiflash_write(device, 0, 256, data.data()), HACKRF_SUCCESS);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    ASSERT_EQ(hackrf_spiflash_status(device, status), HACKRF_SUCCESS);
    EXPECT_EQ(status[0] & 0x01, 0x00);
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
}

// 256 and 64 are multiples of 64 and fail; 200 = 3 * 64 + 8 is not and works. A failed read leaves
// the device usable for the next one.
TEST_F(SimTest, ReadsOfMultiplesOf64StallOnAffectedFirmware) {
    DeviceConfig config;
    config.fail_reads_multiple_of_64 = true;
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    std::vector<unsigned char> buffer(256);
    EXPECT_EQ(hackrf_spiflash_read(device, 0, 256, buffer.data()), HACKRF_ERROR_LIBUSB);
    EXPECT_EQ(hackrf_spiflash_read(device, 0, 64, buffer.data()), HACKRF_ERROR_LIBUSB);
    EXPECT_EQ(hackrf_spiflash_read(device, 0, 200, buffer.data()), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
}

// A device's answer to hackrf_reset, and whether the request reached it at all. A refused reset is
// sent and fails; one blocked by the version is never sent.
struct ResetCase {
    const char* name;
    DeviceConfig config;
    int reset_result;
    bool reset_sent;
};

class SimResetRequest : public SimTest, public ::testing::WithParamInterface<ResetCase> {};

// libhackrf sends the reset only from USB API 0x0102 on, and otherwise returns an error itself.
TEST_P(SimResetRequest, FollowsTheVersionGate) {
    hackrf_sim::AddDevice(GetParam().config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(hackrf_reset(device), GetParam().reset_result);
    // Right after an accepted reset the device still answers close.
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
    const auto requests = hackrf_sim::Requests();
    // The last request is the OFF of the close, so there are two with a reset and one without. A
    // reset that the device refuses is logged too.
    ASSERT_EQ(requests.size(), GetParam().reset_sent ? 2u : 1u);
    if (GetParam().reset_sent) EXPECT_EQ(requests[0].request, hackrf_sim::kReset);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SimResetRequest,
    ::testing::Values(
        ResetCase{"Api0101", With([](DeviceConfig& c) { c.usb_api_version = 0x0101; }),
                  HACKRF_ERROR_USB_API_VERSION, false},
        ResetCase{"Api0102", With([](DeviceConfig& c) { c.usb_api_version = 0x0102; }), HACKRF_SUCCESS,
                  true},
        ResetCase{"Api0106", DeviceConfig{}, HACKRF_SUCCESS, true},
        ResetCase{"Refused", With([](DeviceConfig& c) { c.reset_error = kPipe; }), HACKRF_ERROR_LIBUSB,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// With the default timing an accepted reset takes effect only when the handle is released, so the
// close does not race with the reboot.
TEST_F(SimTest, ResetDeviceRebootsWhenReleased) {
    hackrf_sim::AddDevice();
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(hackrf_spiflash_erase(device), HACKRF_SUCCESS);
    const unsigned char page[4] = {1, 2, 3, 4};
    // libhackrf takes a non-const pointer even though a write only reads the buffer.
    ASSERT_EQ(hackrf_spiflash_write(device, 0, sizeof page, const_cast<unsigned char*>(page)),
              HACKRF_SUCCESS);
    ASSERT_EQ(hackrf_reset(device), HACKRF_SUCCESS);
    // However late the close comes, it still reaches the device.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    // Rebooted: on the bus again, openable, flash kept.
    ASSERT_EQ(hackrf_open(&device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    // The last of the four bytes written before the reset: a reboot renews the USB state but not
    // the flash.
    EXPECT_EQ(hackrf_sim::Flash()[3], 4);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

// The counterpart of the test above: with realistic timing the device leaves on its own schedule,
// whether or not a handle is open.
TEST_F(SimTest, RealisticResetLeavesTheBusShortlyAfter) {
    DeviceConfig config;
    config.realistic_timing = true;
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(hackrf_reset(device), HACKRF_SUCCESS);
    // Long enough for the device to be gone, so the OFF request of the close finds nobody.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The close reports an error but still frees the handle; calling it again would be wrong. The
    // release check at the end covers this.
    EXPECT_EQ(hackrf_close(device), HACKRF_ERROR_LIBUSB);
    EXPECT_EQ(ErrorText(HACKRF_ERROR_LIBUSB), "No such device (it may have been disconnected)");
    EXPECT_EQ(hackrf_open(&device), HACKRF_ERROR_NOT_FOUND);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

TEST_F(SimTest, FailingOffRequestFailsClose) {
    DeviceConfig config;
    config.off_error = kPipe;
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    // The error comes from the OFF request alone. Handle and claim are given back all the same.
    EXPECT_EQ(hackrf_close(device), HACKRF_ERROR_LIBUSB);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

TEST_F(SimTest, FlashSessionIsLoggedInOrder) {
    hackrf_sim::AddDevice();
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(hackrf_spiflash_erase(device), HACKRF_SUCCESS);
    auto data = Page(0x11);
    ASSERT_EQ(hackrf_spiflash_write(device, 0x000000, 256, data.data()), HACKRF_SUCCESS);
    // This address needs more than 16 bits, so it is split over two fields of the request: 0x0001
    // in wValue and 0x0100 in wIndex. address() in the record joins them again.
    ASSERT_EQ(hackrf_spiflash_write(device, 0x010100, 100, data.data()), HACKRF_SUCCESS);
    ASSERT_EQ(hackrf_reset(device), HACKRF_SUCCESS);
    ASSERT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    ASSERT_EQ(hackrf_exit(), HACKRF_SUCCESS);

    const auto requests = hackrf_sim::Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].request, hackrf_sim::kSpiflashErase);
    EXPECT_EQ(requests[1].request, hackrf_sim::kSpiflashWrite);
    EXPECT_EQ(requests[1].address(), 0u);
    EXPECT_EQ(requests[1].length, 256);
    // A successful write logs the number of bytes taken, not 0.
    EXPECT_EQ(requests[1].result, 256);
    EXPECT_EQ(requests[2].address(), 0x010100u);
    EXPECT_EQ(requests[2].length, 100);
    EXPECT_EQ(requests[3].request, hackrf_sim::kReset);
    EXPECT_EQ(requests[4].request, hackrf_sim::kSetTransceiverMode);
    for (const RequestRecord& record : requests) EXPECT_EQ(record.request_type, 0x40);
}

// Values the device is given and libhackrf must read back unchanged.
struct BoardCase {
    const char* name;
    std::uint8_t board_id;
    std::uint8_t board_rev;
    std::uint32_t platforms;
};

class SimBoard : public SimTest, public ::testing::WithParamInterface<BoardCase> {};

// libhackrf reads the platform mask big-endian; a swapped byte order on either
// side would show as a wrong mask here.
TEST_P(SimBoard, AnswersBoardIdRevisionAndPlatforms) {
    DeviceConfig config;
    config.board_id = GetParam().board_id;
    config.board_rev = GetParam().board_rev;
    config.supported_platforms = GetParam().platforms;
    // Revision and platform requests need at least 0x0106, so the version is set well above that.
    config.usb_api_version = 0x0108;
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    std::uint8_t board = 0;
    ASSERT_EQ(hackrf_board_id_read(device, &board), HACKRF_SUCCESS);
    EXPECT_EQ(board, GetParam().board_id);
    std::uint8_t rev = 0;
    ASSERT_EQ(hackrf_board_rev_read(device, &rev), HACKRF_SUCCESS);
    EXPECT_EQ(rev, GetParam().board_rev);
    std::uint32_t platforms = 0;
    ASSERT_EQ(hackrf_supported_platform_read(device, &platforms), HACKRF_SUCCESS);
    // 0x0A travels as 00 00 00 0A; read the wrong way round it would be 0x0A000000.
    EXPECT_EQ(platforms, GetParam().platforms);
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Boards, SimBoard,
                         ::testing::Values(BoardCase{"HackRFOneR8", 2, 0x83, 0x0A},
                                           BoardCase{"HackRFOneR9", 4, 0x84, 0x0A},
                                           BoardCase{"HackRFPro", 5, 0x00, 0x10}),
                         [](const auto& info) { return std::string(info.param.name); });

// Before API 0x0106 libhackrf refuses both reads itself, and the firmware
// would not know them either.
TEST_F(SimTest, OlderFirmwareHasNoRevisionOrPlatformRequest) {
    DeviceConfig config;
    // Below the 0x0106 that both reads ask for.
    config.usb_api_version = 0x0104;
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    std::uint8_t rev = 0;
    EXPECT_EQ(hackrf_board_rev_read(device, &rev), HACKRF_ERROR_USB_API_VERSION);
    std::uint32_t platforms = 0;
    EXPECT_EQ(hackrf_supported_platform_read(device, &platforms), HACKRF_ERROR_USB_API_VERSION);
    // Proves that the errors came from libhackrf. It has to be checked before the close adds its
    // OFF request.
    EXPECT_TRUE(hackrf_sim::Requests().empty());
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
}

TEST_F(SimTest, IdentityRequestsDescribeTheBoard) {
    DeviceConfig config;
    config.board_id = 4;
    config.firmware_version = "2024.02.1";
    config.usb_api_version = 0x0108;
    // 32 hex digits, which the device returns as four 32-bit words of eight digits each.
    config.serial = "0000000000000000457863c8234a5b2f";
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);

    std::uint8_t board = 0;
    ASSERT_EQ(hackrf_board_id_read(device, &board), HACKRF_SUCCESS);
    EXPECT_EQ(board, 4);
    // The length argument is a single byte, so 255 is the most that can be read; one more byte
    // leaves room for the terminator.
    char version[255 + 1] = {};
    ASSERT_EQ(hackrf_version_string_read(device, version, 255), HACKRF_SUCCESS);
    EXPECT_STREQ(version, "2024.02.1");
    std::uint16_t api = 0;
    ASSERT_EQ(hackrf_usb_api_version_read(device, &api), HACKRF_SUCCESS);
    EXPECT_EQ(api, 0x0108);
    read_partid_serialno_t ids{};
    ASSERT_EQ(hackrf_board_partid_serialno_read(device, &ids), HACKRF_SUCCESS);
    EXPECT_EQ(ids.serial_no[0], 0x00000000u);
    EXPECT_EQ(ids.serial_no[1], 0x00000000u);
    // The third group of eight digits, 457863c8. The words must come in the order of the string,
    // with the bytes inside each not swapped.
    EXPECT_EQ(ids.serial_no[2], 0x457863c8u);
    EXPECT_EQ(ids.serial_no[3], 0x234a5b2fu);
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
}

// Two devices told apart by serial and product id. SetUp has already started libhackrf, so these
// tests open devices directly instead of calling Open(), which would start it again.
class SimTwoDevices : public SimTest {
protected:
    void SetUp() override {
        // Has to come first: its Reset() would remove devices added before it.
        SimTest::SetUp();
        DeviceConfig first;
        first.serial = "000000000000000000000000000000a1";
        DeviceConfig second;
        second.serial = "000000000000000000000000000000b2";
        second.product_id = hackrf_sim::kProductJawbreaker;
        // The order of adding is the bus order and gives the device numbers: a1 is 0 and b2 is 1.
        hackrf_sim::AddDevice(first);
        hackrf_sim::AddDevice(second);
        ASSERT_EQ(hackrf_init(), HACKRF_SUCCESS);
    }

    // Which device answered: close's OFF request lands in its log.
    static int ClosedDevice() {
        // Works only after a close, and only if the test sent nothing to the other device, as the
        // first device with any logged request wins.
        for (int device = 0; device < 2; ++device)
            if (!hackrf_sim::Requests(device).empty()) return device;
        return -1;
    }
};

TEST_F(SimTwoDevices, DeviceListShowsBothInBusOrder) {
    hackrf_device_list_t* list = hackrf_device_list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->devicecount, 2);
    EXPECT_STREQ(list->serial_numbers[0], "000000000000000000000000000000a1");
    EXPECT_STREQ(list->serial_numbers[1], "000000000000000000000000000000b2");
    EXPECT_EQ(list->usb_board_ids[0], USB_BOARD_ID_HACKRF_ONE);
    EXPECT_EQ(list->usb_board_ids[1], USB_BOARD_ID_JAWBREAKER);
    hackrf_device* device = nullptr;
    // Index 1 is the Jawbreaker, so an open that ignored the index would end up at device 0 and
    // fail the check below.
    ASSERT_EQ(hackrf_device_list_open(list, 1, &device), HACKRF_SUCCESS);
    hackrf_device_list_free(list);  // the handle outlives the list
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(ClosedDevice(), 1);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

TEST_F(SimTwoDevices, UnpluggedDeviceDropsOutOfTheList) {
    hackrf_sim::Unplug(0);
    hackrf_device_list_t* list = hackrf_device_list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->devicecount, 1);
    // The remaining device moves up to index 0 of the list, so list positions are not the
    // simulator's device numbers.
    EXPECT_STREQ(list->serial_numbers[0], "000000000000000000000000000000b2");
    hackrf_device_list_free(list);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

// A serial to open by, and the device expected to answer.
struct SerialCase {
    const char* name;
    const char* serial;  // null: the first device
    int result;
    int opened;  // device number, -1 for none
};

class SimOpenBySerial : public SimTwoDevices, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(SimOpenBySerial, MatchesTheSerialAsASuffix) {
    hackrf_device* device = nullptr;
    EXPECT_EQ(hackrf_open_by_serial(GetParam().serial, &device), GetParam().result);
    if (device) EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    // Both devices could open successfully, so the result alone does not show which one was
    // matched.
    EXPECT_EQ(ClosedDevice(), GetParam().opened);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

// The match is made at the end of the serial: "b2" and "0a1" are endings, while "a" occurs in the
// first serial but does not end it. Null skips the comparison and takes the first device.
INSTANTIATE_TEST_SUITE_P(
    Serials, SimOpenBySerial,
    ::testing::Values(SerialCase{"Null", nullptr, HACKRF_SUCCESS, 0},
                      SerialCase{"FullSecond", "000000000000000000000000000000b2", HACKRF_SUCCESS, 1},
                      SerialCase{"SuffixSecond", "b2", HACKRF_SUCCESS, 1},
                      SerialCase{"SuffixFirst", "0a1", HACKRF_SUCCESS, 0},
                      SerialCase{"NotASuffix", "a", HACKRF_ERROR_NOT_FOUND, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, HungRequestReturnsWhenTheDeviceIsUnplugged) {
    DeviceConfig config;
    // The erase request blocks inside the simulator until the device is unplugged.
    config.hang_request = hackrf_sim::kSpiflashErase;
    hackrf_sim::AddDevice(config);
    hackrf_device* device = Open();
    ASSERT_NE(device, nullptr);
    // Neither success nor the expected error, so a result that was never written would be noticed.
    int result = 1;
    // A thread of its own, because the call does not return until the main thread unplugs the
    // device.
    std::thread eraser([&] { result = hackrf_spiflash_erase(device); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Unplugging before the request is blocked would only test a missing device. The deadline
    // keeps a request that never hangs from stopping the test here.
    while (hackrf_sim::HungRequests() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(hackrf_sim::HungRequests(), 1);
    hackrf_sim::Unplug();
    // After the join `result` can be read without a lock, and the device pointer is used by one
    // thread again.
    eraser.join();
    EXPECT_EQ(result, HACKRF_ERROR_LIBUSB);
    EXPECT_EQ(ErrorText(result), "No such device (it may have been disconnected)");
    // The device is gone for good, so the OFF request fails as well, but the handle is still
    // released.
    EXPECT_EQ(hackrf_close(device), HACKRF_ERROR_LIBUSB);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
    ExpectAllReleased();
}

// A value placed in last_libusb_error and the text libhackrf must give for it.
struct StrerrorCase {
    const char* name;
    int libusb_error;
    const char* text;
};

class SimLibusbErrorText : public SimTest, public ::testing::WithParamInterface<StrerrorCase> {};

TEST_P(SimLibusbErrorText, NamesTheLastLibusbError) {
    // Written directly, so no device and no failing request are needed to reach every text.
    last_libusb_error = GetParam().libusb_error;
    EXPECT_EQ(ErrorText(HACKRF_ERROR_LIBUSB), GetParam().text);
}

// With 0 stored libhackrf falls back to its own "USB error". Values libusb does not know, such as
// the positive byte count 255 from a short write, read as "Other error", just like -99.
INSTANTIATE_TEST_SUITE_P(
    Texts, SimLibusbErrorText,
    ::testing::Values(StrerrorCase{"Unset", 0, "USB error"}, StrerrorCase{"Io", -1, "Input/Output Error"},
                      StrerrorCase{"Access", -3, "Access denied (insufficient permissions)"},
                      StrerrorCase{"NoDevice", -4, "No such device (it may have been disconnected)"},
                      StrerrorCase{"Busy", -6, "Resource busy"}, StrerrorCase{"Timeout", -7, "Operation timed out"},
                      StrerrorCase{"Pipe", -9, "Pipe error"},
                      StrerrorCase{"NotSupported", -12, "Operation not supported or unimplemented on this platform"},
                      StrerrorCase{"Other", -99, "Other error"},
                      StrerrorCase{"ByteCount", 255, "Other error"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
