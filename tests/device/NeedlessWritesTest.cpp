// The writer leaves out what needs no doing: an image that is already in
// the flash is neither erased nor written, and after the chip erase the
// pages that are all 0xFF are not sent. What it reads stays complete.

#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "ConsoleCapture.h"
#include "DeviceTest.h"
#include "FirmwareImages.h"
#include "FlashWriter.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;
using Lines = std::vector<std::string>;

constexpr std::size_t kImageSize = 0x3000;  // twelve pages, 49 reads

Bytes Image() { return RandomBytes(kImageSize, 5); }

// The flash holding Image() with one byte changed at `offset` (or none).
Bytes FlashDifferingAt(std::optional<std::size_t> offset) {
    Bytes flash = ErasedThen(Image());
    if (offset) flash[*offset] ^= 0x40;
    return flash;
}

int Flash(const Bytes& image, FlashOptions options, FlashReport& report) {
    Console console;
    return CaptureConsole(console, [&] { return FlashImage(image.data(), image.size(), options, &report); });
}

FlashOptions SkipInstalled() {
    FlashOptions options;
    options.skip_installed = true;
    return options;
}

// The reads of the comparison up to the one that holds `offset`.
Lines ComparedUpTo(std::size_t offset) {
    Lines reads;
    for (const std::string& line : ReadBacks(kImageSize)) {
        reads.push_back(line);
        std::size_t address = std::stoul(line.substr(5, 7), nullptr, 16);
        std::size_t length = std::stoul(line.substr(13));
        if (offset < address + length) break;
    }
    return reads;
}

// The read requests cover [0, size) in order.
void ExpectReadsCover(const std::vector<hackrf_sim::RequestRecord>& requests, std::size_t size) {
    std::uint32_t next = 0;
    for (const auto& r : requests) {
        if (r.request != hackrf_sim::kSpiflashRead) continue;
        EXPECT_EQ(r.address(), next);
        next += r.length;
    }
    EXPECT_EQ(next, size);
}

class NeedlessWrites : public DeviceTest {};

TEST_F(NeedlessWrites, InstalledImageIsNeitherErasedNorWritten) {
    hackrf_sim::AddDevice(DeviceConfig{.flash = FlashDifferingAt(std::nullopt)});
    FlashReport report;
    EXPECT_EQ(Flash(Image(), SkipInstalled(), report), 0);
    EXPECT_TRUE(report.already_installed);
    EXPECT_TRUE(report.verified);
    EXPECT_FALSE(report.flash_touched);
    // The whole image read once, then the restart as after a flash.
    EXPECT_EQ(RequestLines(), Join({ReadBacks(kImageSize), {"reset", "off"}}));
}

struct DifferenceCase {
    const char* name;
    std::size_t offset;
};

class FirstDifference : public DeviceTest, public ::testing::WithParamInterface<DifferenceCase> {};

// A different image costs the reads up to its first differing chunk, no more.
TEST_P(FirstDifference, StopsTheComparisonAndFlashes) {
    hackrf_sim::AddDevice(DeviceConfig{.flash = FlashDifferingAt(GetParam().offset)});
    FlashReport report;
    EXPECT_EQ(Flash(Image(), SkipInstalled(), report), 0);
    EXPECT_FALSE(report.already_installed);
    EXPECT_TRUE(report.verified);
    EXPECT_EQ(RequestLines(), Join({ComparedUpTo(GetParam().offset), {"erase"}, PageWrites(kImageSize),
                                    ReadBacks(kImageSize), {"reset", "off"}}));
    EXPECT_TRUE(hackrf_sim::Flash() == ErasedThen(Image()));
}

INSTANTIATE_TEST_SUITE_P(FlashWriter, FirstDifference,
                         ::testing::Values(DifferenceCase{"FirstByte", 0},
                                           DifferenceCase{"LastByteOfFirstRead", 254},
                                           DifferenceCase{"FirstByteOfSecondRead", 255},
                                           DifferenceCase{"MiddlePage", 0x1234},
                                           DifferenceCase{"LastByte", kImageSize - 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NeedlessWrites, WithoutTheSkipTheInstalledImageIsWrittenAgain) {
    hackrf_sim::AddDevice(DeviceConfig{.flash = FlashDifferingAt(std::nullopt)});
    FlashReport report;
    EXPECT_EQ(Flash(Image(), FlashOptions{}, report), 0);
    EXPECT_FALSE(report.already_installed);
    EXPECT_EQ(RequestLines(), Join({{"erase"}, PageWrites(kImageSize), ReadBacks(kImageSize), {"reset", "off"}}));
}

// A backup has read the whole flash already: the comparison needs no request.
TEST_F(NeedlessWrites, BackupServesAsTheComparison) {
    hackrf_sim::AddDevice(DeviceConfig{.flash = FlashDifferingAt(std::nullopt)});
    FlashOptions options = SkipInstalled();
    options.backup_path = m_dir.File("old.bin");
    FlashReport report;
    EXPECT_EQ(Flash(Image(), options, report), 0);
    EXPECT_TRUE(report.already_installed);
    EXPECT_EQ(RequestLines(), Join({ReadBacks(kFlashImageLimit), {"reset", "off"}}));
    EXPECT_TRUE(ReadFile(options.backup_path) == FlashDifferingAt(std::nullopt));
}

TEST_F(NeedlessWrites, InstalledImageOnARestartRefusingHackrf) {
    DeviceConfig config{.flash = FlashDifferingAt(std::nullopt)};
    config.reset_error = LIBUSB_ERROR_PIPE;
    hackrf_sim::AddDevice(config);
    FlashReport report;
    EXPECT_EQ(Flash(Image(), SkipInstalled(), report), FLASH_ERROR_NO_AUTO_RESET);
    EXPECT_TRUE(report.already_installed);
    EXPECT_TRUE(report.verified);
}

TEST_F(NeedlessWrites, ComparisonStopsWhenTheHackrfIsUnplugged) {
    DeviceConfig config{.flash = FlashDifferingAt(std::nullopt)};
    config.hang_request = hackrf_sim::kSpiflashRead;
    hackrf_sim::AddDevice(config);
    std::thread unplug([] {
        while (hackrf_sim::HungRequests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        hackrf_sim::Unplug();
    });
    FlashReport report;
    EXPECT_EQ(Flash(Image(), SkipInstalled(), report), HACKRF_ERROR_LIBUSB);
    unplug.join();
    EXPECT_FALSE(report.flash_touched);
    EXPECT_FALSE(report.already_installed);
}

// ---------------------------------------------------------------------------
// Blank pages.

FlashOptions SkipBlank() {
    FlashOptions options;
    options.skip_blank_pages = true;
    return options;
}

TEST_F(NeedlessWrites, BlankPagesAreNotSentButAreReadBack) {
    // A 1 MiB image whose last third is erased flash, as a real one with room to spare.
    const Bytes image = FirmwareImage({kImageFlashSize, 0x0Au, "v2.3.1", true, kImageFlashSize / 3, 6});
    hackrf_sim::AddDevice(DeviceConfig{.flash = RandomBytes(hackrf_sim::kFlashSize, 7)});
    FlashReport report;
    EXPECT_EQ(Flash(image, SkipBlank(), report), 0);
    std::size_t blank = 0;
    for (std::size_t page = 0; page < image.size(); page += 256)
        blank += std::all_of(image.begin() + page, image.begin() + page + 256, [](auto b) { return b == 0xFF; });
    EXPECT_EQ(blank, 1364u);  // the sealed last word keeps the last page from being blank
    EXPECT_EQ(report.pages_skipped, blank);
    EXPECT_EQ(report.pages_written, 4096u - blank);
    EXPECT_TRUE(report.verified);
    EXPECT_TRUE(hackrf_sim::Flash() == image);
    const auto requests = hackrf_sim::Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& r) { return r.request == hackrf_sim::kSpiflashWrite; }),
              static_cast<long>(4096u - blank));
    ExpectReadsCover(requests, kFlashImageLimit);
}

TEST_F(NeedlessWrites, BlankPageInTheMiddleIsLeftOut) {
    Bytes image = RandomBytes(0x400, 8);
    std::fill(image.begin() + 0x100, image.begin() + 0x200, 0xFF);
    std::fill(image.begin() + 0x200, image.begin() + 0x2FF, 0xFF);  // one byte short of blank
    hackrf_sim::AddDevice(DeviceConfig{.flash = RandomBytes(hackrf_sim::kFlashSize, 9)});
    FlashReport report;
    EXPECT_EQ(Flash(image, SkipBlank(), report), 0);
    EXPECT_EQ(RequestLines(), Join({{"erase", "write 0x00000 256", "write 0x00200 256", "write 0x00300 256"},
                                    ReadBacks(0x400), {"reset", "off"}}));
    EXPECT_TRUE(hackrf_sim::Flash() == ErasedThen(image));
}

// An erase that silently did nothing leaves old bytes where the blank pages
// were not written: only the read-back of the whole image can tell.
TEST_F(NeedlessWrites, IgnoredEraseShowsInTheBlankPages) {
    Bytes image(0x400, 0xFF);
    image[0] = 0x00;  // only the first page is written
    DeviceConfig config{.flash = RandomBytes(hackrf_sim::kFlashSize, 10)};
    config.flash[0] = 0x00;
    std::fill(config.flash.begin() + 1, config.flash.begin() + 0x100, 0xFF);  // first page matches
    config.flash[0x100] = 0x12;
    config.write_protected = true;
    hackrf_sim::AddDevice(config);
    FlashReport report;
    EXPECT_EQ(Flash(image, SkipBlank(), report), FLASH_ERROR_VERIFY_MISMATCH);
    EXPECT_EQ(report.pages_written, 1u);
    EXPECT_EQ(report.first_mismatch, 0x100);
}

}  // namespace
}  // namespace vantrel::test
