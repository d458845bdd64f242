// The device probe and the plain flash writer against the simulated HackRF:
// result codes, the console lines on each stream, the requests the device
// sees and what its flash holds afterwards.

#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>
#include <libusb-1.0/libusb.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "ConsoleCapture.h"
#include "DeviceTest.h"
#include "KitPlatform.h"
#include "FirmwareCatalogue.h"
#include "WorkingDirectory.h"
#include "FlashWriter.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;
using Lines = std::vector<std::string>;

const Bytes& OldFlash() {
    // Old firmware that is not all 0xFF, so a skipped erase shows in the flash.
    static const Bytes old = RandomBytes(hackrf_sim::kFlashSize, 99);
    return old;
}

DeviceConfig WithOldFlash(DeviceConfig config = {}) {
    config.flash = OldFlash();
    return config;
}

std::string SizeLine(long long size) { return "File size " + std::to_string(size) + " bytes.\n"; }
const std::string kErasing = "Erasing SPI flash.\n";
const std::string kZeroBytes = "Requested transfer of zero bytes.\n";
const std::string kTooLarge = "Request exceeds size of flash memory.\n";

class FlashWriter : public DeviceTest {};

// ---------------------------------------------------------------------------
// The writer on a regular image file.

constexpr std::int64_t kFlashUnchanged = -1;
constexpr std::int64_t kFlashUndefined = -2;

struct WriterCase {
    const char* name;
    std::size_t image_size;
    std::optional<DeviceConfig> device;  // nullopt: no HackRF attached
    int result;
    const char* error_text;  // hackrf_error_name of the result, when it names a USB failure
    std::string out;
    std::string err;
    Lines requests;
    std::int64_t flash_written;  // bytes of the image in the erased flash, or a kFlash* value
};

DeviceConfig Config(const std::function<void(DeviceConfig&)>& change) {
    DeviceConfig config = WithOldFlash();
    change(config);
    return config;
}

const WriterCase kWriterCases[] = {
    {"TwoPagesFor257Bytes", 257, WithOldFlash(), 0, nullptr, SizeLine(257) + kErasing, "",
     Join({{"erase", "write 0x00000 256", "write 0x00100 1"}, ReadBacks(257), {"reset", "off"}}),
     257},
    {"OnePageFor100Bytes", 100, WithOldFlash(), 0, nullptr, SizeLine(100) + kErasing, "",
     {"erase", "write 0x00000 100", "read 0x00000 100", "reset", "off"}, 100},
    {"ExactPagesHaveNoShortTail", 512, WithOldFlash(), 0, nullptr, SizeLine(512) + kErasing, "",
     Join({{"erase", "write 0x00000 256", "write 0x00100 256"}, ReadBacks(512), {"reset", "off"}}),
     512},
    {"OneByteOverLimitIsRefused", 0x100001, WithOldFlash(), FLASH_ERROR_TOO_LARGE, nullptr,
     SizeLine(1048577), kTooLarge, {}, kFlashUnchanged},
    {"EmptyImageIsRefused", 0, WithOldFlash(), FLASH_ERROR_EMPTY_FILE, nullptr, SizeLine(0),
     kZeroBytes, {}, kFlashUnchanged},
    {"NoHackRFAttached", 100, std::nullopt, HACKRF_ERROR_NOT_FOUND, nullptr, SizeLine(100), "", {},
     kFlashUnchanged},
    {"JawbreakerWhenNoHackRFOne", 300,
     Config([](DeviceConfig& c) { c.product_id = hackrf_sim::kProductJawbreaker; }), 0, nullptr,
     SizeLine(300) + kErasing, "",
     Join({{"erase"}, PageWrites(300), ReadBacks(300), {"reset", "off"}}), 300},
    {"Rad1oWhenNoOther", 300,
     Config([](DeviceConfig& c) { c.product_id = hackrf_sim::kProductRad1o; }), 0, nullptr,
     SizeLine(300) + kErasing, "",
     Join({{"erase"}, PageWrites(300), ReadBacks(300), {"reset", "off"}}), 300},
    {"FirmwareTooOldToRestart", 2000,
     Config([](DeviceConfig& c) { c.usb_api_version = 0x0101; }), FLASH_ERROR_NO_AUTO_RESET,
     nullptr, SizeLine(2000) + kErasing, "", Join({{"erase"}, PageWrites(2000), ReadBacks(2000), {"off"}}), 2000},
    {"RestartRefused", 2000, Config([](DeviceConfig& c) { c.reset_error = LIBUSB_ERROR_PIPE; }),
     FLASH_ERROR_NO_AUTO_RESET, nullptr, SizeLine(2000) + kErasing, "",
     Join({{"erase"}, PageWrites(2000), ReadBacks(2000), {"reset", "off"}}), 2000},
    {"UnpluggedPartWay", 1000, Config([](DeviceConfig& c) {
         c.fail_write_number = 3;
         c.fail_write_error = LIBUSB_ERROR_NO_DEVICE;
     }),
     HACKRF_ERROR_LIBUSB, "No such device (it may have been disconnected)",
     SizeLine(1000) + kErasing, "", Join({{"erase"}, PageWrites(1000, 3), {"off"}}), 512},
    {"PageWriteFails", 1000, Config([](DeviceConfig& c) {
         c.fail_write_number = 2;
         c.fail_write_error = LIBUSB_ERROR_IO;
     }),
     HACKRF_ERROR_LIBUSB, "Input/Output Error", SizeLine(1000) + kErasing, "",
     Join({{"erase"}, PageWrites(1000, 2), {"off"}}), 256},
    {"ShortPageWrite", 1000, Config([](DeviceConfig& c) { c.short_write_number = 2; }),
     HACKRF_ERROR_LIBUSB, "Other error", SizeLine(1000) + kErasing, "",
     Join({{"erase"}, PageWrites(1000, 2), {"off"}}), kFlashUndefined},
    {"EraseFails", 1000, Config([](DeviceConfig& c) { c.erase_error = LIBUSB_ERROR_IO; }),
     HACKRF_ERROR_LIBUSB, "Input/Output Error", SizeLine(1000) + kErasing, "", {"erase", "off"},
     kFlashUndefined},
    {"CloseFailsAfterAcceptedRestart", 1000,
     Config([](DeviceConfig& c) { c.off_error = LIBUSB_ERROR_IO; }), HACKRF_ERROR_LIBUSB,
     "Input/Output Error", SizeLine(1000) + kErasing, "",
     Join({{"erase"}, PageWrites(1000), ReadBacks(1000), {"reset", "off"}}), 1000},
    {"ClaimRefused", 1000, Config([](DeviceConfig& c) { c.claim_error = LIBUSB_ERROR_BUSY; }),
     HACKRF_ERROR_LIBUSB, "Resource busy", SizeLine(1000), "", {}, kFlashUnchanged},
    {"ConfigurationCannotBeSet", 1000, Config([](DeviceConfig& c) {
         c.configuration = 0;
         c.set_configuration_error = LIBUSB_ERROR_ACCESS;
     }),
     HACKRF_ERROR_LIBUSB, "Access denied (insufficient permissions)", SizeLine(1000), "", {},
     kFlashUnchanged},
    {"OtherConfigurationIsSwitched", 1000,
     Config([](DeviceConfig& c) { c.configuration = 0; }), 0, nullptr, SizeLine(1000) + kErasing,
     "", Join({{"erase"}, PageWrites(1000), ReadBacks(1000), {"reset", "off"}}), 1000},
};

class FlashWriterCases : public DeviceTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(FlashWriterCases, ResultLinesRequestsAndFlash) {
    const WriterCase& c = GetParam();
    if (c.device) hackrf_sim::AddDevice(*c.device);
    const Bytes image = RandomBytes(c.image_size, 1);
    const std::string path = m_dir.File("image.bin");
    WriteFile(path, image);

    Console console;
    const int result = CaptureConsole(console, [&] { return FlashImageFile(path); });

    EXPECT_EQ(result, c.result);
    if (c.error_text != nullptr) {
        EXPECT_STREQ(hackrf_error_name(static_cast<hackrf_error>(result)), c.error_text);
    }
    EXPECT_EQ(console.out, c.out);
    EXPECT_EQ(console.err, c.err);
    // The library is started only once the file has passed its checks.
    const bool size_accepted = c.image_size > 0 && c.image_size <= kFlashImageLimit;
    EXPECT_EQ(hackrf_sim::InitCount(), size_accepted ? 1 : 0);
    if (!c.device) return;
    EXPECT_EQ(RequestLines(), c.requests);
    if (c.flash_written == kFlashUnchanged) {
        EXPECT_TRUE(hackrf_sim::Flash() == OldFlash()) << "the flash was touched";
    } else if (c.flash_written >= 0) {
        const Bytes written(image.begin(), image.begin() + c.flash_written);
        EXPECT_TRUE(hackrf_sim::Flash() == ErasedThen(written));
    }
    EXPECT_TRUE(ReadFile(path) == image) << "the image file was modified";
}

INSTANTIATE_TEST_SUITE_P(FlashWriter, FlashWriterCases, ::testing::ValuesIn(kWriterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The largest image: spelled out rather than built by the helper above.
TEST_F(FlashWriter, FullSizeImageEndsAtLastPage) {
    hackrf_sim::AddDevice(WithOldFlash());
    const Bytes image = RandomBytes(kFlashImageLimit, 2);
    const std::string path = m_dir.File("full.bin");
    WriteFile(path, image);

    Console console;
    EXPECT_EQ(CaptureConsole(console, [&] { return FlashImageFile(path); }), 0);

    EXPECT_EQ(console.out, "File size 1048576 bytes.\nErasing SPI flash.\n");
    EXPECT_EQ(console.err, "");
    const auto requests = hackrf_sim::Requests();
    const std::size_t reads = ReadBacks(kFlashImageLimit).size();
    ASSERT_EQ(requests.size(), 1u + 4096u + reads + 2u);
    EXPECT_EQ(requests.front().request, hackrf_sim::kSpiflashErase);
    std::uint32_t expected_address = 0;
    for (std::size_t i = 1; i <= 4096; ++i) {
        ASSERT_EQ(requests[i].request, hackrf_sim::kSpiflashWrite) << i;
        ASSERT_EQ(requests[i].address(), expected_address) << i;
        ASSERT_EQ(requests[i].length, 256) << i;
        expected_address += 256;
    }
    EXPECT_EQ(requests[4096].address(), 0xFFF00u);
    EXPECT_EQ(Describe(requests[4097]), "read 0x00000 255");
    // The read-back ends at the flash's last byte.
    EXPECT_EQ(Describe(requests[4096 + reads]), ReadBacks(kFlashImageLimit).back());
    EXPECT_EQ(Describe(requests[4097 + reads]), "reset");
    EXPECT_EQ(Describe(requests[4098 + reads]), "off");
    EXPECT_TRUE(hackrf_sim::Flash() == image);
}

TEST_F(FlashWriter, MissingFileLeavesEverythingAlone) {
    hackrf_sim::AddDevice(WithOldFlash());

    Console console;
    const int result =
        CaptureConsole(console, [&] { return FlashImageFile(m_dir.File("absent.bin")); });

    EXPECT_EQ(result, FLASH_ERROR_NO_FILE);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(hackrf_sim::InitCount(), 0);
    EXPECT_TRUE(hackrf_sim::Requests().empty());
    EXPECT_TRUE(hackrf_sim::Flash() == OldFlash());
}

// ---------------------------------------------------------------------------
// Files whose size cannot be taken as an image size.

struct UnmeasurableCase {
    const char* name;
    // Prepares the file at `path`; returns a descriptor to close afterwards, or -1.
    int (*prepare)(const std::string& path);
};

int PrepareBeyond2GiB(const std::string& path) {
    // Sparse: 4 GiB + 100 bytes, whose low 32 bits alone would look like 100.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::error_code error;
    if (fd >= 0) std::filesystem::resize_file(path, (std::uintmax_t{1} << 32) + 100, error);
    if (error) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class UnmeasurableImage : public DeviceTest,
                          public ::testing::WithParamInterface<UnmeasurableCase> {};

TEST_P(UnmeasurableImage, IsRefusedAsTooLarge) {
    hackrf_sim::AddDevice(WithOldFlash());
    const std::string path = m_dir.File("image.bin");
    const int held = GetParam().prepare(path);
    ASSERT_GE(held, 0) << std::strerror(errno);

    Console console;
    const int result = CaptureConsole(console, [&] { return FlashImageFile(path); });
    ::close(held);

    EXPECT_EQ(result, FLASH_ERROR_TOO_LARGE);
    EXPECT_EQ(console.out, "File size -1 bytes.\n");
    EXPECT_EQ(console.err, kTooLarge);
    EXPECT_EQ(hackrf_sim::InitCount(), 0);
    EXPECT_TRUE(hackrf_sim::Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(FlashWriter, UnmeasurableImage,
                         ::testing::Values(UnmeasurableCase{"Beyond2GiB", PrepareBeyond2GiB}),
                         [](const auto& info) { return std::string(info.param.name); });

// An image path that names no regular file is refused before it is opened:
// a FIFO without a writer would block the open for ever, a device would be
// read without end.
struct NotAFileCase {
    const char* name;
    std::function<std::string(const std::string& dir)> make;  // the path to flash
};

const NotAFileCase kNotAFileCases[] = {
    {"FifoWithoutWriter",
     [](const std::string& dir) {
         const std::string path = dir + "/image.bin";
         return MakeFifo(path) ? path : std::string();
     }},
    {"Directory",
     [](const std::string& dir) {
         const std::string path = dir + "/image.bin";
         std::filesystem::create_directory(path);
         return path;
     }},
    {"CharacterDevice", [](const std::string&) { return CharacterDevicePath(); }},
};

class NotAFile : public DeviceTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(NotAFile, IsRefusedWithoutOpeningIt) {
    hackrf_sim::AddDevice(WithOldFlash());
    const std::string path = GetParam().make(m_dir.Path().string());
    if (path.empty()) GTEST_SKIP() << "no such file here";
    Console console;
    const int result = CaptureConsole(console, [&] { return FlashImageFile(path); });
    EXPECT_EQ(result, FLASH_ERROR_NO_FILE);
    EXPECT_EQ(hackrf_sim::InitCount(), 0);
    EXPECT_TRUE(hackrf_sim::Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotAFile, ::testing::ValuesIn(kNotAFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A sysfs attribute claims a page-sized length and yields a few bytes: the
// file reads short after the device is open, before the flash is touched.
TEST_F(FlashWriter, ShortReadClosesDeviceWithFlashUntouched) {
    const std::string path = "/sys/devices/system/cpu/online";
    const Bytes content = ReadFile(path);
    std::error_code error;
    const auto claimed = std::filesystem::file_size(path, error);
    if (error || content.empty() || claimed <= content.size() || claimed > kFlashImageLimit) {
        GTEST_SKIP() << path << " does not read short here";
    }
    hackrf_sim::AddDevice(WithOldFlash());

    Console console;
    const int result = CaptureConsole(console, [&] { return FlashImageFile(path); });

    EXPECT_EQ(result, FLASH_ERROR_SHORT_READ);
    EXPECT_EQ(console.out, SizeLine(static_cast<long long>(claimed)));
    EXPECT_EQ(console.err, "Failed read file (read " + std::to_string(content.size()) + " bytes).\n");
    EXPECT_EQ(RequestLines(), Lines{"off"});
    EXPECT_TRUE(hackrf_sim::Flash() == OldFlash());
}

// ---------------------------------------------------------------------------
// The probe.

struct ProbeCase {
    const char* name;
    std::optional<DeviceConfig> device;
    int result;
    Lines requests;
};

const ProbeCase kProbeCases[] = {
    {"HackRFOne", DeviceConfig{}, 0, {"off"}},
    {"NoHackRF", std::nullopt, HACKRF_ERROR_NOT_FOUND, {}},
    {"Jawbreaker", Config([](DeviceConfig& c) { c.product_id = hackrf_sim::kProductJawbreaker; }),
     0, {"off"}},
    {"Rad1o", Config([](DeviceConfig& c) { c.product_id = hackrf_sim::kProductRad1o; }), 0,
     {"off"}},
    {"CloseFails", Config([](DeviceConfig& c) { c.off_error = LIBUSB_ERROR_IO; }),
     HACKRF_ERROR_LIBUSB, {"off"}},
    {"ClaimRefused", Config([](DeviceConfig& c) { c.claim_error = LIBUSB_ERROR_ACCESS; }),
     HACKRF_ERROR_LIBUSB, {}},
    {"OtherConfiguration", Config([](DeviceConfig& c) { c.configuration = 0; }), 0, {"off"}},
};

class ProbeCases : public DeviceTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeCases, OpensClosesAndPrintsNothing) {
    const ProbeCase& c = GetParam();
    if (c.device) hackrf_sim::AddDevice(*c.device);

    Console console;
    EXPECT_EQ(CaptureConsole(console, [] { return ProbeDevice(); }), c.result);

    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(hackrf_sim::InitCount(), 1);
    if (c.device) {
        EXPECT_EQ(RequestLines(), c.requests);
        const Bytes before =
            c.device->flash.empty() ? Bytes(hackrf_sim::kFlashSize, 0xFF) : c.device->flash;
        EXPECT_TRUE(hackrf_sim::Flash() == before);
        // A probe that opened the device leaves it in configuration 1.
        if (c.result == 0) {
            EXPECT_EQ(hackrf_sim::Configuration(), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ProbeDevice, ProbeCases, ::testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Probe and writer run back to back in one START; the probe must not leave
// the library or the device to the writer.
TEST_F(FlashWriter, ProbeThenFlashStartTheLibraryTwice) {
    hackrf_sim::AddDevice();
    const Bytes image = RandomBytes(700, 3);
    WriteFile(m_dir.File("image.bin"), image);

    Console console;
    EXPECT_EQ(CaptureConsole(console, [] { return ProbeDevice(); }), 0);
    EXPECT_EQ(CaptureConsole(console, [&] { return FlashImageFile(m_dir.File("image.bin")); }), 0);

    EXPECT_EQ(hackrf_sim::InitCount(), 2);
    EXPECT_EQ(RequestLines(), Join({{"off", "erase"}, PageWrites(700), ReadBacks(700), {"reset", "off"}}));
}

// ---------------------------------------------------------------------------
// FlashFirmware: the catalogue row's file in the working directory.

struct RowFile {
    const char* name;
    std::size_t size;
    std::uint32_t seed;
};
const RowFile kRowFiles[] = {
    {"portapack-h1-havoc.bin", 300, 10},
    {"portapack-havoc-gps.bin", 600, 11},
    {"portapack-h1-firmware.bin", 900, 12},
};

struct IndexCase {
    int index;
    int row;
};

class FlashFirmwareIndex : public DeviceTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(FlashFirmwareIndex, FlashesTheRowsFileFromTheWorkingDirectory) {
    hackrf_sim::AddDevice(WithOldFlash());
    for (const RowFile& file : kRowFiles) {
        WriteFile(m_dir.File(file.name), RandomBytes(file.size, file.seed));
    }
    m_dir.Enter();

    Console console;
    EXPECT_EQ(CaptureConsole(console, [&] { return FlashFirmware(GetParam().index); }), 0);

    const RowFile& expected = kRowFiles[GetParam().row];
    EXPECT_EQ(console.out, SizeLine(static_cast<long long>(expected.size)) + kErasing);
    EXPECT_TRUE(hackrf_sim::Flash() == ErasedThen(RandomBytes(expected.size, expected.seed)));
}

INSTANTIATE_TEST_SUITE_P(FlashWriter, FlashFirmwareIndex,
                         ::testing::Values(IndexCase{0, 0}, IndexCase{1, 1}, IndexCase{2, 2},
                                           IndexCase{7, 2}, IndexCase{5, 2}, IndexCase{-1, 2}),
                         [](const auto& info) {
                             const int index = info.param.index;
                             return "Index" + (index < 0 ? "Minus" + std::to_string(-index)
                                                         : std::to_string(index));
                         });

TEST_F(FlashWriter, EachFlashReadsTheWorkingDirectoryAfresh) {
    hackrf_sim::AddDevice();
    TempDir other;
    const Bytes first = RandomBytes(400, 20);
    const Bytes second = RandomBytes(500, 21);
    WriteFile(m_dir.File("portapack-h1-havoc.bin"), first);
    WriteFile(other.File("portapack-h1-havoc.bin"), second);

    Console console;
    m_dir.Enter();
    EXPECT_EQ(CaptureConsole(console, [] { return FlashFirmware(0); }), 0);
    EXPECT_TRUE(hackrf_sim::Flash() == ErasedThen(first));
    other.Enter();
    EXPECT_EQ(CaptureConsole(console, [] { return FlashFirmware(0); }), 0);
    EXPECT_TRUE(hackrf_sim::Flash() == ErasedThen(second));
}

TEST_F(FlashWriter, UnreadableWorkingDirectoryIsNoFile) {
    hackrf_sim::AddDevice(WithOldFlash());
    m_dir.Enter();
    const auto gone = m_dir.Path() / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    if (kOnWindows) GTEST_SKIP() << "Windows removes no folder that is a working directory";
    std::filesystem::remove(gone);
    ASSERT_FALSE(WorkingDirectory().has_value());

    Console console;
    EXPECT_EQ(CaptureConsole(console, [] { return FlashFirmware(0); }), FLASH_ERROR_NO_FILE);

    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(hackrf_sim::InitCount(), 0);
    EXPECT_TRUE(hackrf_sim::Requests().empty());
}

}  // namespace
}  // namespace vantrel::test
