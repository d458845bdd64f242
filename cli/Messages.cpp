/*
 * Turns result codes and flash reports into messages on the given stream and, where the command
 * ends with them, into its exit code. The functions keep no state: what they say depends on the
 * result, the report and the names passed in. A refusal has to go to ReportRefusal before
 * ReportFlashResult, which has no case for one and would report an unavailable device while the
 * flash is untouched.
 */
#include "Messages.h"

#include <cstdio>

#include "DeviceReport.h"
#include "ExitCodes.h"
#include "OutcomeTexts.h"
#include "FailureTexts.h"

namespace vantrel::cli {

// Hands back the same stream, so the message goes on in the prefixed line. Follow-up lines are
// written to `err` directly and carry no prefix.
std::ostream& Error(std::ostream& err) { return err << "vantrel-cli: "; }

std::string LibraryError(int code) {
    return LibraryErrorName(code) + " (" + std::to_string(code) + ")";
}

void PrintPermissionFix(std::ostream& err) { err << PermissionFixText(); }

void PrintFlashIncomplete(std::ostream& err) {
    err << "The flash is incomplete: the HackRF needs flashing again before it runs any\n"
           "firmware. Run the same command again; if the HackRF no longer shows up, see\n"
           "\"Recovering a half-flashed HackRF (DFU mode)\" in the README.\n";
}

void PrintDfuHint(std::ostream& err) { err << DfuHintText(); }

int ReportUnavailable(std::ostream& err, int result, const std::string& serial, bool listing) {
    Error(err) << UnavailableText(result, serial, listing);
    return kExitNoDevice;
}

int ReportFileExists(std::ostream& err, const std::string& path) {
    Error(err) << path << " exists; choose another name or add --overwrite.\n";
    return kExitUsage;
}

namespace {

// Null stands for a board that was not read, so that the refusal text is not built on an unfilled
// identity. The pointer leads into `report` and is good only as long as that report lives.
const BoardIdentity* BoardOf(const FlashReport& report) {
    return report.board_read ? &report.board : nullptr;
}

}  // namespace

int ReportRefusal(std::ostream& err, int result, const FlashReport& report, const std::string& image) {
    const ImageVerdict verdict = RefusalVerdict(result);
    // Plausible doubles as "this result is no refusal": nothing is printed, and -1 leaves the
    // result to the caller.
    if (verdict == ImageVerdict::Plausible) return -1;
    // The text must explain the verdict that belongs to the result code, so it is set in a copy;
    // the other findings of the check are kept for the wording.
    ImageCheckResult check = report.check;
    check.verdict = verdict;
    Error(err) << image << " was not flashed. " << RefusalText(check, BoardOf(report)) << " "
               << RefusalAdvice(verdict) << ", or --force.\nNothing was erased.\n";
    return kExitImageRejected;
}

void ReportOverride(std::ostream& err, const FlashReport& report, const std::string& image) {
    if (report.overridden == ImageVerdict::Plausible) return;
    // The same substitution as in ReportRefusal, here with the verdict that --force overrode.
    ImageCheckResult check = report.check;
    check.verdict = report.overridden;
    Error(err) << "--force: " << image << " is flashed although the check refused it. "
               << RefusalText(check, BoardOf(report)) << "\n";
}

// `interrupted` counts only for a failure without a case of its own after the flash was touched.
// FLASH_ERROR_CANCELLED gives kExitInterrupted whatever the flag says.
int ReportFlashResult(std::ostream& err, int result, const FlashReport& report, bool interrupted,
                      const std::string& serial) {
    switch (result) {
        case 0:
            return kExitOk;
        case FLASH_ERROR_NO_FILE:
            Error(err) << "cannot open the image file.\n";
            return kExitImageRejected;
        case FLASH_ERROR_EMPTY_FILE:
            Error(err) << "the image file is empty.\n";
            return kExitImageRejected;
        case FLASH_ERROR_TOO_LARGE:
            Error(err) << "the image file is larger than the 1 MiB flash.\n";
            return kExitImageRejected;
        case FLASH_ERROR_SHORT_READ:
            Error(err) << "the image file could not be read; the flash was not touched.\n";
            return kExitDeviceIo;
        case FLASH_ERROR_NO_AUTO_RESET:
            Error(err) << "the image is written" << (report.verified ? " and verified" : "")
                       << ", but the HackRF refused to restart.\n"
                          "Unplug it and plug it in again to start the new firmware.\n";
            return kExitNotRestarted;
        case FLASH_ERROR_VERIFY_MISMATCH: {
            char offset[32];
            // Padded to six hex digits: a first mismatch at byte 4660 prints as 0x001234. The cast
            // makes the argument match %llx.
            std::snprintf(offset, sizeof(offset), "0x%06llx",
                          static_cast<unsigned long long>(report.first_mismatch));
            Error(err) << "verify failed: the flash differs from the image at offset " << offset
                       << ". The HackRF was not restarted.\n";
            err << "A flash that kept its old contents is probably write-protected:\n"
                   "`hackrf_spiflash -s` shows its status registers, `hackrf_spiflash -c` clears\n"
                   "them. Then flash again.\n";
            return kExitVerifyMismatch;
        }
        case FLASH_ERROR_BACKUP_FAILED:
            Error(err) << "the backup could not be made; the flash was not touched.\n";
            return kExitDeviceIo;
        case FLASH_ERROR_FILE_EXISTS:
            // Made by someone else since the command started.
            Error(err) << "a file of the backup's name appeared meanwhile and was left as it was; the\n"
                       << "flash was not touched. Choose another name or add --overwrite.\n";
            return kExitUsage;
        case FLASH_ERROR_CANCELLED:
            // The furthest stage is asked first. With the tests swapped, a written image whose
            // report also has flash_touched set would be called incomplete.
            if (report.image_written) {
                Error(err) << "interrupted during the read-back: the image is written but not "
                              "verified,\nand the HackRF was not restarted. Run the same command "
                              "again, or unplug the\nHackRF and plug it in again to start the "
                              "new firmware unchecked.\n";
            } else if (report.flash_touched) {
                Error(err) << "interrupted during the erase or the write.\n";
                PrintFlashIncomplete(err);
            } else {
                Error(err) << "interrupted; the flash was not touched.\n";
            }
            return kExitInterrupted;
        default:
            break;
    }
    // With the flash untouched there is nothing to recover, so the advice is about reaching the
    // device; past this point the user has to be told to flash again.
    if (!report.flash_touched) {
        // The library could not start or the device could not be opened.
        return ReportUnavailable(err, result, serial);
    }
    Error(err) << "the flash failed: " << LibraryError(result) << "\n";
    PrintFlashIncomplete(err);
    return interrupted ? kExitInterrupted : kExitDeviceIo;
}

}  // namespace vantrel::cli
