// What an image says about itself: its information block, whether its
// version calls for the word-sum checksum, and whether the sum holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "FirmwareImages.h"

namespace vantrel::test {
namespace {

struct VersionCase {
    const char* name;
    const char* version;
    bool requires_checksum;
};

class ChecksumVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ChecksumVersion, FollowsTheOnDeviceFlashUtility) {
    EXPECT_EQ(VersionRequiresChecksum(GetParam().version), GetParam().requires_checksum);
}

INSTANTIATE_TEST_SUITE_P(
    FirmwareImage, ChecksumVersion,
    ::testing::Values(VersionCase{"StableTwo", "v2.3.1", true},
                      VersionCase{"StableTwoBare", "v2", true},
                      VersionCase{"StableTen", "v10.0.0", true},
                      VersionCase{"StableOne", "v1.9.1", false},
                      VersionCase{"StableZero", "v0.1", false},
                      VersionCase{"FirstCheckedNightly", "n_240125", true},
                      VersionCase{"LaterNightly", "n_251126", true},
                      VersionCase{"NightlyTheDayBefore", "n_240124", false},
                      VersionCase{"NightlyWithShortDate", "n_24012", false},
                      VersionCase{"HackrfRelease", "2024.02.1", false},
                      VersionCase{"Empty", "", false},
                      VersionCase{"LetterOnly", "v", false},
                      VersionCase{"NotANumber", "vX.1", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareImage, ReadsTheInformationBlock) {
    const auto image = FirmwareImage({0x2000, 0x12u, "n_251126", false, 0, 3});
    const auto info = ReadFirmwareInfo(image.data(), image.size());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->struct_version, 1);
    EXPECT_EQ(info->dfu_mode, 0);
    EXPECT_EQ(info->supported_platforms, 0x12u);
    EXPECT_EQ(info->version, "n_251126");
}

TEST(FirmwareImage, VersionTextStopsAtThirtyTwoCharacters) {
    auto image = FirmwareImage({0x2000, 0x0Au, "", false, 0, 3});
    std::fill(image.begin() + 0x410, image.begin() + 0x430, 'x');  // no NUL inside the field
    const auto info = ReadFirmwareInfo(image.data(), image.size());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, std::string(32, 'x'));
}

struct LegacyCase {
    const char* name;
    std::vector<std::uint8_t> image;
};

class NoInformationBlock : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(NoInformationBlock, IsALegacyImage) {
    const auto& image = GetParam().image;
    EXPECT_FALSE(ReadFirmwareInfo(image.data(), image.size()).has_value());
    EXPECT_FALSE(ReadFirmwareFacts(image.data(), image.size()).checksum_required);
}

std::vector<std::uint8_t> WithMagicCutShort() {
    // The magic is there, but the image ends before the version text does.
    auto image = FirmwareImage({0x2000, 0x0Au, "v2.3.1", false, 0, 5});
    image.resize(0x420);
    return image;
}

INSTANTIATE_TEST_SUITE_P(
    FirmwareImage, NoInformationBlock,
    ::testing::Values(LegacyCase{"WithoutMagic", FirmwareImage({0x2000, std::nullopt, "", false, 0, 4})},
                      LegacyCase{"ShorterThanTheBlock", std::vector<std::uint8_t>(0x100, 0x11)},
                      LegacyCase{"EndingInsideTheBlock", WithMagicCutShort()},
                      LegacyCase{"Empty", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SumCase {
    const char* name;
    std::vector<std::uint8_t> image;
    bool holds;
};

class WordSum : public ::testing::TestWithParam<SumCase> {};

TEST_P(WordSum, CoversTheFlashAsWritten) {
    const auto& image = GetParam().image;
    EXPECT_EQ(FlashWordSum(image.data(), image.size()) == 0, GetParam().holds);
    EXPECT_EQ(FlashWordSum(image.data(), image.size()), WordSumOfFlash(image));
    EXPECT_EQ(ReadFirmwareFacts(image.data(), image.size()).checksum_holds, GetParam().holds);
}

std::vector<std::uint8_t> SealedShort() {
    auto image = FirmwareImage({0x3000, 0x0Au, "v2.0.0", true, 0, 8});
    return image;
}

std::vector<std::uint8_t> OddLength() {
    // Seven bytes: a whole word, then three bytes whose fourth is erased flash.
    return {1, 0, 0, 0, 2, 0, 0};
}

INSTANTIATE_TEST_SUITE_P(
    FirmwareImage, WordSum,
    ::testing::Values(SumCase{"SealedFullImage", MayhemImage(), true},
                      SumCase{"SealedImageWithBlankTail",
                              FirmwareImage({kImageFlashSize, 0x0Au, "v2.3.1", true, 0x55555, 2}), true},
                      SumCase{"OneBitFlippedInTheMiddle", WithOneBitFlipped(MayhemImage(), 0x80001), false},
                      SumCase{"OneBitFlippedInTheLastWord", WithOneBitFlipped(MayhemImage(), 0xFFFFF), false},
                      SumCase{"SealedShortImagePaddedWithErasedFlash", SealedShort(), true},
                      SumCase{"UnsealedImage", FirmwareImage({kImageFlashSize, 0x0Au, "v2.3.1", false, 0, 9}), false},
                      SumCase{"ErasedFlash", std::vector<std::uint8_t>(kImageFlashSize, 0xFF), false},
                      SumCase{"PartialLastWord", OddLength(), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareImage, FactsOfAMayhemImage) {
    const auto image = MayhemImage("v2.3.1");
    const FirmwareImageFacts facts = ReadFirmwareFacts(image.data(), image.size());
    ASSERT_TRUE(facts.info.has_value());
    EXPECT_EQ(facts.info->version, "v2.3.1");
    EXPECT_TRUE(facts.checksum_required);
    EXPECT_TRUE(facts.checksum_holds);
}

}  // namespace
}  // namespace vantrel::test
