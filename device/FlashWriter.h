#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "BoardIdentity.h"
#include "ImageCheck.h"
#include "Progress.h"

namespace vantrel {

// Result codes: 0 is success, the writer's own failures are -100 and below,
// every other value is a libhackrf result passed up unchanged.
enum : int {
    FLASH_ERROR_NO_FILE = -100,        // the image file cannot be opened for reading
    FLASH_ERROR_EMPTY_FILE = -101,     // the image file is empty
    FLASH_ERROR_TOO_LARGE = -102,      // larger than kFlashImageLimit, or size unknown
    FLASH_ERROR_SHORT_READ = -103,     // fewer bytes read than measured
    FLASH_ERROR_NO_AUTO_RESET = -104,  // whole image written, restart refused or failed
    // Only with FlashOptions that ask for them:
    FLASH_ERROR_VERIFY_MISMATCH = -105,  // the read-back differs; device not restarted
    FLASH_ERROR_BACKUP_FAILED = -106,    // the backup file could not be written; flash untouched
    FLASH_ERROR_CANCELLED = -107,        // stopped on request; see FlashReport::flash_touched
    FLASH_ERROR_WRONG_PLATFORM = -108,   // the image's "HACKRFFW" block excludes this board; untouched
    FLASH_ERROR_LEGACY_IMAGE = -109,     // no "HACKRFFW" block, and the board needs one; untouched
    FLASH_ERROR_BAD_CHECKSUM = -110,     // the image's word-sum checksum is wrong; untouched
    FLASH_ERROR_FILE_EXISTS = -111,      // the backup or read file exists and may not be replaced
};

inline constexpr std::size_t kFlashImageLimit = 0x100000;  // the SPI flash: 1 MiB
inline constexpr std::size_t kFlashPageSize = 256;         // most bytes one write request carries

// Where the writer's own console lines go: "File size N bytes." and
// "Erasing SPI flash." as information, the three refusals of a file as
// errors. Each line comes without its newline.
class FlashConsole {
public:
    virtual ~FlashConsole() = default;
    virtual void Info(const std::string& line) = 0;
    virtual void Error(const std::string& line) = 0;
};

// The standard streams: information on stdout, errors on stderr.
FlashConsole& StandardFlashConsole();

// What the general writer may do beyond the plain flash. The defaults are the
// plain flash: first HackRF, no backup, read back and compared before the
// restart, no progress, console lines on the standard streams.
struct FlashOptions {
    std::string serial;                    // empty: the first HackRF; else matched as libhackrf does
    std::string backup_path;               // empty: no backup; else the whole flash is saved here first
    bool overwrite_backup = false;         // an existing backup_path may be replaced (else FILE_EXISTS)
    bool verify = true;                    // read back and compare before the restart
    bool check_platform = false;           // refuse an image whose "HACKRFFW" block excludes the board
    // Before the erase, in the flash's own session: read the board (with its
    // revision and platforms where the firmware answers them) and refuse an
    // image it cannot run, as CheckCompatibility judges it, with
    // FLASH_ERROR_WRONG_PLATFORM, _LEGACY_IMAGE or _BAD_CHECKSUM. Nothing is
    // erased then.
    bool check_compatibility = false;
    bool force = false;                    // with the check: flash anyway, see FlashReport::overridden
    // Compare the flash with the image first, from the start, stopping at the
    // first difference. When they are equal nothing is erased or written and
    // the device is restarted as after a flash (FlashReport::already_installed).
    bool skip_installed = false;
    // Leave out the pages that are all 0xFF: the chip erase made them so. The
    // read-back still covers the whole image.
    bool skip_blank_pages = false;
    ProgressObserver* progress = nullptr;  // null: no progress reports
    const std::atomic<bool>* cancel = nullptr;  // set from elsewhere to stop between requests
    FlashConsole* console = nullptr;       // null: StandardFlashConsole()
};

// Details a front end may want after a flash.
struct FlashReport {
    bool flash_touched = false;        // an erase request was sent: the old firmware is gone
    bool verified = false;             // the read-back matched the image
    bool image_written = false;        // every page of the image was written
    std::int64_t first_mismatch = -1;  // with verify: first differing offset, else -1
    bool board_read = false;           // `board` holds what the HackRF told
    BoardIdentity board;
    ImageCheckResult check;            // with check_compatibility: the verdict on the image
    // With force: the refusal that was overridden (Plausible when none was).
    ImageVerdict overridden = ImageVerdict::Plausible;
    bool already_installed = false;    // the flash held the image: nothing erased or written
    std::size_t pages_written = 0;     // write requests sent
    std::size_t pages_skipped = 0;     // pages left out for being all 0xFF
};

// Opens the first HackRF and closes it again; 0 when that worked, else the
// libhackrf result. Starts and ends the library; sends nothing beyond open and close.
int ProbeDevice();
// The same for the HackRF whose serial ends with `serial` (empty: the first).
int ProbeDevice(const std::string& serial);

// Writes the image file of catalogue row `index` (0, 1, anything else: the
// release row) from the working directory into the SPI flash and restarts the
// device. Erases the whole flash first: a failure after the erase leaves a
// device that needs flashing again. Reads the written range back before the
// restart: a flash that differs (a write-protected chip, say) is reported as
// FLASH_ERROR_VERIFY_MISMATCH and the device is not restarted. Prints its
// fixed console lines.
int FlashFirmware(int index);
int FlashFirmware(int index, const FlashOptions& options, FlashReport* report = nullptr);

// The general writer underneath: flashes the image at `path`. With default
// options it is exactly FlashFirmware's flash. A backup is taken after the
// device is open and before the erase; a failed backup leaves the flash as it
// was. With verify, a read-back that differs leaves the device unrestarted.
// Cancelling stops before the next request; the report tells whether the
// erase had been sent. All reads avoid lengths that some firmware refuses.
int FlashImageFile(const std::string& path, const FlashOptions& options = {},
                   FlashReport* report = nullptr);

// The same for an image already in memory, so that the bytes a caller
// checked are the bytes flashed. Prints the same console lines, with the
// size of `image`.
int FlashImage(const std::uint8_t* image, std::size_t size, const FlashOptions& options = {},
               FlashReport* report = nullptr);

}  // namespace vantrel
