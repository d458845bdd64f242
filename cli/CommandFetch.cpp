#include "Commands.h"
#include "ExitCodes.h"
#include "FetchMessages.h"
#include "Interrupt.h"
#include "Messages.h"

namespace vantrel::cli {

int ReportFetch(const CommandContext& context, const FetchRowOutcome& outcome) {
    if (!outcome.Succeeded() && context.Stopped()) {
        // Nothing that was downloaded reached a file's name.
        Error(context.streams.err) << "interrupted; " << outcome.file << " is as it was.\n";
        return kExitInterrupted;
    }
    if (!outcome.Succeeded()) {
        return ReportFetchFailure(context.streams.err, outcome.fetch, outcome.index, context.servers);
    }
    if (!context.options.quiet) {
        ReportSkippedEntries(context.streams.err, outcome.fetch);
        context.streams.out << outcome.file << " is current (MD5 " << outcome.md5 << ")";
        if (outcome.fetch.rewritten_in_place)
            context.streams.out << ", rewritten in place: the working directory is read-only";
        context.streams.out << ".\n";
    }
    return kExitOk;
}

// Brings one row's image up to date in the working directory, as a run's
// fetch step does, without touching the device.
int RunFetch(const CommandContext& context) {
    auto progress = context.MakeProgress();
    FetchRowOutcome outcome;
    {
        // Watched even under --quiet, so that a stop signal ends a transfer
        // at once; the fetch then removes its temporary file.
        StoppableProgress watched(progress.get(), context.stop);
        FetchRequest request;
        request.index = ParseRow(context.options.row);
        request.servers = context.servers;
        request.progress = &watched;
        request.tuning = context.Tuning();
        request.stop = context.stop;
        outcome = FetchRow(request);
    }
    if (progress) progress->Finish();
    return ReportFetch(context, outcome);
}

}  // namespace vantrel::cli
