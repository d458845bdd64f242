#include <libhackrf/hackrf.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Commands.h"
#include "ExitCodes.h"
#include "FlashWriter.h"
#include "ImageCheck.h"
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
// check that protects the device from files that cannot be firmware. The
// file is read once: the bytes checked are the bytes flashed.
int RunWrite(const CommandContext& context) {
    const CliOptions& options = context.options;
    std::ostream& err = context.streams.err;

    std::vector<std::uint8_t> image;
    if (!ReadImageFile(options.file, image)) {
        Error(err) << "cannot read " << options.file << ".\n";
        return kExitImageRejected;
    }
    if (image.size() > kFlashImageLimit) {
        // Even with --force: the flash cannot hold it.
        return ReportFlashResult(err, FLASH_ERROR_TOO_LARGE, FlashReport{}, false, options.serial);
    }
    ImageCheckResult check = CheckImage(image.data(), image.size());
    if (!options.force) {
        // The file alone first: a wrong file is refused without touching USB.
        if (check.verdict != ImageVerdict::Plausible) return ReportCheck(err, check, options.file);
    }

    auto progress = context.MakeProgress();
    FlashReport report;
    FlashOptions flash;
    flash.serial = options.serial;
    flash.backup_path = options.backup;
    flash.verify = !options.no_verify;
    // The board is checked in the writer's own session, before the erase.
    flash.check_platform = !options.force && check.has_info_block;
    flash.progress = progress.get();
    flash.cancel = context.stop;
    flash.console = FlashConsoleFor(options.quiet);
    const int result = FlashImage(image.data(), image.size(), flash, &report);
    const bool interrupted = context.Stopped();
    if (progress) progress->Finish();
    if (result == FLASH_ERROR_WRONG_PLATFORM) {
        check.verdict = ImageVerdict::WrongPlatform;
        return ReportCheck(err, check, options.file);
    }
    const int code = ReportFlashResult(err, result, report, interrupted, options.serial);
    if (code == kExitOk && !options.quiet) {
        context.streams.out << "Done: " << options.file << " is written"
                            << (report.verified ? " and verified" : "")
                            << "; the HackRF restarts into it.\n";
    }
    return code;
}

}  // namespace vantrel::cli
