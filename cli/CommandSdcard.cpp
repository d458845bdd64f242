#include <memory>

#include "CardMessages.h"
#include "Catalogue.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "Messages.h"
#include "ReleaseWorkflow.h"

namespace vantrel::cli {

namespace {

// The lines and the exit code of a release row's card run: the folder's and
// the fetch's failures, the cached stand-in, the entries skipped and the
// summary line.
int ReportCard(const CommandContext& context, const CatalogueRow& row, const std::string& shown,
               const SdCardRunOutcome& run, const ReleaseOutcome& fetched) {
    std::ostream& err = context.streams.err;
    const std::string folder = EscapedName(shown);
    const CardOutcome& card = run.card;
    // The folder's own check came first: nothing was fetched for it.
    if (card.failure == CardFailure::FolderMissing || card.failure == CardFailure::NotADirectory ||
        card.failure == CardFailure::NotWritable)
        return ReportCardFailure(err, card);
    if (run.archive_failed || run.stopped_before) {
        if (context.Stopped()) {
            Error(err) << "interrupted during the download; " << folder << " was not touched.\n";
            return kExitInterrupted;
        }
        Error(err) << ReleaseFailureText(row, fetched) << "; " << folder << " was not touched.\n";
        const bool local = fetched.failure == ReleaseFailure::CacheFolder ||
                           fetched.failure == ReleaseFailure::WriteFailed;
        return local ? kExitDeviceIo : kExitFetchFailed;
    }
    if (const std::string note = ReleaseFromCacheText(row, fetched); !note.empty())
        Error(err) << note << "\n";
    ReportCardSkipped(err, card);
    // A merge that began: how far it got.
    const bool merged = card.Succeeded() || card.failure == CardFailure::Interrupted ||
                        card.failure == CardFailure::WriteFailed || card.failure == CardFailure::SyncFailed;
    if (merged && !context.options.quiet) {
        context.streams.out << folder << ": " << CardSummary(card) << " ("
                            << EscapedName(fetched.release.asset.name) << ", " << EscapedName(fetched.release.tag)
                            << (card.Succeeded() ? ").\n" : "); stopped.\n");
    }
    return ReportCardFailure(err, card);
}

}  // namespace

bool HasCardArchive(const CommandContext& context, const CatalogueRow& row) {
    if (row.IsRelease() && !row.release->sdcard.empty()) return true;
    Error(context.streams.err) << "row \"" << EscapedName(row.label) << "\" has no SD card archive: "
                               << (row.IsRelease() ? "it names no \"sdcard\" pattern"
                                                   : "only release rows have one")
                               << ".\n";
    return false;
}

int PutReleaseCard(const CommandContext& context, const CatalogueRow& row, const std::string& folder,
                   std::string* tag) {
    auto progress = context.MakeProgress();
    auto fetched = std::make_shared<ReleaseOutcome>();
    SdCardRunOutcome run;
    {
        // Watched even under --quiet: a stop ends a transfer at once and the
        // merge after the file it is writing.
        StoppableProgress watched(progress.get(), context.stop);
        SdCardRequest request;
        request.folder = folder;
        request.archive = ReleaseCardArchive(row, context.servers, fetched, context.Tuning());
        request.progress = &watched;
        request.folder_checked = [&](const CardOutcome& checked) {
            if (!context.options.quiet) ReportCardFileSystem(context.streams.err, folder, checked);
        };
        run = RunSdCard(request);
    }
    if (progress) progress->Finish();
    const int code = ReportCard(context, row, folder, run, *fetched);
    if (code == kExitOk && tag != nullptr) *tag = fetched->release.tag;
    return code;
}

// Puts the SD card archive of the row's release into --to DIR: the folder is
// checked before anything is fetched, and the archive is the release's own,
// checked against its digest and kept in the cache.
int RunSdcard(const CommandContext& context) {
    // The row is known: the command line checked it.
    const CatalogueRow& row = *context.catalogue.Find(context.options.row);
    if (!HasCardArchive(context, row)) return kExitUsage;
    return PutReleaseCard(context, row, context.options.to, nullptr);
}

}  // namespace vantrel::cli
