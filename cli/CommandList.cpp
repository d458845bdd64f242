/*
 * Lists the catalogue rows through ListRows, one output line per row, and with the refresh option
 * asks it to refresh the releases too. Release rows show the version last resolved, other rows the
 * state of their file. A failed refresh goes to the error stream and sets the exit code, but the
 * loop carries on and the row still gets its line. Interruption is reported after the rows and
 * overrides that code.
 */
#include <cstring>
#include <iomanip>
#include <string>

#include "Commands.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "Messages.h"
#include "Text.h"

namespace vantrel::cli {

namespace {

// A release row's state: the version last resolved, from when, and when the
// API last confirmed it.
std::string ReleaseState(const RowState& row) {
    if (!row.resolved) return "not fetched yet";
    const ResolvedRelease& release = *row.resolved;
    std::string state = release.tag;
    // Keeps the first ten characters, the date in a timestamp such as YYYY-MM-DDThh:mm:ssZ; a
    // shorter or empty value is left out.
    if (release.published_at.size() >= 10) state += " of " + release.published_at.substr(0, 10);
    return state + ", checked " + UtcTimeText(release.checked_at);
}

}  // namespace

// The catalogue rows and the state of each row's file in the working
// directory, or of its release in the cache.
int RunList(const CommandContext& context) {
    auto progress = context.options.refresh ? context.MakeProgress() : nullptr;
    // Carries the stop flag even when progress is null, and must outlive the ListRows call, which
    // gets its address.
    StoppableProgress watched(progress.get(), context.stop);
    ListRequest request;
    request.servers = context.servers;
    request.catalogue = &context.catalogue;
    request.refresh = context.options.refresh;
    request.progress = &watched;
    request.tuning = context.Tuning();
    request.cancel = context.stop;
    const RowList list = ListRows(request);
    if (progress) progress->Finish();
    std::ostream& out = context.streams.out;
    int code = kExitOk;
    out << std::left;
    for (const RowState& row : list.rows) {
        if (row.release) {
            if (row.refresh && !row.refresh->Succeeded()) {
                Error(context.streams.err)
                    << row.id << ": " << ReleaseFailureText(*context.catalogue.Row(row.index), *row.refresh)
                    << ".\n";
                code = kExitFetchFailed;
            }
            out << row.index << "  " << std::setw(22) << ToUtf8(row.label) << "  " << std::setw(26)
                << ToUtf8(row.site) << "  " << std::setw(27) << row.id << "  " << ReleaseState(row)
                << "\n";
            continue;
        }
        // This first text is replaced when the path is not a regular file, and a read error counts
        // only for a regular one, so the file kind wins over both.
        std::string state = row.present ? "present, MD5 " + row.md5 : "missing";
        if (row.kind != FileKind::Regular)
            state = std::string("not a regular file (") + FileKindName(row.kind) + ")";
        else if (row.error_number != 0)
            state = std::string("unreadable: ") + std::strerror(row.error_number);
        out << row.index << "  " << std::setw(22) << ToUtf8(row.label) << "  " << std::setw(26)
            << ToUtf8(row.site) << "  " << std::setw(27) << row.file << "  " << state << "\n";
    }
    if (list.cancelled) {
        Error(context.streams.err) << "interrupted.\n";
        return kExitInterrupted;
    }
    return code;
}

}  // namespace vantrel::cli
