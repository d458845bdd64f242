// The simulated HackRF held in DFU mode, driven through libusb directly as a
// DFU host would: the ROM bootloader's enumeration, the DFU 1.1 states, the
// faults, and the HackRF One that the loaded image brings up.

#include "hackrf_sim.h"

#include <libhackrf/hackrf.h>
#include <libusb-1.0/libusb.h>

#include <gtest/gtest.h>

#include <cstdint>

#include <chrono>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using hackrf_sim::DeviceConfig;
using Bytes = std::vector<std::uint8_t>;

// The request type byte for DFU requests that send data to the device, or that have no data stage
// at all, as CLRSTATUS and ABORT do.
constexpr std::uint8_t kOut = 0x21;  // class, interface, host to device
// Same class and interface bits as kOut with the direction bit 0x80 set, so 0x21 becomes 0xA1,
// device to host.
constexpr std::uint8_t kIn = 0xA1;

// Byte i is (7 + i) mod 256, so byte 248 is 255 and byte 249 wraps to 0. The content follows from
// the size alone, so a test can build the expected RAM by calling this again.
Bytes Counting(std::size_t size) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t(7));
    return bytes;
}

// One decoded GETSTATUS answer. A full answer gives result 6 and a failed transfer a negative
// libusb error. After a failure the other fields come from a zeroed buffer and mean nothing, so
// result has to be looked at first.
struct Status {
    int result = 0;  // of the control transfer
    std::uint8_t status = 0xFF;
    std::uint32_t poll_timeout = 0;
    std::uint8_t state = 0;
};

// One libusb session with the first device at vid:pid open and interface 0
// claimed; everything released on destruction.
class Session {
public:
    // A constructor cannot use ASSERT_*, which returns from the function. A failed open or claim
    // is therefore only remembered, and each test asserts Open() before it sends anything.
    Session(std::uint16_t vendor, std::uint16_t product) {
        EXPECT_EQ(libusb_init(&context_), 0);
        handle_ = libusb_open_device_with_vid_pid(context_, vendor, product);
        if (handle_) claimed_ = libusb_claim_interface(handle_, 0) == 0;
    }
    // Undoes the constructor in reverse order: the interface needs the handle, and the handle
    // needs the context. Each step runs only if its counterpart succeeded. After a load the device
    // may already have left the bus, so the result of the release is not looked at.
    ~Session() {
        if (claimed_) libusb_release_interface(handle_, 0);
        if (handle_) libusb_close(handle_);
        libusb_exit(context_);
    }
    // A copy would release the interface and close the handle a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The claim counts too: the DFU requests are addressed to interface 0, not just to the device.
    bool Open() const { return handle_ != nullptr && claimed_; }
    libusb_device_handle* Handle() const { return handle_; }

    // Sends one DNLOAD with the block number in wValue and interface 0 in wIndex. Returns the byte
    // count taken or a negative libusb error. Empty data makes the zero-length block that ends a
    // load. The const_cast is needed because libusb uses one buffer type for both directions; an
    // OUT transfer only reads it.
    int Download(std::uint16_t block, const Bytes& data) {
        return libusb_control_transfer(handle_, kOut, hackrf_sim::kDfuDnload, block, 0,
                                       const_cast<unsigned char*>(data.data()),
                                       std::uint16_t(data.size()), 1000);
    }
    Status GetStatus() {
        // Zeroed so that a failed or short transfer does not leave stack garbage in the decoded
        // fields.
        unsigned char answer[6] = {};
        Status status;
        status.result = libusb_control_transfer(handle_, kIn, hackrf_sim::kDfuGetStatus, 0, 0, answer, 6, 1000);
        status.status = answer[0];
        // bwPollTimeout is 24 bits, low byte first: 60000 ms is 0xEA60 and arrives as 60 EA 00.
        status.poll_timeout = answer[1] | (answer[2] << 8) | (answer[3] << 16);
        status.state = answer[4];
        return status;
    }
    // For requests without a data stage, so success is 0 and not a byte count.
    int Request(std::uint8_t request) {
        return libusb_control_transfer(handle_, kOut, request, 0, 0, nullptr, 0, 1000);
    }
    // GETSTATUS until the block is taken, waiting bwPollTimeout between polls.
    Status Settle() {
        Status status = GetStatus();
        // Only a complete answer that says busy keeps the loop going. A failed transfer or an
        // error state ends it and goes back to the caller, who checks the state.
        while (status.result == 6 && status.state == hackrf_sim::kDfuDnBusy) {
            // Polling sooner would stall and put the device in dfuERROR, so the wait is part of
            // the protocol and not just politeness.
            std::this_thread::sleep_for(std::chrono::milliseconds(status.poll_timeout));
            status = GetStatus();
        }
        return status;
    }
    // Sends `image` in blocks of `size` and the closing zero-length block.
    void Load(const Bytes& image, std::size_t size = 2048) {
        // Numbering restarts at 0 with every load, also after an abort or a cleared error.
        std::uint16_t block = 0;
        for (std::size_t at = 0; at < image.size(); at += size, ++block) {
            // The last chunk may be short: 5000 bytes in blocks of 2048 give 2048, 2048 and 904.
            const Bytes chunk(image.begin() + at, image.begin() + std::min(image.size(), at + size));
            // ASSERT_* here leaves Load only. The calling test goes on, and its own checks then
            // run on an incomplete load.
            ASSERT_EQ(Download(block, chunk), int(chunk.size()));
            ASSERT_EQ(Settle().state, hackrf_sim::kDfuDnloadIdle);
        }
        // No status request follows, because what comes next depends on the configuration: the
        // device either drops off the bus at once or goes through its manifest states. The tests
        // look at that themselves.
        ASSERT_EQ(Download(block, {}), 0);
    }

private:
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    // Kept apart from handle_ because the open can succeed and the claim still fail; then there is
    // a handle to close but nothing to release.
    bool claimed_ = false;
};

// Gives each test an empty simulator and checks afterwards that nothing is left open. A Session is
// a local of the test body, so it is already destroyed when TearDown counts.
class SimDfu : public ::testing::Test {
protected:
    // The simulator's state is shared by the whole process, so devices and logs of an earlier test
    // would otherwise show up here.
    void SetUp() override { hackrf_sim::Reset(); }
    void TearDown() override {
        EXPECT_EQ(hackrf_sim::OpenHandles(), 0);
        EXPECT_EQ(hackrf_sim::ClaimedInterfaces(), 0);
        EXPECT_EQ(hackrf_sim::LiveContexts(), 0);
    }

    // The default DFU device, changed by `shape` when one is given. The parameter is a plain
    // function pointer, so only lambdas without captures fit.
    static DeviceConfig Dfu(void (*shape)(DeviceConfig&) = nullptr) {
        DeviceConfig config = hackrf_sim::DfuModeDevice();
        if (shape) shape(config);
        return config;
    }
};

// Walks the descriptors with bare libusb calls, since Session opens by vendor and product id and
// shows none of them.
TEST_F(SimDfu, EnumeratesAsTheRomBootloaderWithItsFunctionalDescriptor) {
    hackrf_sim::AddDevice(hackrf_sim::DfuModeDevice());
    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), 0);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(context, &list), 1);
    libusb_device_descriptor device{};
    ASSERT_EQ(libusb_get_device_descriptor(list[0], &device), 0);
    EXPECT_EQ(device.idVendor, 0x1FC9);
    EXPECT_EQ(device.idProduct, 0x000C);
    EXPECT_EQ(device.bcdDevice, 0x0100);

    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ(libusb_get_config_descriptor(list[0], 0, &config), 0);
    // Has to hold before interface[0] is read below.
    ASSERT_EQ(config->bNumInterfaces, 1);
    const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
    EXPECT_EQ(setting.bInterfaceClass, 0xFE);
    EXPECT_EQ(setting.bInterfaceSubClass, 1);
    // Stops the test before the fixed offsets into `extra` are read if the descriptor has another
    // length.
    ASSERT_EQ(setting.extra_length, 9);
    // The second byte is the descriptor type, 0x21 for the DFU functional descriptor. It only
    // happens to equal kOut.
    EXPECT_EQ(setting.extra[1], 0x21);
    // Low byte first, so 2048 (0x0800) is stored as 00 08. It matches the default block size of
    // Session::Load.
    EXPECT_EQ(setting.extra[5] | (setting.extra[6] << 8), 2048);  // wTransferSize
    // `setting` lives in the descriptor: what is needed of it is kept first.
    const std::uint8_t interface_name = setting.iInterface;
    libusb_free_config_descriptor(config);

    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(libusb_open(list[0], &handle), 0);
    unsigned char text[64] = {};
    EXPECT_GT(libusb_get_string_descriptor_ascii(handle, interface_name, text, sizeof text), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "DFU");
    libusb_close(handle);
    // The 1 also drops the list's reference to each device. The handle is closed by now, so
    // list[0] is no longer needed.
    libusb_free_device_list(list, 1);
    libusb_exit(context);
}

// libhackrf looks for the HackRF USB ids, and the bootloader shows NXP's. The list is therefore
// empty but not null, and open finds nothing.
TEST_F(SimDfu, LibhackrfDoesNotSeeIt) {
    hackrf_sim::AddDevice(hackrf_sim::DfuModeDevice());
    ASSERT_EQ(hackrf_init(), HACKRF_SUCCESS);
    hackrf_device_list_t* list = hackrf_device_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->devicecount, 0);
    hackrf_device_list_free(list);
    hackrf_device* device = nullptr;
    EXPECT_EQ(hackrf_open(&device), HACKRF_ERROR_NOT_FOUND);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);
}

TEST_F(SimDfu, KeepsTheLoadAndComesBackAsTheSameBoardRunningIt) {
    // The flash gets a recognizable fill before the load, so the read at the end can tell that the
    // rebooted HackRF is the same board.
    DeviceConfig config = Dfu([](DeviceConfig& c) { c.flash.assign(300, 0x42); });
    hackrf_sim::AddDevice(config);
    const Bytes image = Counting(5000);
    {
        // The inner scope closes this session before libhackrf opens the device under its new
        // enumeration.
        Session session(hackrf_sim::kVendorNxp, hackrf_sim::kProductLpcDfu);
        ASSERT_TRUE(session.Open());
        session.Load(image);
        // The ROM has jumped into the image: the old enumeration is gone.
        EXPECT_EQ(session.GetStatus().result, LIBUSB_ERROR_NO_DEVICE);
    }
    // Compares the size as well: exactly 5000 bytes, with the short last block not padded to 2048.
    EXPECT_EQ(hackrf_sim::DfuRam(), image);
    EXPECT_FALSE(hackrf_sim::InDfuMode());
    EXPECT_TRUE(hackrf_sim::OnBus());

    ASSERT_EQ(hackrf_init(), HACKRF_SUCCESS);
    hackrf_device* device = nullptr;
    // Opening by the configured serial proves the identity together with the flash content.
    ASSERT_EQ(hackrf_open_by_serial(config.serial.c_str(), &device), HACKRF_SUCCESS);
    unsigned char page[4] = {};
    ASSERT_EQ(hackrf_spiflash_read(device, 0, sizeof page, page), HACKRF_SUCCESS);
    EXPECT_EQ(page[0], 0x42);  // the same SPI flash
    EXPECT_EQ(hackrf_close(device), HACKRF_SUCCESS);
    EXPECT_EQ(hackrf_exit(), HACKRF_SUCCESS);

    // Blocks counted from 0, each followed by status requests, then the end.
    const auto requests = hackrf_sim::DfuRequests();
    std::vector<int> blocks;
    for (const auto& r : requests)
        if (r.request == hackrf_sim::kDfuDnload) blocks.push_back(r.value);
    // Blocks 0 to 2 carry 2048, 2048 and 904 bytes; block 3 is the empty closing one.
    EXPECT_EQ(blocks, (std::vector<int>{0, 1, 2, 3}));
    // The GETSTATUS sent after the load went to an enumeration that was gone, so it is not in the
    // log and the closing block stays last.
    EXPECT_EQ(requests.back().request, hackrf_sim::kDfuDnload);
    EXPECT_EQ(requests.back().length, 0);
}

TEST_F(SimDfu, AStatusRequestSoonerThanThePollTimeoutStalls) {
    // A minute is far longer than the gap between two calls, so the second status request is early
    // even on a slow machine.
    hackrf_sim::AddDevice(Dfu([](DeviceConfig& c) { c.dfu.poll_timeout_ms = 60000; }));
    Session session(hackrf_sim::kVendorNxp, hackrf_sim::kProductLpcDfu);
    ASSERT_TRUE(session.Open());
    ASSERT_EQ(session.Download(0, Counting(64)), 64);
    // GetStatus and not Settle, which would sleep for the whole minute.
    const Status busy = session.GetStatus();
    EXPECT_EQ(busy.state, hackrf_sim::kDfuDnBusy);
    EXPECT_EQ(busy.poll_timeout, 60000u);
    EXPECT_EQ(session.GetStatus().result, LIBUSB_ERROR_PIPE);
    // The stall itself carries no reason; the next status request is answered and reports it.
    const Status after = session.GetStatus();
    EXPECT_EQ(after.state, hackrf_sim::kDfuError);
    EXPECT_EQ(after.status, hackrf_sim::kDfuErrStalledPkt);
    // CLRSTATUS makes it ready for a new load.
    EXPECT_EQ(session.Request(hackrf_sim::kDfuClrStatus), 0);
    EXPECT_EQ(session.GetStatus().state, hackrf_sim::kDfuIdle);
}

// One injected fault. The simulator's fault settings count blocks from 1, while failing_block
// counts from 0, so stall_block 3 goes with failing_block 2.
struct FaultCase {
    const char* name;
    DeviceConfig config;
    int failing_block;          // 0-based block whose download or status fails
    int download_result;        // of that block's DNLOAD
    std::uint8_t status;        // bStatus afterwards
};

class SimDfuFault : public SimDfu, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimDfuFault, EndsInDfuErrorAndRecoversAfterClrStatus) {
    hackrf_sim::AddDevice(GetParam().config);
    Session session(hackrf_sim::kVendorNxp, hackrf_sim::kProductLpcDfu);
    ASSERT_TRUE(session.Open());
    const Bytes block = Counting(2048);
    // The blocks before the failing one must go through normally. With failing_block 2 these are
    // blocks 0 and 1.
    for (int number = 0; number < GetParam().failing_block; ++number) {
        ASSERT_EQ(session.Download(std::uint16_t(number), block), 2048);
        ASSERT_EQ(session.Settle().state, hackrf_sim::kDfuDnloadIdle);
    }
    EXPECT_EQ(session.Download(std::uint16_t(GetParam().failing_block), block), GetParam().download_result);
    // A write error shows only here: its block was accepted with 2048 and fails once the busy time
    // is over. In the stalled cases the first answer already says dfuERROR.
    const Status status = session.Settle();
    EXPECT_EQ(status.state, hackrf_sim::kDfuError);
    EXPECT_EQ(status.status, GetParam().status);
    EXPECT_TRUE(hackrf_sim::InDfuMode());

    // Cleared, the device takes a whole load; the fault does not come again.
    EXPECT_EQ(session.Request(hackrf_sim::kDfuClrStatus), 0);
    // 3000 bytes go out as 2048 and 952, which also fits the 4096-byte RAM of the
    // PastTheEndOfTheRam case.
    session.Load(Counting(3000));
    EXPECT_EQ(hackrf_sim::DfuRam(), Counting(3000));
}

// The last argument makes each case's name the test suffix, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimDfuFault,
    ::testing::Values(
        FaultCase{"StallOnThirdBlock", [] {
                      DeviceConfig c = hackrf_sim::DfuModeDevice();
                      c.dfu.stall_block = 3;
                      return c;
                  }(), 2, LIBUSB_ERROR_PIPE, hackrf_sim::kDfuErrStalledPkt},
        FaultCase{"WriteErrorOnSecondBlock", [] {
                      DeviceConfig c = hackrf_sim::DfuModeDevice();
                      c.dfu.error_block = 2;
                      return c;
                  }(), 1, 2048, hackrf_sim::kDfuErrWrite},
        FaultCase{"PastTheEndOfTheRam", [] {
                      DeviceConfig c = hackrf_sim::DfuModeDevice();
                      // Room for exactly two blocks of 2048, so the third would start at 4096,
                      // just past the end.
                      c.dfu.ram_size = 4096;
                      return c;
                  }(), 2, LIBUSB_ERROR_PIPE, hackrf_sim::kDfuErrAddress}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimDfu, AbortReturnsToIdleAndTheNextLoadStartsAtTheBottom) {
    hackrf_sim::AddDevice(hackrf_sim::DfuModeDevice());
    Session session(hackrf_sim::kVendorNxp, hackrf_sim::kProductLpcDfu);
    ASSERT_TRUE(session.Open());
    // Longer than the second load of 10 bytes and of another value, so any leftover of the aborted
    // load would fail the final comparison.
    ASSERT_EQ(session.Download(0, Bytes(100, 0xAA)), 100);
    ASSERT_EQ(session.Settle().state, hackrf_sim::kDfuDnloadIdle);
    EXPECT_EQ(session.Request(hackrf_sim::kDfuAbort), 0);
    EXPECT_EQ(session.GetStatus().state, hackrf_sim::kDfuIdle);
    session.Load(Counting(10));
    EXPECT_EQ(hackrf_sim::DfuRam(), Counting(10));
}

TEST_F(SimDfu, ClosingBlockInIdleAndUploadAreRefused) {
    hackrf_sim::AddDevice(hackrf_sim::DfuModeDevice());
    Session session(hackrf_sim::kVendorNxp, hackrf_sim::kProductLpcDfu);
    ASSERT_TRUE(session.Open());
    // Nothing has been loaded yet, so there is no image for a closing block to end.
    EXPECT_EQ(session.Download(0, {}), LIBUSB_ERROR_PIPE);
    // The stall left the device in an error state. Clearing it makes the upload below fail on its
    // own account.
    EXPECT_EQ(session.Request(hackrf_sim::kDfuClrStatus), 0);
    unsigned char buffer[64];
    EXPECT_EQ(libusb_control_transfer(session.Handle(), kIn, hackrf_sim::kDfuUpload, 0, 0, buffer, 64, 1000),
              LIBUSB_ERROR_PIPE);
    EXPECT_TRUE(hackrf_sim::InDfuMode());
}

TEST_F(SimDfu, DfuElevenManifestWaitsForTheUsbReset) {
    hackrf_sim::AddDevice(Dfu([](DeviceConfig& c) { c.dfu.manifest = hackrf_sim::DfuConfig::Manifest::WaitForReset; }));
    Session session(hackrf_sim::kVendorNxp, hackrf_sim::kProductLpcDfu);
    ASSERT_TRUE(session.Open());
    session.Load(Counting(100));
    const Status manifest = session.GetStatus();
    EXPECT_EQ(manifest.state, hackrf_sim::kDfuManifest);
    // The manifest phase has a poll timeout of its own, and Load has not waited for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(manifest.poll_timeout));
    const Status status = session.GetStatus();
    EXPECT_EQ(status.state, hackrf_sim::kDfuManifestWaitReset);
    EXPECT_TRUE(hackrf_sim::InDfuMode());
    // libusb reports NOT_FOUND when the device enumerates anew after a reset, so here this result
    // means success. The handle is dead but still has to be closed, which Session does.
    EXPECT_EQ(libusb_reset_device(session.Handle()), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_FALSE(hackrf_sim::InDfuMode());
    EXPECT_TRUE(hackrf_sim::OnBus());
}

TEST_F(SimDfu, TheHackRFAppearsOnlyAfterTheComebackDelay) {
    hackrf_sim::AddDevice(Dfu([](DeviceConfig& c) { c.dfu.comeback_ms = 300; }));
    // Taken before the load, so the time measured at the end includes the whole delay and cannot
    // come out shorter than it.
    const auto start = std::chrono::steady_clock::now();
    {
        Session session(hackrf_sim::kVendorNxp, hackrf_sim::kProductLpcDfu);
        ASSERT_TRUE(session.Open());
        session.Load(Counting(10));
    }
    // On a slow machine the delay may already be over here, and then absence from the bus can no
    // longer be expected.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
        EXPECT_FALSE(hackrf_sim::OnBus());
    }
    // The ten seconds only keep a device that never returns from hanging the test; the checks
    // below then fail.
    while (!hackrf_sim::OnBus() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_TRUE(hackrf_sim::OnBus());
    EXPECT_FALSE(hackrf_sim::InDfuMode());
}

TEST_F(SimDfu, AnImageThatNeverStartsLeavesNothingOnTheBus) {
    hackrf_sim::AddDevice(Dfu([](DeviceConfig& c) { c.dfu.never_back = true; }));
    {
        Session session(hackrf_sim::kVendorNxp, hackrf_sim::kProductLpcDfu);
        ASSERT_TRUE(session.Open());
        session.Load(Counting(10));
    }
    // Time for a wrongly scheduled return to show up before the bus is looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(hackrf_sim::OnBus());
    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), 0);
    libusb_device** list = nullptr;
    // An empty bus still yields a list, which has to be freed like any other.
    EXPECT_EQ(libusb_get_device_list(context, &list), 0);
    libusb_free_device_list(list, 1);
    libusb_exit(context);
}

}  // namespace
