#include "FetchMessages.h"

#include "ExitCodes.h"
#include "FailureTexts.h"
#include "FirmwareCatalogue.h"
#include "Messages.h"

namespace vantrel::cli {

void ReportSkippedEntries(std::ostream& err, const FetchOutcome& outcome) {
    const std::string archive = FirmwareCatalogue::Entry(2).archive_file + 1;
    for (const SkippedEntry& entry : outcome.skipped_entries)
        Error(err) << "skipped \"" << ShownEntryName(entry.name) << "\" from " << archive << ": "
                   << SkippedEntryReason(entry) << "\n";
}

int ReportFetchFailure(std::ostream& err, const FetchOutcome& outcome, int index,
                       const ServerSettings& servers) {
    Error(err) << FetchFailureReason(outcome, index, servers) << "\n";
    if (const std::string step = FetchFailureStep(outcome, index, servers); !step.empty()) err << step << "\n";
    // The image's own entry is named in the line above already.
    if (outcome.failure != FetchFailure::ImageNotInArchive) ReportSkippedEntries(err, outcome);
    return kExitFetchFailed;
}

}  // namespace vantrel::cli
