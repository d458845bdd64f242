#include "FetchMessages.h"

#include "ExitCodes.h"
#include "FirmwareCatalogue.h"
#include "Messages.h"
#include "OutcomeTexts.h"
#include "Text.h"

namespace vantrel::cli {

int ReportFetchFailure(std::ostream& err, const FetchOutcome&, int index,
                       const ServerSettings& servers) {
    const std::string file = FirmwareCatalogue::Entry(index).image_file + 1;
    Error(err) << "could not bring " << file << " up to date: "
               << ToUtf8(FetchFailureText(index, servers)) << "\n";
    return kExitFetchFailed;
}

}  // namespace vantrel::cli
