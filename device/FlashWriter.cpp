#include "FlashWriter.h"

#include <libhackrf/hackrf.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FileHandle.h"
#include "RegularFile.h"
#include "FirmwareCatalogue.h"
#include "WorkingDirectory.h"
#include "FlashRead.h"
#include "HackrfSession.h"
#include "PlatformFiles.h"
#include "ImageCheck.h"
#include "TemporaryFile.h"

namespace vantrel {

namespace {

// The one image buffer of the process: the whole file is read into it before
// the flash is touched.
unsigned char g_image[kFlashImageLimit];

// A whole-chip erase of the W25Q80BV takes up to 6 s; status polls report
// against that.
constexpr std::uint64_t kEraseTypicalMaxMs = 6000;
// Past this the polling stops; the first page write waits for the chip anyway.
constexpr auto kErasePollGiveUp = std::chrono::seconds(60);
// The status polls come this often: the first page follows the chip's end of
// the erase within this time. A poll is a short control request, so 2 ms
// costs the device nothing, where 50 ms left it idle for 25 ms on average.
constexpr auto kErasePollInterval = std::chrono::milliseconds(2);
// How often the erase's time is reported, whichever way it is followed.
constexpr auto kEraseReportInterval = std::chrono::milliseconds(50);
constexpr std::uint16_t kSpiflashStatusApi = 0x0103;

// The size as a signed 32-bit value: -1 when the position cannot be read,
// and also when it does not fit (a file beyond 2 GiB), so such a file is
// refused rather than taken for a small one.
int MeasureSize(std::FILE* file) {
    const std::int64_t position = StreamLength(file);
    if (position < 0 || position > INT32_MAX) return -1;
    return static_cast<int>(position);
}

class StandardConsole final : public FlashConsole {
public:
    void Info(const std::string& line) override { std::printf("%s\n", line.c_str()); }
    void Error(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
};

bool Cancelled(const FlashOptions& options) {
    return options.cancel != nullptr && options.cancel->load();
}

// Saves the whole flash to `path`. The temporary file beside it comes first,
// so an unwritable destination is known before 1 MiB is read; it is renamed
// at the end, so a failed backup never leaves a partial file under the name
// the user asked for, and, unless it may be overwritten, never replaces a
// file that has that name by then (an earlier backup).
// The contents stay in `contents` for the comparison that may follow.
int SaveBackup(hackrf_device* device, const std::string& path, const FlashOptions& options,
               std::vector<std::uint8_t>& contents) {
    if (const int taken = CheckSaveTarget(path, options.overwrite_backup)) return taken;
    TemporaryFile file(path);
    if (!file.Created()) return FLASH_ERROR_BACKUP_FAILED;

    contents.assign(kFlashImageLimit, 0);
    const int read = ReadFlash(device, 0, contents.data(), contents.size(), options.progress,
                               ProgressPhase::Backup, options.cancel);
    if (read == FLASH_ERROR_CANCELLED) return read;
    if (read != HACKRF_SUCCESS) return FLASH_ERROR_BACKUP_FAILED;

    return CommitSavedFlash(file, contents, options.overwrite_backup);
}

// The erase's time so far, against its typical longest.
void ReportEraseTime(const FlashOptions& options, std::chrono::steady_clock::time_point start) {
    const auto ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    options.progress->OnProgress(ProgressPhase::Erase, std::min(ms, kEraseTypicalMaxMs), kEraseTypicalMaxMs);
}

// Firmware without the status request tells of the erase only by holding
// back the next request until the chip is done. That request runs on a
// thread of its own meanwhile, and this one reports the time passing, so
// that a bar or the dialog shows the erase going on; the device is touched
// by that one thread only.
int WhileErasing(const FlashOptions& options, std::chrono::steady_clock::time_point start,
                 const std::function<int()>& request) {
    auto pending = std::async(std::launch::async, request);
    while (pending.wait_for(kEraseReportInterval) != std::future_status::ready) ReportEraseTime(options, start);
    const int result = pending.get();
    if (result == HACKRF_SUCCESS)
        options.progress->OnProgress(ProgressPhase::Erase, kEraseTypicalMaxMs, kEraseTypicalMaxMs);
    return result;
}

// With someone watching, follows the chip erase through the status register
// (SR1 bit 0 is BUSY). Firmware before API 0x0103 has no status request:
// `watched` stays false, and the first page write shows the time instead.
int WatchErase(hackrf_device* device, const FlashOptions& options, bool& watched) {
    watched = false;
    std::uint16_t api = 0;
    if (hackrf_usb_api_version_read(device, &api) != HACKRF_SUCCESS || api < kSpiflashStatusApi) {
        return HACKRF_SUCCESS;
    }
    watched = true;
    const auto start = std::chrono::steady_clock::now();
    auto reported = start - kEraseReportInterval;  // the first poll reports
    for (;;) {
        if (Cancelled(options)) return FLASH_ERROR_CANCELLED;
        std::uint8_t status[2] = {};
        // A failed poll is left to the page writes, which meet the same device.
        if (hackrf_spiflash_status(device, status) != HACKRF_SUCCESS) return HACKRF_SUCCESS;
        if ((status[0] & 0x01) == 0) {
            options.progress->OnProgress(ProgressPhase::Erase, kEraseTypicalMaxMs, kEraseTypicalMaxMs);
            return HACKRF_SUCCESS;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - reported >= kEraseReportInterval) {
            ReportEraseTime(options, start);
            reported = now;
        }
        if (now - start > kErasePollGiveUp) return HACKRF_SUCCESS;
        std::this_thread::sleep_for(kErasePollInterval);
    }
}

bool AllErased(const std::uint8_t* data, std::size_t length) {
    return std::all_of(data, data + length, [](std::uint8_t byte) { return byte == 0xFF; });
}

// Pages in ascending order from address 0; the last one unpadded. With
// `erasing`, the first page written waits for an erase that began then, and
// shows its time passing meanwhile (see WhileErasing).
int WritePages(hackrf_device* device, const std::uint8_t* image, std::size_t size,
               const FlashOptions& options, FlashReport& report,
               const std::chrono::steady_clock::time_point* erasing = nullptr) {
    std::uint32_t address = 0;
    const std::uint8_t* data = image;
    std::size_t remaining = size;
    while (remaining > 0) {
        if (Cancelled(options)) return FLASH_ERROR_CANCELLED;
        const std::size_t length = remaining > kFlashPageSize ? kFlashPageSize : remaining;
        int result = HACKRF_SUCCESS;
        if (options.skip_blank_pages && AllErased(data, length)) {
            ++report.pages_skipped;
        } else {
            // libhackrf's signature is not const; it only sends the bytes.
            const auto write = [&] {
                return hackrf_spiflash_write(device, address, static_cast<std::uint16_t>(length),
                                             const_cast<std::uint8_t*>(data));
            };
            result = erasing != nullptr && options.progress != nullptr ? WhileErasing(options, *erasing, write)
                                                                       : write();
            erasing = nullptr;
            ++report.pages_written;
        }
        if (result != HACKRF_SUCCESS) return result;
        address += static_cast<std::uint32_t>(length);
        data += length;
        remaining -= length;
        if (options.progress != nullptr) {
            options.progress->OnProgress(ProgressPhase::Write, size - remaining, size);
        }
    }
    return HACKRF_SUCCESS;
}

// Reads the flash from address 0 one request at a time and compares each
// chunk with the image as it arrives, so that no copy of the flash is kept:
// stops at the first chunk that differs, with `first_mismatch` its first
// differing offset (else -1). Reports `phase` after each chunk.
int CompareFlash(hackrf_device* device, const std::uint8_t* image, std::size_t size, ProgressPhase phase,
                 const FlashOptions& options, std::int64_t& first_mismatch) {
    first_mismatch = -1;
    std::uint8_t chunk[kFlashReadChunk];
    std::size_t done = 0;
    while (done < size) {
        const std::size_t length = FlashReadChunkLength(size - done);
        const int result = ReadFlash(device, static_cast<std::uint32_t>(done), chunk, length, nullptr, phase,
                                     options.cancel);
        if (result != HACKRF_SUCCESS) return result;
        const auto differ = std::mismatch(chunk, chunk + length, image + done);
        if (differ.first != chunk + length) {
            first_mismatch = static_cast<std::int64_t>(done) + (differ.first - chunk);
            return HACKRF_SUCCESS;
        }
        done += length;
        if (options.progress != nullptr) options.progress->OnProgress(phase, done, size);
    }
    return HACKRF_SUCCESS;
}

int VerifyImage(hackrf_device* device, const std::uint8_t* image, std::size_t size,
                const FlashOptions& options, FlashReport& report) {
    const int result = CompareFlash(device, image, size, ProgressPhase::Verify, options, report.first_mismatch);
    if (result != HACKRF_SUCCESS) return result;
    return report.first_mismatch < 0 ? int{HACKRF_SUCCESS} : int{FLASH_ERROR_VERIFY_MISMATCH};
}

// Refuses an image whose "HACKRFFW" block excludes the open board.
int CheckPlatform(hackrf_device* device, const std::uint8_t* image, std::size_t size) {
    std::uint8_t board = 0xFF;
    const int result = hackrf_board_id_read(device, &board);
    if (result != HACKRF_SUCCESS) return result;
    if (CheckImage(image, size, board).verdict == ImageVerdict::WrongPlatform) {
        return FLASH_ERROR_WRONG_PLATFORM;
    }
    return HACKRF_SUCCESS;
}

int RefusalCode(ImageVerdict verdict) {
    switch (verdict) {
        case ImageVerdict::WrongPlatform: return FLASH_ERROR_WRONG_PLATFORM;
        case ImageVerdict::LegacyImage: return FLASH_ERROR_LEGACY_IMAGE;
        case ImageVerdict::BadChecksum: return FLASH_ERROR_BAD_CHECKSUM;
        default: return HACKRF_SUCCESS;
    }
}

// Reads the board and judges the image for it; with force, a refusal is
// only noted.
int CheckBoard(hackrf_device* device, const std::uint8_t* image, std::size_t size,
               const FlashOptions& options, FlashReport& report) {
    const int result = ReadBoardIdentity(device, report.board);
    if (result != HACKRF_SUCCESS) return result;
    report.board_read = true;
    report.check = CheckCompatibility(image, size, report.board);
    const int refusal = RefusalCode(report.check.verdict);
    if (refusal == HACKRF_SUCCESS) return HACKRF_SUCCESS;
    if (!options.force) return refusal;
    report.overridden = report.check.verdict;
    return HACKRF_SUCCESS;
}

// Whether the flash already holds the image: reads from the start and stops
// at the first chunk that differs, so a different image costs one read.
// `known` is the whole flash when a backup has just read it.
int CompareInstalled(hackrf_device* device, const std::uint8_t* image, std::size_t size,
                     const std::vector<std::uint8_t>* known, const FlashOptions& options,
                     bool& equal) {
    equal = false;
    if (known != nullptr) {
        equal = std::equal(image, image + size, known->begin());
        return HACKRF_SUCCESS;
    }
    std::int64_t differs_at = -1;
    const int result = CompareFlash(device, image, size, ProgressPhase::Compare, options, differs_at);
    equal = result == HACKRF_SUCCESS && differs_at < 0;
    return result;
}

// Everything after the device is open and the image is in memory: the
// checks, the backup, the comparison, the erase, the pages, the read-back
// and the restart. `file` is the image's file, if any, closed once the pages are
// written.
int FlashOpenDevice(HackrfDevice& device, const std::uint8_t* image, std::size_t length,
                    const FlashOptions& options, FlashReport& out, FlashConsole& console,
                    FileHandle& file) {
    int result = HACKRF_SUCCESS;
    if (options.check_platform) {
        result = CheckPlatform(device.get(), image, length);
        if (result != HACKRF_SUCCESS) return result;
    }
    if (options.check_compatibility) {
        result = CheckBoard(device.get(), image, length, options, out);
        if (result != HACKRF_SUCCESS) return result;
    }
    std::vector<std::uint8_t> old_flash;
    if (!options.backup_path.empty()) {
        result = SaveBackup(device.get(), options.backup_path, options, old_flash);
        if (result != HACKRF_SUCCESS) return result;
    }
    if (Cancelled(options)) return FLASH_ERROR_CANCELLED;

    if (options.skip_installed) {
        bool equal = false;
        result = CompareInstalled(device.get(), image, length,
                                  old_flash.empty() ? nullptr : &old_flash, options, equal);
        if (result != HACKRF_SUCCESS) return result;
        if (equal) {
            // Read in full and equal: as good as a verified write.
            out.already_installed = true;
            out.image_written = true;
            out.verified = true;
            file.reset();
            if (hackrf_reset(device.get()) != HACKRF_SUCCESS) return FLASH_ERROR_NO_AUTO_RESET;
            return device.Close();
        }
    }

    console.Info("Erasing SPI flash.");
    out.flash_touched = true;
    const auto eraseStart = std::chrono::steady_clock::now();
    result = hackrf_spiflash_erase(device.get());
    if (result != HACKRF_SUCCESS) return result;
    bool watched = false;
    if (options.progress != nullptr) {
        result = WatchErase(device.get(), options, watched);
        if (result != HACKRF_SUCCESS) return result;
    }

    result = WritePages(device.get(), image, length, options, out, watched ? nullptr : &eraseStart);
    if (result != HACKRF_SUCCESS) return result;
    out.image_written = true;
    file.reset();

    if (options.verify) {
        // A mismatch leaves the device running its old firmware: no restart
        // into an image that is known to be wrong.
        result = VerifyImage(device.get(), image, length, options, out);
        if (result != HACKRF_SUCCESS) return result;
        out.verified = true;
    }

    if (hackrf_reset(device.get()) != HACKRF_SUCCESS) return FLASH_ERROR_NO_AUTO_RESET;
    // The close after an accepted restart decides the result.
    return device.Close();
}

// The size line and the refusals of a size, as the writer prints them.
// A size of -1 (a file that could not be measured) is refused as too large.
int CheckSize(std::int64_t size, FlashConsole& console) {
    console.Info("File size " + std::to_string(size) + " bytes.");
    if (size == 0) {
        console.Error("Requested transfer of zero bytes.");
        return FLASH_ERROR_EMPTY_FILE;
    }
    if (size < 0 || static_cast<std::uint64_t>(size) > kFlashImageLimit) {
        console.Error("Request exceeds size of flash memory.");
        return FLASH_ERROR_TOO_LARGE;
    }
    return HACKRF_SUCCESS;
}

// The caller's report, or `local` when there is none, emptied.
FlashReport& EmptiedReport(FlashReport* report, FlashReport& local) {
    FlashReport& out = report != nullptr ? *report : local;
    out = FlashReport{};
    return out;
}

FlashConsole& ConsoleOf(const FlashOptions& options) {
    return options.console != nullptr ? *options.console : StandardFlashConsole();
}

}  // namespace

FlashConsole& StandardFlashConsole() {
    static StandardConsole console;
    return console;
}

int FlashImageFile(const std::string& path, const FlashOptions& options, FlashReport* report) {
    FlashReport unused;
    FlashReport& out = EmptiedReport(report, unused);
    FlashConsole& console = ConsoleOf(options);

    // Released in reverse order of declaration: the file, then the device,
    // then the library, whichever way this returns.
    HackrfLibrary library;
    HackrfDevice device;
    FileHandle file;

    file = OpenRegularStream(path, "rb");
    if (!file) return FLASH_ERROR_NO_FILE;

    const int size = MeasureSize(file.get());
    int result = CheckSize(size, console);
    if (result != HACKRF_SUCCESS) return result;

    result = StartAndOpen(library, device, options.serial);
    if (result != HACKRF_SUCCESS) return result;

    const std::size_t length = static_cast<std::size_t>(size);
    const std::size_t read = std::fread(g_image, 1, length, file.get());
    if (read < length) {
        console.Error("Failed read file (read " + std::to_string(static_cast<int>(read)) + " bytes).");
        return FLASH_ERROR_SHORT_READ;
    }
    return FlashOpenDevice(device, g_image, length, options, out, console, file);
}

int FlashImage(const std::uint8_t* image, std::size_t size, const FlashOptions& options,
               FlashReport* report) {
    FlashReport unused;
    FlashReport& out = EmptiedReport(report, unused);
    FlashConsole& console = ConsoleOf(options);

    int result = CheckSize(static_cast<std::int64_t>(size), console);
    if (result != HACKRF_SUCCESS) return result;

    HackrfLibrary library;
    HackrfDevice device;
    FileHandle no_file;
    result = StartAndOpen(library, device, options.serial);
    if (result != HACKRF_SUCCESS) return result;
    return FlashOpenDevice(device, image, size, options, out, console, no_file);
}

int FlashFirmware(int index) { return FlashFirmware(index, FlashOptions{}, nullptr); }

int FlashFirmware(int index, const FlashOptions& options, FlashReport* report) {
    const auto path = WorkingPath(FirmwareCatalogue::Entry(index).image_file);
    if (!path) {
        FlashReport unused;
        EmptiedReport(report, unused);
        return FLASH_ERROR_NO_FILE;
    }
    return FlashImageFile(*path, options, report);
}

}  // namespace vantrel
