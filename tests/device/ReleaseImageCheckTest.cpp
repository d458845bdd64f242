// The rules an image from a release zip must pass before anything is erased.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FirmwareImages.h"
#include "ReleaseImageCheck.h"

namespace vantrel::test {
namespace {

// Hands built firmware images to CheckReleaseImage together with a mask of accepted platforms, and
// checks the verdict and the reported size. The mask stands for one board, through
// BoardPlatformBit, or for a whole family, through AcceptedPlatforms. All of it happens in memory,
// without a device.
struct RuleCase {
    const char* name;
    std::vector<std::uint8_t> image;
    std::uint32_t accepted;
    ReleaseImageVerdict verdict;
};

class ReleaseImageRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ReleaseImageRule, JudgesTheImage) {
    const auto& image = GetParam().image;
    const ReleaseImageCheck check = CheckReleaseImage(image.data(), image.size(), GetParam().accepted);
    EXPECT_EQ(check.verdict, GetParam().verdict);
    // The size is expected with every verdict, so a refusal has to fill it in too, with 0 for the
    // empty image.
    EXPECT_EQ(check.size, image.size());
}

// The image has the full flash size but no valid checksum, so with a matching platform the version
// alone decides: "v2.3.1" is refused and "v1.9.1" fits.
std::vector<std::uint8_t> Unsealed(const std::string& version, std::uint32_t platforms = 0x0A) {
    return FirmwareImage({kImageFlashSize, platforms, version, false, 0, 7});
}

// In this file Bytes is a function and hides any type of that name, so the vector type must be
// spelt out.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

const std::uint32_t kOne = BoardPlatformBit(std::uint8_t{2});
const std::uint32_t kOneR9 = BoardPlatformBit(std::uint8_t{4});
const std::uint32_t kPro = BoardPlatformBit(std::uint8_t{5});

// Neighbouring cases mark where a rule begins. Nightly n_240125 must have a valid checksum,
// n_240124 need not. Half the flash size is refused for v2.3.1 but fits for v1.9.1, so the exact
// size is asked only of versions with a checksum. Four bytes too many give TooLarge although that
// image is also unsealed, so the upper limit is judged before the checksum. Platform 0x10 fits the
// Pro and shares no bit with the One family.
INSTANTIATE_TEST_SUITE_P(
    ReleaseImageCheck, ReleaseImageRule,
    ::testing::Values(
        RuleCase{"MayhemOnAHackrfOne", MayhemImage(), kOne, ReleaseImageVerdict::Fits},
        RuleCase{"MayhemOnAnR9", MayhemImage(), kOneR9, ReleaseImageVerdict::Fits},
        RuleCase{"MayhemForTheOneOnAPro", MayhemImage(), kPro, ReleaseImageVerdict::WrongPlatform},
        RuleCase{"ProImageOnAPro", FirmwareImage({kImageFlashSize, 0x10u, "v2.3.1", true, 0, 3}), kPro,
                 ReleaseImageVerdict::Fits},
        RuleCase{"ProImageForTheOneFamily", FirmwareImage({kImageFlashSize, 0x10u, "v2.3.1", true, 0, 3}),
                 AcceptedPlatforms(BoardFamily::HackrfOne), ReleaseImageVerdict::WrongPlatform},
        RuleCase{"MayhemForTheOneFamily", MayhemImage(), AcceptedPlatforms(BoardFamily::HackrfOne),
                 ReleaseImageVerdict::Fits},
        RuleCase{"MayhemOnAJawbreaker", MayhemImage(), BoardPlatformBit(std::uint8_t{1}),
                 ReleaseImageVerdict::WrongPlatform},
        RuleCase{"LegacyImageWithoutBlock", FirmwareImage({kImageFlashSize, {}, "", false, 0, 4}), kOne,
                 ReleaseImageVerdict::NoInfoBlock},
        RuleCase{"BrokenChecksum", Unsealed("v2.3.1"), kOne, ReleaseImageVerdict::ChecksumMismatch},
        RuleCase{"VersionOneNeedsNoChecksum", Unsealed("v1.9.1"), kOne, ReleaseImageVerdict::Fits},
        RuleCase{"FirstCheckedNightly", Unsealed("n_240125"), kOne, ReleaseImageVerdict::ChecksumMismatch},
        RuleCase{"LastUncheckedNightly", Unsealed("n_240124"), kOne, ReleaseImageVerdict::Fits},
        RuleCase{"CheckedVersionShorterThanTheFlash",
                 FirmwareImage({kImageFlashSize / 2, 0x0Au, "v2.3.1", true, 0, 5}), kOne,
                 ReleaseImageVerdict::WrongSize},
        RuleCase{"UncheckedVersionShorterThanTheFlash",
                 FirmwareImage({kImageFlashSize / 2, 0x0Au, "v1.9.1", false, 0, 5}), kOne,
                 ReleaseImageVerdict::Fits},
        RuleCase{"LargerThanTheFlash", FirmwareImage({kImageFlashSize + 4, 0x0Au, "v2.3.1", false, 0, 6}),
                 kOne, ReleaseImageVerdict::TooLarge},
        RuleCase{"ErrorPage", Bytes("<html><body>Not Found</body></html>"), kOne,
                 ReleaseImageVerdict::NoVectorTable},
        RuleCase{"Empty", {}, kOne, ReleaseImageVerdict::Empty}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vantrel::test
