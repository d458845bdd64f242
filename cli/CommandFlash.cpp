#include "Commands.h"
#include "FirmwareCatalogue.h"
#include "ExitCodes.h"
#include "FetchMessages.h"
#include "Interrupt.h"
#include "LineView.h"
#include "Messages.h"
#include "Text.h"

namespace vantrel::cli {

// The exit code and messages for how the run ended, each cause named on
// stderr as `write` names it; the status lines are on stdout already.
int ReportRun(const CommandContext& context, const RunOutcome& outcome, const std::string& serial) {
    std::ostream& err = context.streams.err;
    const bool interrupted = context.Stopped();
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
            if (outcome.release_row != nullptr) {
                Error(err) << (!outcome.held_to.empty()
                                   ? ReleaseChangedText(*outcome.release_row, outcome.held_to, outcome.release)
                                   : ReleaseFailureText(*outcome.release_row, outcome.release))
                           << "; the HackRF's flash was not touched.\n";
                return kExitFetchFailed;
            }
            return ReportFetchFailure(err, outcome.fetch, outcome.index, context.servers);
        case RunStage::ImageRefused:
            Error(err) << (outcome.unserved_board
                               ? UnservedBoardText(*outcome.release_row, outcome.board_id)
                               : ReleaseImageFailureText(outcome.release, outcome.image))
                       << "; nothing was erased.\n";
            return kExitImageRejected;
        case RunStage::Flashed:
            break;
    }
    const std::string row = ToUtf8(FirmwareCatalogue::Entry(outcome.index).label);
    const int refused = ReportRefusal(err, outcome.flash_result, outcome.flash_report, row);
    if (refused >= 0) return refused;
    ReportOverride(err, outcome.flash_report, row);
    const int result = interrupted && outcome.flash_result != 0 ? FLASH_ERROR_CANCELLED
                                                                : outcome.flash_result;
    return ReportFlashResult(err, result, outcome.flash_report, interrupted, serial);
}

// One START run for the row, printed line by line. Beyond the servers, the
// writer's options and the progress observers, the run is the dialog's.
int RunFlash(const CommandContext& context) {
    const CliOptions& options = context.options;
    const int index = ParseRow(context.catalogue, options.row);
    // --sdcard: the card first, from the release the flash is then held to.
    std::string tag;
    if (!options.sdcard.empty()) {
        const CatalogueRow& row = *context.catalogue.Row(index);
        if (!HasCardArchive(context, row)) return kExitUsage;
        if (const int code = PutReleaseCard(context, row, options.sdcard, &tag); code != kExitOk) {
            Error(context.streams.err) << "the HackRF's flash was not touched.\n";
            return code;
        }
    }

    auto progress = context.MakeProgress();
    RunOptions run;
    run.servers = context.servers;
    run.download_tuning = context.Tuning();
    run.flash = context.Flash(progress.get());
    run.force = options.force;
    run.rewrite = options.rewrite;
    // Always watched, even under --quiet, so that Ctrl-C ends a transfer at
    // once rather than at its time-out.
    StoppableProgress download(progress.get(), context.stop);
    run.download_progress = &download;
    run.catalogue = &context.catalogue;
    run.release_tag = tag;

    LineView view(index, context.streams.out, context.streams.err, options.quiet, progress.get());
    const RunOutcome outcome = RunStart(view, run);
    if (progress) progress->Finish();
    view.ShowFailure(outcome);
    return ReportRun(context, outcome, options.serial);
}

}  // namespace vantrel::cli
