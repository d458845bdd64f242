#include <libhackrf/hackrf.h>

#include "Commands.h"
#include "ExitCodes.h"
#include "FetchMessages.h"
#include "Interrupt.h"
#include "LineView.h"
#include "Messages.h"
#include "QuietConsole.h"
#include "StartWorkflow.h"

namespace vantrel::cli {

namespace {

// The exit code and messages for how the run ended, each cause named on
// stderr as `write` names it; the status lines are on stdout already.
int ExitCodeOfRun(const RunOutcome& outcome, const CommandContext& context, bool interrupted) {
    std::ostream& err = context.streams.err;
    const std::string& serial = context.options.serial;
    switch (outcome.stage) {
        case RunStage::NoSelection:
            return kExitUsage;
        case RunStage::ProbeFailed:
            return ReportUnavailable(err, outcome.probe_result, serial);
        case RunStage::FetchFailed:
            // Ctrl-C aborts the transfer, which the run reports as any failed fetch.
            if (interrupted) {
                Error(err) << "the download was interrupted; the HackRF's flash was not touched.\n";
                return kExitInterrupted;
            }
            return ReportFetchFailure(err, outcome.fetch, outcome.index, context.servers);
        case RunStage::Flashed:
            break;
    }
    const int result = interrupted && outcome.flash_result != HACKRF_SUCCESS ? FLASH_ERROR_CANCELLED
                                                                             : outcome.flash_result;
    return ReportFlashResult(err, result, outcome.flash_report, interrupted, serial);
}

}  // namespace

// One START run for the row, printed line by line. Beyond the servers, the
// writer's options and the progress observers, the run is the dialog's.
int RunFlash(const CommandContext& context) {
    const CliOptions& options = context.options;
    const int index = ParseRow(options.row);

    auto progress = context.MakeProgress();
    RunOptions run;
    run.servers = context.servers;
    run.download_tuning = context.Tuning();
    run.flash.serial = options.serial;
    run.flash.backup_path = options.backup;
    run.flash.verify = !options.no_verify;
    run.flash.progress = progress.get();
    run.flash.cancel = context.stop;
    run.flash.console = FlashConsoleFor(options.quiet);
    // Always watched, even under --quiet, so that Ctrl-C ends a transfer at
    // once rather than at its time-out.
    StoppableProgress download(progress.get(), context.stop);
    run.download_progress = &download;

    LineView view(index, context.streams.out, context.streams.err, options.quiet, progress.get());
    const RunOutcome outcome = RunStart(view, run);
    if (progress) progress->Finish();
    view.ShowFailure(outcome);
    return ExitCodeOfRun(outcome, context, context.Stopped());
}

}  // namespace vantrel::cli
