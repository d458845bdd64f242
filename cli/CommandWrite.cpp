#include <cstdint>
#include <cstdio>

#include "Commands.h"
#include "ExitCodes.h"
#include "Messages.h"
#include "OutcomeTexts.h"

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
        case ImageVerdict::NotRegularFile:
            Error(err) << path << " is " << FileKindName(check.kind)
                       << ", not a regular file: an image is read from a file.\n";
            return kExitImageRejected;
        case ImageVerdict::Empty:
            Error(err) << path << " is empty.\n";
            return kExitImageRejected;
        case ImageVerdict::TooLarge:
            Error(err) << path << " is larger than the 1 MiB flash.\n";
            return kExitImageRejected;
        case ImageVerdict::NoVectorTable:
            // What the file is comes first, then what the check saw.
            if (check.look == ImageLook::ZipArchive)
                Error(err) << path << " is a zip archive, not a firmware image: unpack it first "
                           << "and write the .bin inside.\n";
            else if (check.look == ImageLook::HtmlPage)
                Error(err) << path << " is an HTML page, not a firmware image: the download fetched "
                           << "a web page instead of the file.\n";
            else
                Error(err) << path << " does not look like HackRF firmware.\n";
            err << "(It does not start with a Cortex-M vector table: initial SP " << Hex32(check.initial_sp)
                << " should lie in the LPC43xx RAM, reset address " << Hex32(check.reset_vector)
                << " should be odd.)\n";
            break;
        case ImageVerdict::WrongPlatform:
        case ImageVerdict::LegacyImage:
        case ImageVerdict::BadChecksum:
            // Judged without a board: only the checksum can be wrong here.
            Error(err) << path << " was not flashed. " << RefusalText(check, nullptr) << " "
                       << RefusalAdvice(check.verdict) << ", or --force.\n";
            return kExitImageRejected;
    }
    err << "Nothing was written. Use --force to write it anyway.\n";
    return kExitImageRejected;
}

}  // namespace

int ReportWrite(const CommandContext& context, const WriteOutcome& outcome, const std::string& file,
                const std::string& serial) {
    std::ostream& err = context.streams.err;
    switch (outcome.stage) {
        case WriteStage::Unreadable:
            if (outcome.check.verdict == ImageVerdict::NotRegularFile) return ReportCheck(err, outcome.check, file);
            Error(err) << "cannot read " << file << ".\n";
            return kExitImageRejected;
        case WriteStage::TooLarge:
            // Even with --force: the flash cannot hold it.
            Error(err) << file << " is larger than the 1 MiB flash: no HackRF image is.\n";
            return kExitImageRejected;
        case WriteStage::Refused:
            // The board refused it in the writer's session, before the erase.
            if (ReportRefusal(err, outcome.flash_result, outcome.report, file) >= 0) return kExitImageRejected;
            return ReportCheck(err, outcome.check, file);
        case WriteStage::Ready:
            return ReportCheck(err, outcome.check, file);
        case WriteStage::Flashed:
            break;
    }
    ReportOverride(err, outcome.report, file);
    const int code = ReportFlashResult(err, outcome.flash_result, outcome.report, context.Stopped(), serial);
    if (code == kExitOk && !context.options.quiet && outcome.report.already_installed) {
        context.streams.out << "Done: " << AlreadyInstalledText(file, outcome.report.check)
                            << "; nothing was erased or written, and the HackRF restarts.\n";
    } else if (code == kExitOk && !context.options.quiet) {
        context.streams.out << "Done: " << file << " is written"
                            << (outcome.report.verified ? " and verified" : "")
                            << "; the HackRF restarts into it.\n";
    }
    return code;
}

// Flashes a local image after a plausibility check that protects the device
// from files that cannot be firmware; a wrong file is refused without
// touching USB.
int RunWrite(const CommandContext& context) {
    const CliOptions& options = context.options;
    auto progress = context.MakeProgress();
    WriteRequest request;
    request.path = options.file;
    request.force = options.force;
    request.rewrite = options.rewrite;
    request.flash = context.Flash(progress.get());
    const WriteOutcome outcome = FlashFile(request);
    if (progress) progress->Finish();
    return ReportWrite(context, outcome, options.file, options.serial);
}

}  // namespace vantrel::cli
