// A local image file onto the HackRF and the whole flash into a file: which
// stage each file and device ends at, and that nothing is touched before the
// check has passed.

#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>
#include <libusb-1.0/libusb.h>

#include <filesystem>
#include <string>

#include "DeviceTest.h"
#include "ReadWorkflow.h"
#include "WriteWorkflow.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;

const std::string kHtml = "<html><body>404</body></html>";

struct WriteCase {
    const char* name;
    Bytes image;     // empty: no file at all
    bool force;
    WriteStage stage;
    ImageVerdict verdict;  // of the check, where it ran
    bool flashed;          // the device holds the image afterwards
};

class WriteStages : public DeviceTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteStages, EndsAtItsStage) {
    const WriteCase& c = GetParam();
    DeviceConfig device;
    device.flash = RandomBytes(4000, 5);
    hackrf_sim::AddDevice(device);
    WriteRequest request;
    request.path = m_dir.File("image.bin");
    request.force = c.force;
    request.flash.console = nullptr;
    if (!c.image.empty()) WriteFile(request.path, c.image);

    const WriteOutcome checked = CheckFileForWrite(request.path, c.force);
    const WriteOutcome outcome = FlashFile(request);

    EXPECT_EQ(outcome.stage, c.stage);
    if (c.stage != WriteStage::Unreadable && c.stage != WriteStage::TooLarge) {
        EXPECT_EQ(outcome.check.verdict, c.verdict);
    }
    // The check alone stops where the flash does, or would go on; the board
    // is only known once the device is open.
    const bool goes_on = c.stage == WriteStage::Flashed || c.verdict == ImageVerdict::WrongPlatform;
    EXPECT_EQ(checked.stage, goes_on ? WriteStage::Ready : c.stage);
    EXPECT_EQ(outcome.Succeeded(), c.flashed);
    if (c.flashed) {
        EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(c.image));
        EXPECT_TRUE(outcome.report.verified);
    } else {
        EXPECT_EQ(hackrf_sim::Flash(), FlashHolding(device.flash));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WriteStages,
    ::testing::Values(
        WriteCase{"Firmware", RealLookingImage(9000), false, WriteStage::Flashed, ImageVerdict::Plausible, true},
        WriteCase{"NoFile", {}, false, WriteStage::Unreadable, ImageVerdict::Unreadable, false},
        WriteCase{"LargerThanTheFlash", RealLookingImage(0x100001), false, WriteStage::TooLarge,
                  ImageVerdict::TooLarge, false},
        WriteCase{"LargerThanTheFlashForced", RealLookingImage(0x100001), true, WriteStage::TooLarge,
                  ImageVerdict::TooLarge, false},
        WriteCase{"ErrorPage", Bytes(kHtml.begin(), kHtml.end()), false, WriteStage::Refused,
                  ImageVerdict::NoVectorTable, false},
        WriteCase{"ErrorPageForced", Bytes(kHtml.begin(), kHtml.end()), true, WriteStage::Flashed,
                  ImageVerdict::NoVectorTable, true},
        // The board (HackRF One, platform bit 2) is checked in the writer's session.
        WriteCase{"ForAnotherBoard", ImageWithPlatforms(0x01), false, WriteStage::Refused,
                  ImageVerdict::WrongPlatform, false},
        WriteCase{"ForThisBoard", ImageWithPlatforms(0x02), false, WriteStage::Flashed,
                  ImageVerdict::Plausible, true},
        WriteCase{"ForAnotherBoardForced", ImageWithPlatforms(0x01), true, WriteStage::Flashed,
                  ImageVerdict::Plausible, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    std::vector<DeviceConfig> devices;
    std::string serial;
    int result;
    DeviceAccess access;
};

DeviceConfig Denied() {
    DeviceConfig config;
    config.open_error = LIBUSB_ERROR_ACCESS;
    return config;
}

class ReadStages : public DeviceTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadStages, SavesTheWholeFlashOrSaysWhyNot) {
    for (const DeviceConfig& config : GetParam().devices) hackrf_sim::AddDevice(config);
    const std::string path = m_dir.File("saved.bin");

    const ReadOutcome outcome = SaveFlash({path, GetParam().serial});

    EXPECT_EQ(outcome.result, GetParam().result);
    EXPECT_EQ(outcome.access, GetParam().access);
    if (outcome.Succeeded()) {
        EXPECT_EQ(ReadFile(path), hackrf_sim::Flash());
    } else {
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ReadStages,
    ::testing::Values(ReadCase{"Saved", {DeviceConfig{}}, "", 0, DeviceAccess::Usable},
                      ReadCase{"NoHackrf", {}, "", HACKRF_ERROR_NOT_FOUND, DeviceAccess::NotFound},
                      ReadCase{"NoSuchSerial", {DeviceConfig{}}, "ffff", HACKRF_ERROR_NOT_FOUND,
                               DeviceAccess::NotFound},
                      // libhackrf says only "not found"; the diagnosis tells why.
                      ReadCase{"NoPermission", {Denied()}, "", HACKRF_ERROR_NOT_FOUND,
                               DeviceAccess::NoPermission}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
