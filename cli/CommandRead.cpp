#include "Commands.h"
#include "ExitCodes.h"
#include "Messages.h"
#include "ReadWorkflow.h"

namespace vantrel::cli {

// Saves the whole SPI flash into a file.
int RunRead(const CommandContext& context) {
    const CliOptions& options = context.options;
    std::ostream& err = context.streams.err;
    auto progress = context.MakeProgress();
    // The file appears only once complete, so a stop signal leaves nothing behind.
    const ReadOutcome outcome =
        SaveFlash({options.file, options.serial, progress.get(), context.stop, options.overwrite});
    if (progress) progress->Finish();
    switch (outcome.result) {
        case 0:
            if (!options.quiet) {
                context.streams.out << "Saved " << kFlashImageLimit << " bytes of SPI flash to "
                                    << options.file << ".\n";
            }
            return kExitOk;
        case FLASH_ERROR_CANCELLED:
            Error(err) << "interrupted; nothing was saved to " << options.file
                       << " (the flash is unchanged).\n";
            return kExitInterrupted;
        case FLASH_ERROR_BACKUP_FAILED:
            Error(err) << "cannot write " << options.file << ".\n";
            return kExitDeviceIo;
        case FLASH_ERROR_FILE_EXISTS:
            return ReportFileExists(err, options.file);
        default:
            break;
    }
    // An open failure leaves the library's -1000 too; the diagnosis tells.
    if (outcome.access != DeviceAccess::Usable) return ReportUnavailable(err, outcome.result, options.serial);
    Error(err) << "reading the flash failed: " << LibraryError(outcome.result) << "\n";
    return kExitDeviceIo;
}

}  // namespace vantrel::cli
