#include <libhackrf/hackrf.h>

#include "Commands.h"
#include "DeviceTools.h"
#include "ExitCodes.h"
#include "FlashWriter.h"
#include "Messages.h"

namespace vantrel::cli {

// Saves the whole SPI flash into a file.
int RunRead(const CommandContext& context) {
    const CliOptions& options = context.options;
    std::ostream& err = context.streams.err;
    auto progress = context.MakeProgress();
    // The file appears only once complete, so a stop signal leaves nothing behind.
    const int result = ReadFlashToFile(options.file, options.serial, progress.get(), context.stop);
    if (progress) progress->Finish();
    switch (result) {
        case HACKRF_SUCCESS:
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
        case HACKRF_ERROR_NOT_FOUND:
            return ReportUnavailable(err, result, options.serial);
        default:
            break;
    }
    // An open failure leaves the library's -1000 too; the diagnosis tells.
    if (DiagnoseAccess(options.serial) != DeviceAccess::Usable) {
        return ReportUnavailable(err, result, options.serial);
    }
    Error(err) << "reading the flash failed: " << LibraryError(result) << "\n";
    return kExitDeviceIo;
}

}  // namespace vantrel::cli
