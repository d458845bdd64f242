#include "Commands.h"
#include "ExitCodes.h"
#include "FileDigest.h"
#include "FirmwareCatalogue.h"
#include "FirmwareDownloader.h"
#include "Interrupt.h"
#include "Messages.h"
#include "OutcomeTexts.h"
#include "Text.h"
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
        Error(context.streams.err) << "interrupted; " << file << " is as it was"
                                   << (entry.archive_file != nullptr
                                           ? std::string(", and ") + (entry.archive_file + 1) +
                                                 " may be incomplete"
                                           : std::string())
                                   << ".\n";
        return kExitInterrupted;
    }
    if (!outcome.Succeeded()) {
        Error(context.streams.err) << "could not bring " << file << " up to date: "
                                   << ToUtf8(FetchFailureText(index, context.servers)) << "\n";
        return kExitFetchFailed;
    }
    if (!context.options.quiet) {
        std::string digest;
        const auto path = WorkingPath(entry.image_file);
        if (path) ComputeFileMd5(*path, digest);
        context.streams.out << file << " is current (MD5 " << digest << ").\n";
    }
    return kExitOk;
}

}  // namespace vantrel::cli
