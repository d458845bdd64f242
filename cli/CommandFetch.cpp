#include "Commands.h"
#include "ExitCodes.h"
#include "FetchMessages.h"
#include "FileDigest.h"
#include "FirmwareCatalogue.h"
#include "FirmwareDownloader.h"
#include "Interrupt.h"
#include "Messages.h"
#include "WorkingDirectory.h"

namespace vantrel::cli {

// Brings one row's image up to date in the working directory, as a run's
// fetch step does, without touching the device.
int RunFetch(const CommandContext& context) {
    const int index = ParseRow(context.options.row);
    const FirmwareEntry& entry = FirmwareCatalogue::Entry(index);

    auto progress = context.MakeProgress();
    FetchOutcome outcome;
    {
        // Watched even under --quiet, so that a stop signal ends a transfer
        // at once; the fetch then removes its temporary file.
        StoppableProgress watched(progress.get(), context.stop);
        CFirmwareDownloader downloader(&watched, context.Tuning());
        outcome = downloader.FetchRowOutcome(index, context.servers);
    }
    if (progress) progress->Finish();

    const std::string file = entry.image_file + 1;
    if (!outcome.Succeeded() && context.Stopped()) {
        // Nothing that was downloaded reached a file's name.
        Error(context.streams.err) << "interrupted; " << file << " is as it was.\n";
        return kExitInterrupted;
    }
    if (!outcome.Succeeded()) {
        return ReportFetchFailure(context.streams.err, outcome, index, context.servers);
    }
    if (!context.options.quiet) {
        ReportSkippedEntries(context.streams.err, outcome);
        std::string digest;
        const auto path = WorkingPath(entry.image_file);
        if (path) ComputeFileMd5(*path, digest);
        context.streams.out << file << " is current (MD5 " << digest << ")";
        if (outcome.rewritten_in_place)
            context.streams.out << ", rewritten in place: the working directory is read-only";
        context.streams.out << ".\n";
    }
    return kExitOk;
}

}  // namespace vantrel::cli
