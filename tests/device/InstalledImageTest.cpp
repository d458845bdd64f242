// What a HackRF's flash holds, as the device listing reads it: from the
// first 4 KiB, or from the whole flash with its checksum.

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "DeviceTest.h"
#include "DeviceTools.h"
#include "FirmwareImages.h"
#include "InstalledImage.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;

// Loads prepared flash contents into a simulated device and checks what ListDevices reports about
// them. One table drives two tests: the first asks for the installed image only, the second also
// for its checksum. A last test lists with the default detail, which must not read the flash at
// all. The simulator's record of requests shows how much was really read.
struct InstalledCase {
    const char* name;
    Bytes flash;
    InstalledKind kind;
    const char* version;            // with Informed
    FlashChecksum checksum;         // of the whole flash
};

// The damaged image has its flipped bit at 0x9ABCD, far behind the first 4 KiB, so its head still
// gives kind and version and only the whole-flash read finds the checksum wrong. An image that has
// no checksum is expected as NotCarried, not as Wrong.
const InstalledCase kInstalledCases[] = {
    {"Mayhem", MayhemImage("v2.3.1"), InstalledKind::Informed, "v2.3.1", FlashChecksum::Holds},
    {"DamagedMayhem", WithOneBitFlipped(MayhemImage("v2.3.1"), 0x9ABCD), InstalledKind::Informed, "v2.3.1",
     FlashChecksum::Wrong},
    {"NightlyWithChecksum", MayhemImage("n_251126"), InstalledKind::Informed, "n_251126",
     FlashChecksum::Holds},
    {"HackrfFirmware", ErasedThen(FirmwareImage({0x8000, 0x0Au, "2024.02.1", false, 0, 3})),
     InstalledKind::Informed, "2024.02.1", FlashChecksum::NotCarried},
    {"Legacy", ErasedThen(FirmwareImage({0x8000, std::nullopt, "", false, 0, 4})), InstalledKind::Legacy,
     "", FlashChecksum::NotCarried},
    {"Erased", Bytes(hackrf_sim::kFlashSize, 0xFF), InstalledKind::Empty, "", FlashChecksum::NotCarried},
    {"Garbage", RandomBytes(hackrf_sim::kFlashSize, 5), InstalledKind::Unknown, "",
     FlashChecksum::NotCarried},
};

class InstalledImageOf : public DeviceTest, public ::testing::WithParamInterface<InstalledCase> {};

TEST_P(InstalledImageOf, HeadTellsWhatIsInstalled) {
    hackrf_sim::AddDevice(DeviceConfig{.flash = GetParam().flash});
    std::vector<DeviceInfo> devices;
    ASSERT_EQ(ListDevices(devices, DeviceDetail::Installed), 0);
    // An ASSERT ends the test here, so devices[0] is not touched when the list is empty.
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_TRUE(devices[0].installed.has_value());
    const InstalledImage& installed = *devices[0].installed;
    EXPECT_EQ(installed.kind, GetParam().kind);
    // Only the Informed kind has its info dereferenced; the empty version of the other rows is not
    // compared.
    if (GetParam().kind == InstalledKind::Informed) EXPECT_EQ(installed.info->version, GetParam().version);
    // Holds even for rows whose checksum is right or wrong, as the head alone cannot decide that.
    EXPECT_EQ(installed.checksum, FlashChecksum::NotChecked);
    // 4 KiB and no more.
    std::size_t read = 0;
    for (const auto& r : hackrf_sim::Requests())
        if (r.request == hackrf_sim::kSpiflashRead) read += r.length;
    // The sum of the lengths counts, so the head may be fetched in any number of requests.
    EXPECT_EQ(read, kInstalledHeadSize);
}

TEST_P(InstalledImageOf, WholeFlashTellsWhetherItsChecksumHolds) {
    hackrf_sim::AddDevice(DeviceConfig{.flash = GetParam().flash});
    std::vector<DeviceInfo> devices;
    ASSERT_EQ(ListDevices(devices, DeviceDetail::InstalledChecked), 0);
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_TRUE(devices[0].installed.has_value());
    EXPECT_EQ(devices[0].installed->kind, GetParam().kind);
    EXPECT_EQ(devices[0].installed->checksum, GetParam().checksum);
}

INSTANTIATE_TEST_SUITE_P(DeviceTools, InstalledImageOf, ::testing::ValuesIn(kInstalledCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DeviceListing : public DeviceTest {};

// The board details must come from requests other than flash reads: `installed` stays unset and
// the record holds no read, which keeps a plain listing quick.
TEST_F(DeviceListing, ReadsTheBoardWithRevisionAndNoFlash) {
    DeviceConfig config;
    config.board_id = 4;
    config.board_rev = 0x84;
    config.supported_platforms = 0x0A;
    hackrf_sim::AddDevice(config);
    std::vector<DeviceInfo> devices;
    ASSERT_EQ(ListDevices(devices), 0);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(BoardName(devices[0].board), "HackRF One r9 (id 4)");
    EXPECT_EQ(devices[0].board.supported_platforms, 0x0Au);
    EXPECT_FALSE(devices[0].installed.has_value());
    for (const auto& r : hackrf_sim::Requests()) EXPECT_NE(r.request, hackrf_sim::kSpiflashRead);
}

}  // namespace
}  // namespace vantrel::test
