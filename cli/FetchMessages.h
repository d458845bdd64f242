#pragma once

#include <ostream>
#include <string>

#include "FetchWorkflow.h"
#include "ServerSettings.h"

namespace vantrel::cli {

// Why the fetch of catalogue row `index` failed, as one line on `err` that
// names the file and the server (by its site name, never its URL) or the
// local path, e.g.
//   vantrel-cli: havoc.md5 from firmware.example.org: the server answered 404 Not Found
// followed by a line for each archive entry that was left out. Returns
// kExitFetchFailed.
int ReportFetchFailure(std::ostream& err, const FetchOutcome& outcome, int index,
                       const ServerSettings& servers);

// A line for each archive entry that a fetch left out, and why; nothing when
// none was. For successful fetches too.
void ReportSkippedEntries(std::ostream& err, const FetchOutcome& outcome);

}  // namespace vantrel::cli
