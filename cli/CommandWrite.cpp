#include <libhackrf/hackrf.h>

#include <cstdio>

#include "Commands.h"
#include "DeviceTools.h"
#include "ExitCodes.h"
#include "FlashWriter.h"
#include "ImageCheck.h"
#include "Interrupt.h"
#include "Messages.h"
#include "QuietConsole.h"

namespace vantrel::cli {

namespace {

std::string Hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", value);
    return text;
}

// Explains a refusal; kExitOk when the image may be written.
int ReportCheck(std::ostream& err, const ImageCheckResult& check, const std::string& path) {
    switch (check.verdict) {
        case ImageVerdict::Plausible:
            return kExitOk;
        case ImageVerdict::Unreadable:
            Error(err) << "cannot read " << path << ".\n";
            return kExitImageRejected;
        case ImageVerdict::Empty:
            Error(err) << path << " is empty.\n";
            return kExitImageRejected;
        case ImageVerdict::TooLarge:
            Error(err) << path << " is larger than the 1 MiB flash.\n";
            return kExitImageRejected;
        case ImageVerdict::NoVectorTable:
            Error(err) << path << " does not look like HackRF firmware: it does not start with a "
                       << "Cortex-M vector table (initial SP " << Hex32(check.initial_sp)
                       << " should lie in the LPC43xx RAM, reset address "
                       << Hex32(check.reset_vector) << " should be odd).\n";
            break;
        case ImageVerdict::WrongPlatform:
            Error(err) << path << " is built for other boards: its HACKRFFW block allows platforms "
                       << Hex32(check.platform_mask) << ", which exclude the attached one.\n";
            break;
    }
    err << "Nothing was written. Use --force to write it anyway.\n";
    return kExitImageRejected;
}

}  // namespace

// Flashes a local image through the general writer, after a plausibility
// check that protects the device from files that cannot be firmware.
int RunWrite(const CommandContext& context) {
    const CliOptions& options = context.options;
    std::ostream& err = context.streams.err;

    if (!options.force) {
        // The file alone first: a wrong file is refused without touching USB.
        const ImageCheckResult file_check = CheckImageFile(options.file);
        if (file_check.verdict != ImageVerdict::Plausible) {
            return ReportCheck(err, file_check, options.file);
        }
        if (file_check.has_info_block) {
            std::uint8_t board_id = 0;
            const int read = ReadBoardId(options.serial, board_id);
            if (read != HACKRF_SUCCESS) return ReportUnavailable(err, read, options.serial);
            const int checked = ReportCheck(err, CheckImageFile(options.file, board_id), options.file);
            if (checked != kExitOk) return checked;
        }
    }

    auto progress = context.MakeProgress();
    FlashReport report;
    int result;
    bool interrupted;
    {
        InterruptGuard interrupt;
        FlashOptions flash;
        flash.serial = options.serial;
        flash.backup_path = options.backup;
        flash.verify = options.verify;
        flash.progress = progress.get();
        flash.cancel = interrupt.Flag();
        flash.console = FlashConsoleFor(options.quiet);
        result = FlashImageFile(options.file, flash, &report);
        interrupted = interrupt.Interrupted();
    }
    if (progress) progress->Finish();
    const int code = ReportFlashResult(err, result, report, interrupted, options.serial);
    if (code == kExitOk && !options.quiet) {
        context.streams.out << "Done: " << options.file << " is written"
                            << (options.verify ? " and verified" : "")
                            << "; the HackRF restarts into it.\n";
    }
    return code;
}

}  // namespace vantrel::cli
