/*
 * Brings one catalogue row's firmware up to date on disk and turns the outcome into messages and
 * an exit code. RunFetch chooses the path by the kind of row: a release row goes to
 * RunFetchRelease, which refreshes a cached archive and reports on each image in it, and another
 * row goes through FetchRow to ReportFetch. On both paths the transfer runs under a progress
 * observer that also watches the stop flag, and the progress display is finished before anything
 * is reported. Failures go to the error stream even under --quiet, which silences the notes and
 * the results.
 */
#include "Commands.h"
#include "ExitCodes.h"
#include "FetchMessages.h"
#include "Interrupt.h"
#include "Messages.h"

namespace vantrel::cli {

int ReportFetch(const CommandContext& context, const FetchRowOutcome& outcome) {
    // Tested before the plain failure, because a stopped transfer is a failed fetch too and would
    // otherwise be blamed on the servers. A fetch that succeeded before the stop took effect is
    // still reported as a success.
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

namespace {

// A release row: its zip brought up to date in the cache, and the image of
// the attached HackRF's board (or of every board family) checked.
int RunFetchRelease(const CommandContext& context, const CatalogueRow& row) {
    std::ostream& err = context.streams.err;
    auto progress = context.MakeProgress();
    ReleaseRowFetch fetched;
    {
        // `progress` may be null, as the check before Finish shows; the wrapper is made all the
        // same, since it carries the stop flag into the transfer.
        StoppableProgress watched(progress.get(), context.stop);
        ReleaseFetchRequest request;
        request.row = &row;
        request.servers = context.servers;
        request.progress = &watched;
        request.tuning = context.Tuning();
        fetched = FetchReleaseRow(request, {});
    }
    if (progress) progress->Finish();
    const ReleaseOutcome& release = fetched.release;
    if (!release.Succeeded() && context.Stopped()) {
        Error(err) << "interrupted; the cache of " << row.id << " is as it was.\n";
        return kExitInterrupted;
    }
    if (!release.Succeeded()) {
        Error(err) << ReleaseFailureText(row, release) << ".\n";
        return kExitFetchFailed;
    }
    if (release.from_cache && !context.options.quiet)
        Error(err) << ReleaseFromCacheText(row, release) << ".\n";
    // The archive is there, but the attached HackRF's board is one that the row does not serve.
    // This path reads `board_id`, which is optional and is set only when a board is known.
    if (fetched.unserved_board) {
        Error(err) << UnservedBoardText(row, *fetched.board_id) << ".\n";
        return kExitImageRejected;
    }
    // The exit code is settled by the fetch as a whole, before the images are looked at one by
    // one.
    int code = fetched.Succeeded() ? kExitOk : kExitImageRejected;
    for (const ReleaseImage& image : fetched.images) {
        // An image the release does not contain is an error only when the fetch as a whole failed.
        // If one family's image fits, another's is absent and the fetch succeeded, nothing is
        // printed here, the exit code is kExitOk, and the listing below says that the release has
        // no image for that family.
        if (image.Fits() || (fetched.Absent(image) && code == kExitOk)) continue;
        Error(err) << ReleaseImageFailureText(release, image) << ".\n";
    }
    if (context.options.quiet) return code;
    std::ostream& out = context.streams.out;
    out << release.release.asset.name << " of " << row.id << " is "
        << (release.downloaded ? "downloaded" : "current") << ": " << release.release.tag
        << ", SHA-256 " << release.release.asset.sha256 << ", in " << release.archive << ".\n";
    // The "see above" of a refused image points at the error lines of the previous loop, so the
    // two loops must stay in this order.
    for (const ReleaseImage& image : fetched.images) {
        out << "  " << BoardFamilyName(image.family) << ": ";
        if (image.Fits())
            out << image.entry.name << " (version " << image.Version() << ") passes its checks"
                << (fetched.board_id ? " for the attached HackRF" : "") << ".\n";
        else if (fetched.Absent(image))
            out << "this release has no image for it.\n";
        else
            out << "refused (see above).\n";
    }
    return code;
}

}  // namespace

// Brings one row's image up to date in the working directory, as a run's
// fetch step does, without touching the device.
int RunFetch(const CommandContext& context) {
    const int index = ParseRow(context.catalogue, context.options.row);
    // Run has already turned away a row it cannot find for this command; the null check keeps a
    // row without a catalogue entry on the plain path.
    if (const CatalogueRow* row = context.catalogue.Row(index); row && row->IsRelease())
        return RunFetchRelease(context, *row);
    auto progress = context.MakeProgress();
    FetchRowOutcome outcome;
    {
        // Watched even under --quiet, so that a stop signal ends a transfer
        // at once; the fetch then removes its temporary file.
        StoppableProgress watched(progress.get(), context.stop);
        FetchRequest request;
        request.index = index;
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
