// The DFU file check: what it refuses before anything reaches the device,
// and what it hands on to be loaded.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "DfuFile.h"
#include "DfuFixtures.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

using dfu::DfuFileVerdict;
using hackrf_sim::DfuBytes;

void Write(const std::string& path, const DfuBytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The boot image a DFU file carries, with `total` bytes in all.
DfuBytes Image(std::size_t total = 20000) { return hackrf_sim::LpcBootImage(total - 16, 9); }

// A SPI flash image as hackrf_one_usb.bin or a PortaPack .bin starts: a
// Cortex-M vector table, then code.
DfuBytes PlainImage() {
    DfuBytes image = hackrf_sim::LpcBootImage(70000, 4);
    image.erase(image.begin(), image.begin() + 16);
    const std::uint8_t vectors[8] = {0x00, 0x80, 0x00, 0x20, 0x95, 0x01, 0x00, 0x10};
    std::copy(vectors, vectors + 8, image.begin());
    return image;
}

struct RefusedCase {
    const char* name;
    DfuBytes (*file)();
    DfuFileVerdict verdict;
};

class DfuFileRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DfuFileRefused, IsNotHandedOn) {
    TempDir dir;
    Write(dir.File("file.dfu"), GetParam().file());
    const dfu::DfuFileCheck check = dfu::CheckDfuFile(dir.File("file.dfu"));
    EXPECT_EQ(check.verdict, GetParam().verdict);
    EXPECT_TRUE(check.payload.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, DfuFileRefused,
    ::testing::Values(
        // A SPI flash image given by mistake: the common case.
        RefusedCase{"PlainImage", [] { return PlainImage(); }, DfuFileVerdict::NoSuffix},
        RefusedCase{"PlainBootImageWithoutSuffix", [] { return Image(); }, DfuFileVerdict::NoSuffix},
        RefusedCase{"Empty", [] { return DfuBytes{}; }, DfuFileVerdict::NoSuffix},
        RefusedCase{"ShorterThanASuffix", [] { return DfuBytes{'U', 'F', 'D'}; }, DfuFileVerdict::NoSuffix},
        RefusedCase{"OneByteChanged", [] {
                        DfuBytes file = hackrf_sim::DfuFile(Image());
                        file[5000] ^= 0x01;
                        return file;
                    }, DfuFileVerdict::BadCrc},
        RefusedCase{"CrcChanged", [] {
                        DfuBytes file = hackrf_sim::DfuFile(Image());
                        file.back() ^= 0x80;
                        return file;
                    }, DfuFileVerdict::BadCrc},
        // The release layout's CRC only holds with the header left out;
        // a damaged header is still damage.
        RefusedCase{"ReleaseLayoutWithChangedCode", [] {
                        DfuBytes file = hackrf_sim::HackrfReleaseLayout(Image());
                        file[100] ^= 0x01;
                        return file;
                    }, DfuFileVerdict::BadCrc},
        RefusedCase{"SuffixLengthBelowSixteen", [] {
                        DfuBytes file = hackrf_sim::DfuFile(Image());
                        file[file.size() - 5] = 8;
                        return file;
                    }, DfuFileVerdict::BadSuffixLength},
        RefusedCase{"OneByteTooLargeForTheRam",
                    [] { return hackrf_sim::DfuFile(Image(dfu::kDfuRamLimit + 1)); }, DfuFileVerdict::TooLarge},
        RefusedCase{"FlashSizedWithSuffix",
                    [] { return hackrf_sim::DfuFile(Image(0x100000)); }, DfuFileVerdict::TooLarge},
        RefusedCase{"ForAnotherDevice",
                    [] { return hackrf_sim::DfuFile(Image(), 0x0483, 0xDF11); }, DfuFileVerdict::OtherDevice},
        // Each id on its own decides.
        RefusedCase{"ForAnotherVendor",
                    [] { return hackrf_sim::DfuFile(Image(), 0x0483, 0x000C); }, DfuFileVerdict::OtherDevice},
        RefusedCase{"ForAnotherProduct",
                    [] { return hackrf_sim::DfuFile(Image(), 0x1FC9, 0xDF11); }, DfuFileVerdict::OtherDevice},
        // Both bytes of the header's mark count, each under its mask.
        RefusedCase{"FirstHeaderByteOff", [] {
                        DfuBytes image = Image();
                        image[0] = 0x1B;
                        return hackrf_sim::DfuFile(image);
                    }, DfuFileVerdict::NoBootHeader},
        RefusedCase{"SecondHeaderByteOff", [] {
                        DfuBytes image = Image();
                        image[1] = 0xC0;
                        return hackrf_sim::DfuFile(image);
                    }, DfuFileVerdict::NoBootHeader},
        RefusedCase{"NoBootHeader",
                    [] { return hackrf_sim::DfuFile(DfuBytes(5000, 0x11)); }, DfuFileVerdict::NoBootHeader}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DfuFile, MissingFileIsUnreadable) {
    TempDir dir;
    EXPECT_EQ(dfu::CheckDfuFile(dir.File("absent.dfu")).verdict, DfuFileVerdict::Unreadable);
}

struct AcceptedCase {
    const char* name;
    DfuBytes (*file)();
    bool crc_skips_boot_header;
    std::size_t suffix_length = 16;  // bLength, what is cut off the file
};

// A suffix of `length` bytes: vendor bytes first, then the 16 of DFU 1.1,
// whose bLength says how many there are in all.
DfuBytes WithLongerSuffix(const DfuBytes& payload, std::uint8_t length) {
    DfuBytes covered = payload;
    covered.resize(payload.size() + length - 16, 0x5A);
    DfuBytes suffix = hackrf_sim::DfuSuffixFor(covered);
    suffix.resize(12);
    suffix[11] = length;
    DfuBytes file = covered;
    file.insert(file.end(), suffix.begin(), suffix.end());
    const std::uint32_t crc = hackrf_sim::DfuSuffixCrc(file.data(), file.size());
    for (int i = 0; i < 4; ++i) file.push_back(std::uint8_t(crc >> (8 * i)));
    return file;
}

class DfuFileAccepted : public ::testing::TestWithParam<AcceptedCase> {};

// Whatever the layout, the payload is the file without its suffix (16 bytes,
// or what its bLength says), LPC header included: what dfu-util sends of a
// DFU 1.1 file.
TEST_P(DfuFileAccepted, HandsOnTheFileWithoutItsSuffix) {
    TempDir dir;
    const DfuBytes file = GetParam().file();
    Write(dir.File("file.dfu"), file);
    const dfu::DfuFileCheck check = dfu::CheckDfuFile(dir.File("file.dfu"));
    ASSERT_EQ(check.verdict, DfuFileVerdict::Valid);
    const auto length = static_cast<std::ptrdiff_t>(GetParam().suffix_length);
    EXPECT_EQ(check.payload, DfuBytes(file.begin(), file.end() - length));
    EXPECT_EQ(check.crc_skips_boot_header, GetParam().crc_skips_boot_header);
    EXPECT_EQ(check.suffix_length, GetParam().suffix_length);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DfuFileAccepted,
    ::testing::Values(AcceptedCase{"DfuElevenLayout", [] { return hackrf_sim::DfuFile(Image()); }, false},
                      AcceptedCase{"HackrfReleaseLayout", [] { return hackrf_sim::HackrfReleaseLayout(Image()); },
                                   true},
                      AcceptedCase{"AnyDeviceIds", [] { return hackrf_sim::DfuFile(Image(), 0xFFFF, 0xFFFF); },
                                   false},
                      AcceptedCase{"FillsTheRamExactly",
                                   [] { return hackrf_sim::DfuFile(Image(dfu::kDfuRamLimit)); }, false},
                      AcceptedCase{"LongerSuffixIsCutByItsOwnLength",
                                   [] { return WithLongerSuffix(Image(), 24); }, false, 24}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
