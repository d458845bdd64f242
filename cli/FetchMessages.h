#pragma once

#include <ostream>

#include "FetchOutcome.h"
#include "ServerSettings.h"

namespace vantrel::cli {

// Explains why the image of catalogue row `index` could not be brought up to
// date. Returns kExitFetchFailed.
int ReportFetchFailure(std::ostream& err, const FetchOutcome& outcome, int index,
                       const ServerSettings& servers);

}  // namespace vantrel::cli
