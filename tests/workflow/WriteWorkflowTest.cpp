// A local image file onto the HackRF and the whole flash into a file: which
// stage each file and device ends at, and that nothing is touched before the
// check has passed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "DeviceTest.h"
#include "FirmwareImages.h"
#include "OutcomeTexts.h"
#include "ReadWorkflow.h"
#include "WriteWorkflow.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;

// Runs the write and read workflows end to end against the simulated HackRF in hackrf_sim, as
// value-parameterized tests. A case adds its device first, puts the image into a file in the
// fixture's directory where it writes, calls FlashFile or SaveFlash, and then compares the
// returned outcome with what the simulator's flash holds. Writing is covered from three sides:
// what the file is, which board is attached, and what the flash already holds. The later write
// tests also look at the requests the simulator recorded, which shows whether a refusal came
// before the device was asked anything.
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

// The same path goes through CheckFileForWrite and then FlashFile, so one row states both what the
// file alone tells and where the full write ends. The check comes first, while the flash still
// holds its 4000 random bytes.
TEST_P(WriteStages, EndsAtItsStage) {
    const WriteCase& c = GetParam();
    DeviceConfig device;
    device.flash = RandomBytes(4000, 5);
    hackrf_sim::AddDevice(device);
    WriteRequest request;
    request.path = m_dir.File("image.bin");
    request.force = c.force;
    request.flash.console = nullptr;
    // An empty image leaves the path without a file, which is how the NoFile row reaches
    // Unreadable; an existing file of zero bytes is not covered by this table.
    if (!c.image.empty()) WriteFile(request.path, c.image);

    const WriteOutcome checked = CheckFileForWrite(request.path, c.force);
    const WriteOutcome outcome = FlashFile(request);

    EXPECT_EQ(outcome.stage, c.stage);
    if (c.stage != WriteStage::Unreadable && c.stage != WriteStage::TooLarge) {
        // With force the check keeps the verdict of the file itself: the forced error page is
        // Flashed and still NoVectorTable. The forced image for another board reads Plausible
        // here, because nothing in the file alone speaks against it.
        EXPECT_EQ(outcome.check.verdict, c.verdict);
    }
    // The check alone stops where the flash does, or would go on; the board
    // is only known once the device is open.
    const bool goes_on = c.stage == WriteStage::Flashed || c.verdict == ImageVerdict::WrongPlatform;
    // ForAnotherBoard shows the difference: the check by itself ends at Ready, and only FlashFile,
    // which learns the board, ends at Refused. ErrorPage is Refused by both.
    EXPECT_EQ(checked.stage, goes_on ? WriteStage::Ready : c.stage);
    EXPECT_EQ(outcome.Succeeded(), c.flashed);
    if (c.flashed) {
        EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(c.image));
        EXPECT_TRUE(outcome.report.verified);
    } else {
        // On every stage but Flashed the old random content must still be there, so an erase that
        // came too early fails the row even when the stage is right.
        EXPECT_EQ(hackrf_sim::Flash(), FlashHolding(device.flash));
    }
}

// 0x100001 is 1,048,577 bytes, one more than the 4096 pages of 256 bytes the flash has. Its forced
// row expects TooLarge as well: force overrides a verdict about the content, not the size limit.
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

// The board's needs, judged in the writer's session: a refusal names the
// board as the HackRF told it and erases nothing; --force writes and says
// what it overrode.
Bytes Legacy() { return FirmwareImage({0x6000, std::nullopt, "", false, 0, 32}); }
// The flipped bit spoils the checksum but leaves the version readable, so the refusal can still
// name v2.3.1.
Bytes DamagedStable() { return WithOneBitFlipped(MayhemImage("v2.3.1", 33), 0x12345); }

// The r8 is the board that still runs the legacy image, so its unforced row is the counterpart to
// the refusals on the r9, the r10 and the Pro.
const DeviceConfig kOneR8 = BoardDevice(2, 0x83, 0x0A);
// The r9 and the r10 share board id 4. Only the second argument, 0x84 against 0x85, differs, and
// the expected texts name the two revisions apart.
const DeviceConfig kOneR9 = BoardDevice(4, 0x84, 0x0A);
const DeviceConfig kOneR10 = BoardDevice(4, 0x85, 0x0A);
// The mask 0x10 has no bit in common with the 0x0a that the Mayhem image names, which is why that
// image is refused as WrongPlatform on this board.
const DeviceConfig kPro = BoardDevice(5, 0x00, 0x10);

// What `verdict` is compared with depends on the stage: the outcome's check in a refused row, the
// report's `overridden` in a flashed one. Plausible in a flashed row therefore means that nothing
// had to be overridden.
struct BoardCase {
    const char* name;
    DeviceConfig device;
    Bytes image;
    bool force;
    WriteStage stage;
    ImageVerdict verdict;     // refused, or overridden with force
    bool device_asked;        // any request reached the HackRF
    const char* text;         // part of the refusal's text
};

const BoardCase kBoardCases[] = {
    {"LegacyOnR8", kOneR8, Legacy(), false, WriteStage::Flashed, ImageVerdict::Plausible,
     true, ""},
    {"LegacyOnR9", kOneR9, Legacy(), false, WriteStage::Refused, ImageVerdict::LegacyImage,
     true, "This image predates the HackRF One r9 and cannot run on this board (HackRF One r9, id 4)."},
    {"LegacyOnR10", kOneR10, Legacy(), false, WriteStage::Refused, ImageVerdict::LegacyImage,
     true, "cannot run on this board (HackRF One r10, id 4)."},
    {"LegacyOnPro", kPro, Legacy(), false, WriteStage::Refused, ImageVerdict::LegacyImage,
     true, "This image predates the HackRF Pro and cannot run on this board (HackRF Pro, id 5)."},
    {"HackrfOneImageOnPro", kPro, MayhemImage("v2.3.1", 34), false, WriteStage::Refused,
     ImageVerdict::WrongPlatform, true,
     "(its HACKRFFW block names platforms 0x0000000a: HackRF One) and cannot run on this board "
     "(HackRF Pro, id 5)."},
    {"MayhemOnR9", kOneR9, MayhemImage("v2.3.1", 35), false, WriteStage::Flashed,
     ImageVerdict::Plausible, true, ""},
    // The file alone tells its checksum: refused before the HackRF is asked anything.
    {"DamagedOnR9", kOneR9, DamagedStable(), false, WriteStage::Refused, ImageVerdict::BadChecksum,
     false, "The image's checksum is wrong: the file is damaged (its version v2.3.1"},
    {"LegacyOnR9Forced", kOneR9, Legacy(), true, WriteStage::Flashed,
     ImageVerdict::LegacyImage, true, "predates the HackRF One r9"},
    {"DamagedOnR8Forced", kOneR8, DamagedStable(), true, WriteStage::Flashed,
     ImageVerdict::BadChecksum, true, "the file is damaged"},
};

class WriteForTheBoard : public DeviceTest, public ::testing::WithParamInterface<BoardCase> {};

// Refused rows must leave the flash as the device came with it, and the function returns there;
// the checks below them are for the flashed rows alone.
TEST_P(WriteForTheBoard, RefusesBeforeTheEraseOrOverridesWithForce) {
    const BoardCase& c = GetParam();
    hackrf_sim::AddDevice(c.device);
    WriteRequest request;
    request.path = m_dir.File("image.bin");
    request.force = c.force;
    WriteFile(request.path, c.image);

    const WriteOutcome outcome = FlashFile(request);

    EXPECT_EQ(outcome.stage, c.stage);
    // This tells a refusal by the file from a refusal by the board. DamagedOnR9 must leave the
    // request list empty, while LegacyOnR9 needs the board's answers before it can be refused.
    EXPECT_EQ(hackrf_sim::Requests().empty(), !c.device_asked);
    // The board is passed on only if the report says it was read; otherwise RefusalText gets null
    // and has to manage without a board name.
    const BoardIdentity* board = outcome.report.board_read ? &outcome.report.board : nullptr;
    if (c.stage == WriteStage::Refused) {
        EXPECT_EQ(outcome.check.verdict, c.verdict);
        EXPECT_FALSE(outcome.report.flash_touched);
        EXPECT_TRUE(hackrf_sim::Flash() == c.device.flash) << "the flash was touched";
        EXPECT_THAT(RefusalText(outcome.check, board), ::testing::HasSubstr(c.text));
        return;
    }
    EXPECT_TRUE(outcome.Succeeded()) << outcome.flash_result;
    EXPECT_EQ(outcome.report.overridden, c.verdict);
    EXPECT_TRUE(hackrf_sim::Flash() == ErasedThen(c.image));
    if (c.force) {
        // The report keeps the overridden verdict apart from its check. Putting it into a copy
        // makes RefusalText produce the words a refusal would have used, so one `text` column
        // serves both kinds of row.
        ImageCheckResult overridden = outcome.report.check;
        overridden.verdict = outcome.report.overridden;
        EXPECT_THAT(RefusalText(overridden, board), ::testing::HasSubstr(c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, WriteForTheBoard, ::testing::ValuesIn(kBoardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An image the flash already holds is neither erased nor written unless
// asked to be; a fresh write leaves out the pages that are all 0xFF, and
// its read-back still covers the whole image.
struct InstalledCase {
    const char* name;
    bool installed;  // the flash holds the image before the write
    bool rewrite;
    // True except where the image is installed and no rewrite is asked for; the expected page
    // counts and requests below all follow from it.
    bool erased;
};

class WriteWhatIsNeeded : public DeviceTest, public ::testing::WithParamInterface<InstalledCase> {};

TEST_P(WriteWhatIsNeeded, SkipsTheInstalledImageAndTheBlankPages) {
    const InstalledCase& c = GetParam();
    // A stable release whose last third is erased flash.
    const Bytes image = FirmwareImage({kImageFlashSize, 0x0Au, "v2.3.1", true, kImageFlashSize / 3, 44});
    // The blank pages are counted in the image instead of being assumed: a third of 1 MiB is
    // 349,525 bytes, or 1365 whole pages and part of another. The loop reads 256 bytes from each
    // step, so the image size must be a multiple of 256.
    std::size_t blank = 0;
    for (std::size_t page = 0; page < image.size(); page += 256)
        blank += std::all_of(image.begin() + page, image.begin() + page + 256, [](auto b) { return b == 0xFF; });
    DeviceConfig device = kOneR9;
    if (c.installed) device.flash = image;
    hackrf_sim::AddDevice(device);
    WriteRequest request;
    request.path = m_dir.File("stable.bin");
    request.rewrite = c.rewrite;
    WriteFile(request.path, image);

    const WriteOutcome outcome = FlashFile(request);

    ASSERT_TRUE(outcome.Succeeded()) << outcome.flash_result;
    EXPECT_EQ(outcome.report.already_installed, !c.erased);
    EXPECT_EQ(outcome.report.flash_touched, c.erased);
    // Written and skipped pages add up to all 4096 after an erase, and both are 0 when the image
    // was already installed.
    EXPECT_EQ(outcome.report.pages_written, c.erased ? 4096 - blank : 0u);
    EXPECT_EQ(outcome.report.pages_skipped, c.erased ? blank : 0u);
    // This holds in all three rows. Skipped pages compare equal too, since erased flash reads as
    // 0xFF.
    EXPECT_TRUE(hackrf_sim::Flash() == image);
    const auto requests = hackrf_sim::Requests();
    const auto count = [&](std::uint8_t kind) {
        return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.request == kind; });
    };
    EXPECT_EQ(count(hackrf_sim::kSpiflashErase), c.erased ? 1 : 0);
    EXPECT_EQ(count(hackrf_sim::kReset), 1) << "restarted as after a flash";
    // The exact request list rules out a second read-back: after the identity requests and one
    // pass over the flash comes only the reset.
    if (!c.erased) {
        // Read once in full, and that was all.
        EXPECT_EQ(RequestLines(), Join({{"board id", "board rev", "platforms"}, ReadBacks(kImageFlashSize),
                                        {"reset", "off"}}));
        EXPECT_EQ(AlreadyInstalledText("stable.bin", outcome.report.check),
                  "already installed: stable.bin (v2.3.1)");
    }
}

INSTANTIATE_TEST_SUITE_P(Flash, WriteWhatIsNeeded,
                         ::testing::Values(InstalledCase{"Installed", true, false, false},
                                           InstalledCase{"InstalledRewritten", true, true, true},
                                           InstalledCase{"Fresh", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    std::vector<DeviceConfig> devices;
    std::string serial;
    int result;
    DeviceAccess access;
};

// The device is on the bus but refuses to be opened. Its row expects the same `result` as the
// empty bus, so the `access` column is what separates the two.
DeviceConfig Denied() {
    DeviceConfig config;
    config.open_error = LIBUSB_ERROR_ACCESS;
    return config;
}

class ReadStages : public DeviceTest, public ::testing::WithParamInterface<ReadCase> {};

// Success means the file equals the simulator's whole flash. On failure the path must not exist at
// all, so an empty or partial file left behind also fails the test.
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
