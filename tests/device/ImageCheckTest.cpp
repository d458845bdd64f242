// The plausibility check before the erase: what cannot be HackRF firmware is
// refused, anything that looks like it is let through.

#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>

#include <optional>

#include "DeviceTest.h"
#include "FileFixtures.h"
#include "FlashWriter.h"
#include "ImageCheck.h"

namespace vantrel::test {
namespace {

// Runs CheckImage over a table of in-memory images and compares each verdict with the expected
// one. The helpers build the inputs: a web page, a zip around an image, and images whose first two
// words are chosen by the test. The board is passed as an optional id, so no simulated device is
// needed. Separate tests cover the platform mask in the result, and CheckImageFile on a path that
// does not open and on a file past the limit.
const std::string kHtmlPage =
    "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
    "<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body></html>\n";

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A zip archive holding `image` under `name`, as a release download is.
Bytes ZipOf(const Bytes& image, const std::string& name) {
    return BytesOf(MakeZip({{name, std::string(image.begin(), image.end())}}));
}

// Replaces the first eight bytes, low byte first, and leaves the rest of the image alone, so the
// verdict hangs on these two words. An sp of 0x10020004 is stored as 04 00 02 10.
Bytes WithWords(std::uint32_t sp, std::uint32_t reset) {
    Bytes image = RealLookingImage(4096);
    for (int b = 0; b < 4; ++b) {
        image[b] = std::uint8_t(sp >> (8 * b));
        image[4 + b] = std::uint8_t(reset >> (8 * b));
    }
    return image;
}

struct Case {
    const char* name;
    Bytes image;
    std::optional<std::uint8_t> board;
    ImageVerdict expected;
};

class ImageCheckCases : public ::testing::TestWithParam<Case> {};

TEST_P(ImageCheckCases, GivesVerdict) {
    const Case& c = GetParam();
    // For the empty image data() may be null, so the size has to be looked at before any byte.
    EXPECT_EQ(CheckImage(c.image.data(), c.image.size(), c.board).verdict, c.expected);
}

constexpr std::uint32_t kOneOg = HACKRF_PLATFORM_HACKRF1_OG;
constexpr std::uint32_t kOneR9 = HACKRF_PLATFORM_HACKRF1_R9;

// Several cases sit in pairs on either side of a border. A stack pointer of 0x10020000 passes,
// since the stack grows down from one past its last byte, but 0x10020004 does not. Reset address
// 0x10000195 passes and 0x10000194 does not, because bit 0 must be set for Thumb code. Four bytes
// hold a stack pointer but no reset word. One platform bit shared with the board is enough, and
// without a recognised board the mask refuses nothing.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageCheckCases,
    ::testing::Values(
        Case{"Empty", {}, std::nullopt, ImageVerdict::Empty},
        Case{"OneByteOverFlash", RealLookingImage(kFlashImageLimit + 1), std::nullopt,
             ImageVerdict::TooLarge},
        Case{"FullFlash", RealLookingImage(kFlashImageLimit), std::nullopt, ImageVerdict::Plausible},
        Case{"HtmlErrorPage", BytesOf(kHtmlPage), std::nullopt, ImageVerdict::NoVectorTable},
        Case{"ZipOfRealImage", ZipOf(RealLookingImage(8192), "portapack-h1-havoc.bin"),
             std::nullopt, ImageVerdict::NoVectorTable},
        Case{"ErasedFlashDump", Bytes(4096, 0xFF), std::nullopt, ImageVerdict::NoVectorTable},
        Case{"ShorterThanVectors", Bytes{0x00, 0x80, 0x00, 0x20}, std::nullopt,
             ImageVerdict::NoVectorTable},
        Case{"StackInFlashRegion", WithWords(0x14000000, 0x10000195), std::nullopt,
             ImageVerdict::NoVectorTable},
        Case{"StackJustAboveLocalSram", WithWords(0x10020004, 0x10000195), std::nullopt,
             ImageVerdict::NoVectorTable},
        Case{"StackAtTopOfLocalSram", WithWords(0x10020000, 0x10000195), std::nullopt,
             ImageVerdict::Plausible},
        Case{"StackInSecondLocalSram", WithWords(0x10090000, 0x1008a001), std::nullopt,
             ImageVerdict::Plausible},
        Case{"EvenResetAddress", WithWords(0x20008000, 0x10000194), std::nullopt,
             ImageVerdict::NoVectorTable},
        Case{"BlockForHackrfOneOnOne", ImageWithPlatforms(kOneOg | kOneR9), BOARD_ID_HACKRF1_OG,
             ImageVerdict::Plausible},
        Case{"BlockForR9OnlyOnOlderOne", ImageWithPlatforms(kOneR9), BOARD_ID_HACKRF1_OG,
             ImageVerdict::WrongPlatform},
        Case{"BlockForR9OnlyOnR9", ImageWithPlatforms(kOneR9), BOARD_ID_HACKRF1_R9,
             ImageVerdict::Plausible},
        Case{"BlockForRad1oOnOne", ImageWithPlatforms(HACKRF_PLATFORM_RAD1O), BOARD_ID_HACKRF1_OG,
             ImageVerdict::WrongPlatform},
        Case{"BlockWithoutKnownBoard", ImageWithPlatforms(HACKRF_PLATFORM_RAD1O), std::nullopt,
             ImageVerdict::Plausible},
        Case{"BlockOnUnrecognisedBoard", ImageWithPlatforms(HACKRF_PLATFORM_RAD1O),
             BOARD_ID_UNRECOGNIZED, ImageVerdict::Plausible}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes in the image are 02 01 00 00; read in the wrong order they would give 0x02010000.
TEST(ImageCheck, ReadsThePlatformMaskLittleEndian) {
    const Bytes image = ImageWithPlatforms(0x00000102);
    const ImageCheckResult result = CheckImage(image.data(), image.size());
    EXPECT_TRUE(result.has_info_block);
    EXPECT_EQ(result.platform_mask, 0x00000102u);
}

TEST(ImageCheck, FileThatCannotBeOpenedIsUnreadable) {
    EXPECT_EQ(CheckImageFile("/nonexistent/vantrel/image.bin").verdict, ImageVerdict::Unreadable);
}

TEST(ImageCheck, FileOverTheLimitIsTooLarge) {
    TempDir dir;
    WriteFile(dir.File("big.bin"), RealLookingImage(3 * kFlashImageLimit));
    EXPECT_EQ(CheckImageFile(dir.File("big.bin")).verdict, ImageVerdict::TooLarge);
}

}  // namespace
}  // namespace vantrel::test
