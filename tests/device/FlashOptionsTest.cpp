// What the general writer does beyond the plain flash: device choice by
// serial, backup, read-back, progress and cancelling; and the chunked reads
// both backup and read-back rest on.

#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <tuple>

#include "ConsoleCapture.h"
#include "DeviceTest.h"
#include "FlashRead.h"
#include "FlashWriter.h"
#include "HackrfSession.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;
using Lines = std::vector<std::string>;

struct Event {
    ProgressPhase phase;
    std::uint64_t done;
    std::uint64_t total;
    bool operator==(const Event&) const = default;
};

class Recorder : public ProgressObserver {
public:
    void OnProgress(ProgressPhase phase, std::uint64_t done, std::uint64_t total) override {
        events.push_back({phase, done, total});
        if (hook) hook(events.back());
    }
    std::vector<Event> Of(ProgressPhase phase) const {
        std::vector<Event> matching;
        for (const Event& e : events)
            if (e.phase == phase) matching.push_back(e);
        return matching;
    }

    std::vector<Event> events;
    std::function<void(const Event&)> hook;
};

// Read requests of the log must cover [0, size) in order, none with a length
// that is a multiple of 64.
void ExpectChunkedReads(const std::vector<hackrf_sim::RequestRecord>& requests, std::size_t size) {
    std::uint32_t next = 0;
    for (const auto& r : requests) {
        if (r.request != hackrf_sim::kSpiflashRead) continue;
        EXPECT_EQ(r.address(), next);
        EXPECT_NE(r.length % 64, 0) << "read of " << r.length << " at " << r.address();
        EXPECT_LE(r.length, kFlashReadChunk);
        next += r.length;
    }
    EXPECT_EQ(next, size);
}

class WriterOptions : public DeviceTest {
protected:
    std::string Image(std::size_t size, std::uint32_t seed = 1) {
        m_image = RandomBytes(size, seed);
        const std::string path = m_dir.File("image.bin");
        WriteFile(path, m_image);
        return path;
    }
    int Flash(const std::string& path, const FlashOptions& options, FlashReport* report = nullptr) {
        return CaptureConsole(m_console, [&] { return FlashImageFile(path, options, report); });
    }

    Bytes m_image;
    Console m_console;
};

TEST_F(WriterOptions, SerialPicksTheMatchingDevice) {
    DeviceConfig first;
    first.serial = "0000000000000000111111111111aaaa";
    DeviceConfig second;
    second.serial = "0000000000000000222222222222bbbb";
    hackrf_sim::AddDevice(first);
    hackrf_sim::AddDevice(second);
    const std::string path = Image(1000);

    FlashOptions options;
    options.serial = "222222222222bbbb";  // matched as a suffix, as libhackrf does
    EXPECT_EQ(Flash(path, options), 0);

    EXPECT_TRUE(hackrf_sim::Requests(0).empty());
    EXPECT_TRUE(hackrf_sim::Flash(0) == Bytes(hackrf_sim::kFlashSize, 0xFF));
    EXPECT_TRUE(hackrf_sim::Flash(1) == ErasedThen(m_image));
}

TEST_F(WriterOptions, UnknownSerialIsNotFound) {
    hackrf_sim::AddDevice();
    const std::string path = Image(1000);

    FlashOptions options;
    options.serial = "ffffffffffffffff";
    EXPECT_EQ(Flash(path, options), HACKRF_ERROR_NOT_FOUND);
    EXPECT_EQ(m_console.out, "File size 1000 bytes.\n");
    EXPECT_TRUE(hackrf_sim::Requests().empty());
}

TEST_F(WriterOptions, BackupHoldsTheOldContents) {
    DeviceConfig config;
    config.flash = RandomBytes(hackrf_sim::kFlashSize, 50);
    hackrf_sim::AddDevice(config);
    const std::string path = Image(3000);
    const std::string backup = m_dir.File("backup.bin");
    Recorder recorder;

    FlashOptions options;
    options.backup_path = backup;
    options.verify = false;  // only the backup reads here
    options.progress = &recorder;
    EXPECT_EQ(Flash(path, options), 0);

    EXPECT_TRUE(ReadFile(backup) == config.flash);
    EXPECT_TRUE(hackrf_sim::Flash() == ErasedThen(m_image));
    // Every read comes before the erase.
    const auto requests = hackrf_sim::Requests();
    const auto erase = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.request == hackrf_sim::kSpiflashErase;
    });
    ASSERT_NE(erase, requests.end());
    EXPECT_TRUE(std::none_of(erase, requests.end(), [](const auto& r) {
        return r.request == hackrf_sim::kSpiflashRead;
    }));
    ExpectChunkedReads(requests, hackrf_sim::kFlashSize);
    const auto backup_events = recorder.Of(ProgressPhase::Backup);
    ASSERT_FALSE(backup_events.empty());
    EXPECT_EQ(backup_events.back(), (Event{ProgressPhase::Backup, kFlashImageLimit, kFlashImageLimit}));
    // Nothing but the backup and the image is left in the directory.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(WriterOptions, BackupThatCannotBeWrittenLeavesTheFlash) {
    DeviceConfig config;
    config.flash = RandomBytes(hackrf_sim::kFlashSize, 51);
    hackrf_sim::AddDevice(config);
    const std::string path = Image(3000);
    FlashReport report;

    FlashOptions options;
    options.backup_path = m_dir.File("missing-dir/backup.bin");
    EXPECT_EQ(Flash(path, options, &report), FLASH_ERROR_BACKUP_FAILED);

    EXPECT_EQ(m_console.out, "File size 3000 bytes.\n");
    EXPECT_EQ(m_console.err, "");
    EXPECT_FALSE(report.flash_touched);
    for (const auto& line : RequestLines()) EXPECT_TRUE(line.starts_with("read ") || line == "off") << line;
    EXPECT_TRUE(hackrf_sim::Flash() == config.flash);
}

// A write-protected chip acknowledges the erase and keeps its contents, so
// the pages only clear bits: the read-back catches it and the device is not
// restarted into a broken image.
TEST_F(WriterOptions, VerifyCatchesWriteProtectedFlash) {
    DeviceConfig config;
    config.write_protected = true;
    config.flash = RandomBytes(hackrf_sim::kFlashSize, 52);
    hackrf_sim::AddDevice(config);
    const std::string path = Image(5000);
    FlashReport report;

    FlashOptions options;
    options.verify = true;
    EXPECT_EQ(Flash(path, options, &report), FLASH_ERROR_VERIFY_MISMATCH);

    std::int64_t expected = -1;
    for (std::size_t i = 0; i < m_image.size(); ++i) {
        if ((config.flash[i] & m_image[i]) != m_image[i]) {
            expected = static_cast<std::int64_t>(i);
            break;
        }
    }
    ASSERT_GE(expected, 0);
    EXPECT_EQ(report.first_mismatch, expected);
    EXPECT_TRUE(report.flash_touched);
    const Lines lines = RequestLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "reset"), 0);
    EXPECT_EQ(lines.back(), "off");
}

// A flash that differs from the image in a single byte, the last one
// included, fails the read-back with that offset, by default and from memory
// alike.
struct MismatchCase {
    const char* name;
    std::size_t offset;
    bool from_memory;
};

class VerifyMismatchAt : public WriterOptions, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(VerifyMismatchAt, NamesTheOnlyDifferingByte) {
    constexpr std::size_t kSize = 5000;
    const MismatchCase& c = GetParam();
    m_image = RandomBytes(kSize, 61);
    m_image[c.offset] = 0xFF;
    const std::string path = m_dir.File("image.bin");
    WriteFile(path, m_image);
    // Write-protected: the chip keeps what it holds, which is the image
    // but for one cleared bit.
    DeviceConfig config;
    config.write_protected = true;
    config.flash = ErasedThen(m_image);
    config.flash[c.offset] = 0xFE;
    hackrf_sim::AddDevice(config);

    FlashReport report;
    const int result = CaptureConsole(m_console, [&] {
        return c.from_memory ? FlashImage(m_image.data(), m_image.size(), {}, &report)
                             : FlashImageFile(path, {}, &report);
    });
    EXPECT_EQ(result, FLASH_ERROR_VERIFY_MISMATCH);
    EXPECT_EQ(report.first_mismatch, static_cast<std::int64_t>(c.offset));
    EXPECT_FALSE(report.verified);
    const Lines lines = RequestLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "reset"), 0) << "restarted into a bad image";
}

INSTANTIATE_TEST_SUITE_P(FlashOptions, VerifyMismatchAt,
                         ::testing::Values(MismatchCase{"FirstByte", 0, false},
                                           MismatchCase{"MiddleByte", 2500, false},
                                           MismatchCase{"LastByte", 4999, false},
                                           MismatchCase{"LastByteFromMemory", 4999, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An image in memory is measured as a file is: one byte over the flash is
// refused with its real size, before libhackrf is started.
TEST_F(WriterOptions, ImageInMemoryOverTheFlashIsRefusedWithItsSize) {
    hackrf_sim::AddDevice();
    const Bytes image = RandomBytes(kFlashImageLimit + 1, 62);
    const int result =
        CaptureConsole(m_console, [&] { return FlashImage(image.data(), image.size()); });
    EXPECT_EQ(result, FLASH_ERROR_TOO_LARGE);
    EXPECT_EQ(m_console.out, "File size 1048577 bytes.\n");
    EXPECT_EQ(m_console.err, "Request exceeds size of flash memory.\n");
    EXPECT_EQ(hackrf_sim::InitCount(), 0);
}

// Sizes whose plain chunking would end on a read of 64 or 128 bytes, against
// firmware that fails exactly those.
class VerifyChunks : public WriterOptions, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(VerifyChunks, ReadBackAvoidsMultiplesOf64) {
    DeviceConfig config;
    config.fail_reads_multiple_of_64 = true;
    config.firmware_version = "2026.01.2";
    hackrf_sim::AddDevice(config);
    const std::string path = Image(GetParam());
    Recorder recorder;
    FlashReport report;

    FlashOptions options;
    options.verify = true;
    options.progress = &recorder;
    EXPECT_EQ(Flash(path, options, &report), 0);

    EXPECT_EQ(report.first_mismatch, -1);
    ExpectChunkedReads(hackrf_sim::Requests(), GetParam());
    const Lines lines = RequestLines();
    EXPECT_EQ(lines[lines.size() - 2], "reset");
    const auto verify = recorder.Of(ProgressPhase::Verify);
    ASSERT_FALSE(verify.empty());
    EXPECT_EQ(verify.back(), (Event{ProgressPhase::Verify, GetParam(), GetParam()}));
}

INSTANTIATE_TEST_SUITE_P(FlashOptions, VerifyChunks,
                         ::testing::Values(64, 128, 255 + 64, 2 * 255 + 128, 1000, kFlashImageLimit),
                         [](const auto& info) { return std::to_string(info.param) + "Bytes"; });

TEST(FlashReadChunk, NeverAMultipleOf64) {
    for (std::size_t remaining = 1; remaining <= 3000; ++remaining) {
        const std::size_t length = FlashReadChunkLength(remaining);
        ASSERT_GE(length, 1u) << remaining;
        ASSERT_LE(length, std::min(remaining, kFlashReadChunk)) << remaining;
        ASSERT_NE(length % 64, 0u) << remaining;
    }
}

TEST_F(WriterOptions, ReadFlashRefusesRangesBeyondTheChip) {
    hackrf_sim::AddDevice();
    HackrfLibrary library;
    ASSERT_EQ(library.Start(), 0);
    HackrfDevice device;
    ASSERT_EQ(device.Open(), 0);
    std::uint8_t buffer[16];
    EXPECT_EQ(ReadFlash(device.get(), hackrf_sim::kFlashSize - 8, buffer, 16), HACKRF_ERROR_INVALID_PARAM);
    EXPECT_EQ(ReadFlash(device.get(), hackrf_sim::kFlashSize - 16, buffer, 16), 0);
    EXPECT_EQ(RequestLines(), Lines{"read 0xFFFF0 16"});
}

TEST_F(WriterOptions, WriteProgressAfterEachPage) {
    hackrf_sim::AddDevice();
    const std::string path = Image(600);
    Recorder recorder;

    FlashOptions options;
    options.progress = &recorder;
    EXPECT_EQ(Flash(path, options), 0);

    EXPECT_EQ(recorder.Of(ProgressPhase::Write),
              (std::vector<Event>{{ProgressPhase::Write, 256, 600},
                                  {ProgressPhase::Write, 512, 600},
                                  {ProgressPhase::Write, 600, 600}}));
    // The console lines stay the plain writer's.
    EXPECT_EQ(m_console.out, "File size 600 bytes.\nErasing SPI flash.\n");
}

// With someone watching, the erase is followed through the status register
// on firmware that has it, and only there.
struct EraseWatchCase {
    const char* name;
    std::uint16_t api;
    bool watched;
};

class EraseWatch : public WriterOptions, public ::testing::WithParamInterface<EraseWatchCase> {};

TEST_P(EraseWatch, PollsStatusOnlyWhereSupported) {
    DeviceConfig config;
    config.usb_api_version = GetParam().api;
    hackrf_sim::AddDevice(config);
    const std::string path = Image(300);
    Recorder recorder;

    FlashOptions options;
    options.progress = &recorder;
    Flash(path, options);

    const Lines lines = RequestLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "erase");
    const auto erase = recorder.Of(ProgressPhase::Erase);
    if (GetParam().watched) {
        EXPECT_EQ(lines[1], "status");
    } else {
        // Without the request, the first page write stands for the erase.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "status"), 0);
    }
    ASSERT_FALSE(erase.empty());
    EXPECT_EQ(erase.back(), (Event{ProgressPhase::Erase, 6000, 6000}));
}

INSTANTIATE_TEST_SUITE_P(FlashOptions, EraseWatch,
                         ::testing::Values(EraseWatchCase{"Api0102", 0x0102, false},
                                           EraseWatchCase{"Api0103", 0x0103, true},
                                           EraseWatchCase{"Api0106", 0x0106, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A HackRF whose chip takes its real time to erase.
class RealisticErase : public WriterOptions {
protected:
    // A small image onto it, with firmware of USB API `api`: the erase's
    // reports in m_erase, each at least the one before, the erase's end
    // last and some of its time passed before that.
    void FlashWithFirmware(std::uint16_t api) {
        DeviceConfig config;
        config.realistic_timing = true;
        config.usb_api_version = api;
        hackrf_sim::AddDevice(config);
        m_path = Image(100);
        FlashOptions options;
        options.progress = &m_recorder;
        EXPECT_EQ(Flash(m_path, options), 0);

        m_erase = m_recorder.Of(ProgressPhase::Erase);
        ASSERT_GE(m_erase.size(), 3u);
        for (std::size_t i = 1; i < m_erase.size(); ++i) EXPECT_GE(m_erase[i].done, m_erase[i - 1].done);
        EXPECT_GT(m_erase[m_erase.size() - 2].done, 0u);
        EXPECT_EQ(m_erase.back().done, 6000u);
    }

    std::string m_path;
    Recorder m_recorder;
    std::vector<Event> m_erase;
};

// With the status request, the polls report time passing until the chip is
// no longer busy, and the first page is written only after that.
TEST_F(RealisticErase, ProgressFollowsTheBusyChip) {
    ASSERT_NO_FATAL_FAILURE(FlashWithFirmware(DeviceConfig{}.usb_api_version));

    const Lines lines = RequestLines();
    // The polls come more often than the reports, which pass time at a steady pace.
    EXPECT_GE(std::count(lines.begin(), lines.end(), "status"), static_cast<long>(m_erase.size()));
}

// Firmware without the status request holds back the first page write
// until the chip is done: meanwhile the erase's time is reported as it
// passes, not 100 % at once, and the write comes after the erase's end.
TEST_F(RealisticErase, ProgressPassesWhileTheFirstWriteWaits) {
    ASSERT_NO_FATAL_FAILURE(FlashWithFirmware(0x0102));

    EXPECT_LT(m_erase[m_erase.size() - 2].done, 6000u);
    // Every erase report comes before the first write's.
    const auto all = m_recorder.events;
    const auto firstWrite = std::find_if(all.begin(), all.end(), [](const Event& e) { return e.phase == ProgressPhase::Write; });
    ASSERT_NE(firstWrite, all.end());
    EXPECT_TRUE(std::none_of(firstWrite, all.end(), [](const Event& e) { return e.phase == ProgressPhase::Erase; }));
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(ReadFile(m_path)));
}

TEST_F(WriterOptions, CancelBeforeTheEraseLeavesTheFlash) {
    DeviceConfig config;
    config.flash = RandomBytes(hackrf_sim::kFlashSize, 53);
    hackrf_sim::AddDevice(config);
    const std::string path = Image(1000);
    std::atomic<bool> cancel{true};
    FlashReport report;

    FlashOptions options;
    options.cancel = &cancel;
    EXPECT_EQ(Flash(path, options, &report), FLASH_ERROR_CANCELLED);

    EXPECT_FALSE(report.flash_touched);
    EXPECT_EQ(m_console.out, "File size 1000 bytes.\n");
    EXPECT_EQ(RequestLines(), Lines{"off"});
    EXPECT_TRUE(hackrf_sim::Flash() == config.flash);
}

TEST_F(WriterOptions, CancelDuringWritingStopsBeforeTheNextPage) {
    hackrf_sim::AddDevice();
    const std::string path = Image(2000);
    std::atomic<bool> cancel{false};
    Recorder recorder;
    recorder.hook = [&](const Event& e) {
        if (e.phase == ProgressPhase::Write && e.done == 768) cancel = true;
    };
    FlashReport report;

    FlashOptions options;
    options.cancel = &cancel;
    options.progress = &recorder;
    EXPECT_EQ(Flash(path, options, &report), FLASH_ERROR_CANCELLED);

    EXPECT_TRUE(report.flash_touched);
    const Lines lines = RequestLines();
    Lines writes;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(writes),
                 [](const std::string& l) { return l.starts_with("write"); });
    EXPECT_EQ(writes, PageWrites(2000, 3));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "reset"), 0);
    EXPECT_EQ(lines.back(), "off");
}

}  // namespace
}  // namespace vantrel::test
