#include <libhackrf/hackrf.h>

#include "Commands.h"
#include "ExitCodes.h"
#include "FirmwareCatalogue.h"
#include "Interrupt.h"
#include "LineView.h"
#include "Messages.h"
#include "QuietStdout.h"
#include "StartWorkflow.h"

namespace vantrel::cli {

namespace {

// How the run ended, read from the lines it left: the workflow reports
// through its view only.
int ExitCodeOfRun(const LineView& view, int index, const CommandContext& context,
                  const FlashReport& report, bool interrupted) {
    std::ostream& err = context.streams.err;
    if (view.DeviceLine() != std::wstring(L"ok.")) {
        // The device line shows the library's text already.
        return ReportUnavailable(err, HACKRF_SUCCESS, context.options.serial);
    }
    const auto& status = view.StatusLine();
    if (status == L"Unable to connect to " + FirmwareCatalogue::SiteName(index, context.servers) + L"!") {
        // Ctrl-C aborts the transfer, which the run reports as any failed fetch.
        if (interrupted) {
            Error(err) << "the download was interrupted; the HackRF's flash was not touched.\n";
            return kExitInterrupted;
        }
        return kExitFetchFailed;
    }
    if (status == std::wstring(L"All Done.")) return kExitOk;

    // The flash failed; the outcome line names the writer's own failures.
    if (interrupted) {
        return ReportFlashResult(err, FLASH_ERROR_CANCELLED, report, true, context.options.serial);
    }
    if (report.first_mismatch >= 0) {
        return ReportFlashResult(err, FLASH_ERROR_VERIFY_MISMATCH, report, false,
                                 context.options.serial);
    }
    if (status == FlashOutcomeText(FLASH_ERROR_BACKUP_FAILED)) {
        // As `write` explains it: nothing was erased.
        return ReportFlashResult(err, FLASH_ERROR_BACKUP_FAILED, report, false,
                                 context.options.serial);
    }
    for (int code : {FLASH_ERROR_NO_FILE, FLASH_ERROR_EMPTY_FILE, FLASH_ERROR_TOO_LARGE}) {
        if (status == FlashOutcomeText(code)) return kExitImageRejected;
    }
    if (status == FlashOutcomeText(HACKRF_ERROR_NOT_FOUND)) {
        return ReportUnavailable(err, HACKRF_SUCCESS, context.options.serial);
    }
    if (report.flash_touched && status != FlashOutcomeText(FLASH_ERROR_NO_AUTO_RESET)) {
        PrintFlashIncomplete(err);
    }
    return kExitDeviceIo;
}

}  // namespace

// One START run for the row, printed line by line. Beyond the servers, the
// writer's options and the progress observers, the run is the dialog's.
int RunFlash(const CommandContext& context) {
    const CliOptions& options = context.options;
    const int index = ParseRow(options.row);

    auto progress = context.MakeProgress();
    InterruptGuard interrupt;
    FlashReport report;
    RunOptions run;
    run.servers = context.servers;
    run.flash.serial = options.serial;
    run.flash.backup_path = options.backup;
    run.flash.verify = options.verify;
    run.flash.progress = progress.get();
    run.flash.cancel = interrupt.Flag();
    // Always watched, even under --quiet, so that Ctrl-C ends a transfer at
    // once rather than at its time-out.
    StoppableProgress download(progress.get(), interrupt.Flag());
    run.download_progress = &download;
    run.flash_report = &report;

    LineView view(index, context.streams.out, context.streams.err, options.quiet, progress.get());
    {
        QuietStdout quiet(options.quiet);
        RunStart(view, run);
    }
    if (progress) progress->Finish();
    return ExitCodeOfRun(view, index, context, report, interrupt.Interrupted());
}

}  // namespace vantrel::cli
