// The board a HackRF says it is, and the writer's check of an image against
// it, made in the flash's own session before anything is erased.

#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>

#include <algorithm>
#include <optional>
#include <string>

#include "BoardIdentity.h"
#include "ConsoleCapture.h"
#include "DeviceTest.h"
#include "FirmwareImages.h"
#include "FlashWriter.h"
#include "ImageCheck.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;
using Lines = std::vector<std::string>;

struct NameCase {
    const char* name;
    std::uint8_t board_id;
    std::optional<std::uint8_t> board_rev;
    const char* expected;
};

class BoardNaming : public ::testing::TestWithParam<NameCase> {};

TEST_P(BoardNaming, NamesModelRevisionAndId) {
    BoardIdentity board;
    board.board_id = GetParam().board_id;
    board.board_rev = GetParam().board_rev;
    EXPECT_EQ(BoardName(board), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    BoardIdentity, BoardNaming,
    ::testing::Values(NameCase{"OneR8", 2, 0x83, "HackRF One r8 (id 2)"},
                      NameCase{"OneR6NotByGsg", 2, 0x01, "HackRF One r6 (id 2)"},
                      NameCase{"OneOlderThanR6", 2, 0x00, "HackRF One before r6 (id 2)"},
                      NameCase{"OneWithoutRevision", 2, std::nullopt, "HackRF One (id 2)"},
                      NameCase{"OneR9", 4, 0x84, "HackRF One r9 (id 4)"},
                      NameCase{"OneR10", 4, 0x85, "HackRF One r10 (id 4)"},
                      NameCase{"R9WithoutRevisionIsStillR9", 4, std::nullopt, "HackRF One r9 (id 4)"},
                      NameCase{"R9WithUnrecognisedRevision", 4, 0xFE, "HackRF One r9 (id 4)"},
                      NameCase{"Pro", 5, 0x00, "HackRF Pro (id 5)"},
                      NameCase{"Jawbreaker", 1, std::nullopt, "Jawbreaker (id 1)"},
                      NameCase{"UnknownId", 9, std::nullopt, "unknown board (id 9)"},
                      NameCase{"NotRead", 0xFF, std::nullopt, "unknown board"}),
    [](const auto& info) { return std::string(info.param.name); });

const DeviceConfig kOneR8 = BoardDevice(2, 0x83, 0x0A);
const DeviceConfig kOneR9 = BoardDevice(4, 0x84, 0x0A);
const DeviceConfig kPro = BoardDevice(5, 0x00, 0x10);

Bytes Legacy() { return FirmwareImage({0x8000, std::nullopt, "", false, 0, 11}); }
Bytes ForPlatforms(std::uint32_t mask) { return FirmwareImage({kImageFlashSize, mask, "v2.3.1", true, 0, 12}); }
Bytes Unsealed(const std::string& version) {
    return FirmwareImage({kImageFlashSize, 0x0Au, version, false, 0, 13});
}
Bytes DamagedStable() { return WithOneBitFlipped(MayhemImage("v2.3.1", 14), 0x54321); }

struct CompatibilityCase {
    const char* name;
    DeviceConfig device;
    Bytes image;
    int refusal;  // 0: written
    ImageVerdict verdict;
};

const CompatibilityCase kCompatibilityCases[] = {
    {"LegacyImageOnHackrfOne", kOneR8, Legacy(), 0, ImageVerdict::Plausible},
    {"LegacyImageOnR9", kOneR9, Legacy(), FLASH_ERROR_LEGACY_IMAGE, ImageVerdict::LegacyImage},
    {"LegacyImageOnPro", kPro, Legacy(), FLASH_ERROR_LEGACY_IMAGE, ImageVerdict::LegacyImage},
    {"LegacyImageOnR9WithOldFirmware", BoardDevice(4, 0x84, 0x0A, 0x0104), Legacy(),
     FLASH_ERROR_LEGACY_IMAGE, ImageVerdict::LegacyImage},
    {"MayhemOnR8", kOneR8, MayhemImage(), 0, ImageVerdict::Plausible},
    {"MayhemOnR9", kOneR9, MayhemImage(), 0, ImageVerdict::Plausible},
    {"HackrfOneImageOnPro", kPro, MayhemImage(), FLASH_ERROR_WRONG_PLATFORM, ImageVerdict::WrongPlatform},
    {"ProImageOnPro", kPro, ForPlatforms(0x10), 0, ImageVerdict::Plausible},
    {"R9OnlyImageOnR8", kOneR8, ForPlatforms(0x08), FLASH_ERROR_WRONG_PLATFORM, ImageVerdict::WrongPlatform},
    {"ProImageOnR9", kOneR9, ForPlatforms(0x10), FLASH_ERROR_WRONG_PLATFORM, ImageVerdict::WrongPlatform},
    // A board id this tool does not know is judged by its running firmware's platforms.
    {"UnknownBoardRunningProFirmware", BoardDevice(9, 0x00, 0x10), MayhemImage(), FLASH_ERROR_WRONG_PLATFORM,
     ImageVerdict::WrongPlatform},
    {"UnknownBoardRunningHackrfOneFirmware", BoardDevice(9, 0x00, 0x0A), Legacy(), 0, ImageVerdict::Plausible},
    {"DamagedStable", kOneR8, DamagedStable(), FLASH_ERROR_BAD_CHECKSUM, ImageVerdict::BadChecksum},
    {"DamagedStableOnProNamesTheDamageFirst", kPro, DamagedStable(), FLASH_ERROR_BAD_CHECKSUM,
     ImageVerdict::BadChecksum},
    {"UnsealedStableOne", kOneR8, Unsealed("v1.9.1"), 0, ImageVerdict::Plausible},
    {"UnsealedNightlyBeforeTheChecksum", kOneR8, Unsealed("n_240124"), 0, ImageVerdict::Plausible},
    {"UnsealedNightlyWithTheChecksum", kOneR8, Unsealed("n_240125"), FLASH_ERROR_BAD_CHECKSUM,
     ImageVerdict::BadChecksum},
    {"UnsealedHackrfFirmware", kOneR9, Unsealed("2024.02.1"), 0, ImageVerdict::Plausible},
};

class WriterCompatibility : public DeviceTest,
                            public ::testing::WithParamInterface<CompatibilityCase> {
protected:
    int Flash(bool force, FlashReport& report) {
        FlashOptions options;
        options.check_compatibility = true;
        options.force = force;
        options.verify = true;
        Console console;
        const Bytes& image = GetParam().image;
        return CaptureConsole(console, [&] { return FlashImage(image.data(), image.size(), options, &report); });
    }
};

TEST_P(WriterCompatibility, RefusesBeforeTheErase) {
    const CompatibilityCase& c = GetParam();
    hackrf_sim::AddDevice(c.device);
    FlashReport report;
    EXPECT_EQ(Flash(false, report), c.refusal);
    EXPECT_EQ(report.check.verdict, c.verdict);
    EXPECT_TRUE(report.board_read);
    EXPECT_EQ(report.board.board_id, c.device.board_id);
    const Lines lines = RequestLines();
    ASSERT_FALSE(lines.empty());
    // Identity first, in the same session; then either the flash or nothing.
    EXPECT_EQ(lines.front(), "board id");
    const bool answers_revision = c.device.usb_api_version >= 0x0106;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "board rev"), answers_revision ? 1 : 0);
    if (c.refusal == 0) {
        EXPECT_TRUE(report.flash_touched);
        EXPECT_TRUE(report.verified);
        EXPECT_TRUE(hackrf_sim::Flash() == ErasedThen(c.image));
    } else {
        EXPECT_FALSE(report.flash_touched);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "erase"), 0);
        EXPECT_TRUE(hackrf_sim::Flash() == c.device.flash) << "the flash was touched";
        EXPECT_EQ(lines.back(), "off");
    }
}

TEST_P(WriterCompatibility, ForceWritesAndNamesWhatItOverrode) {
    const CompatibilityCase& c = GetParam();
    hackrf_sim::AddDevice(c.device);
    FlashReport report;
    EXPECT_EQ(Flash(true, report), 0);
    EXPECT_EQ(report.overridden, c.verdict);
    EXPECT_TRUE(report.verified);
    EXPECT_TRUE(hackrf_sim::Flash() == ErasedThen(c.image));
}

INSTANTIATE_TEST_SUITE_P(FlashWriter, WriterCompatibility, ::testing::ValuesIn(kCompatibilityCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The file alone: what can be told without a board is told before any USB traffic.
TEST(ImageCheck, DamagedImageIsRefusedWithoutABoard) {
    const Bytes image = DamagedStable();
    const ImageCheckResult check = CheckImage(image.data(), image.size());
    EXPECT_EQ(check.verdict, ImageVerdict::BadChecksum);
    EXPECT_EQ(check.version, "v2.3.1");
    EXPECT_TRUE(check.checksum_required);
}

TEST(ImageCheck, LegacyImageNeedsABoardToBeRefused) {
    const Bytes image = Legacy();
    EXPECT_EQ(CheckImage(image.data(), image.size()).verdict, ImageVerdict::Plausible);
    EXPECT_EQ(CheckImage(image.data(), image.size(), 2).verdict, ImageVerdict::Plausible);
    EXPECT_EQ(CheckImage(image.data(), image.size(), 4).verdict, ImageVerdict::LegacyImage);
    EXPECT_EQ(CheckImage(image.data(), image.size(), 5).verdict, ImageVerdict::LegacyImage);
}

}  // namespace
}  // namespace vantrel::test
