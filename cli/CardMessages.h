#pragma once

#include <ostream>
#include <string>

#include "SdCardWorkflow.h"

namespace vantrel::cli {

// The name of a statfs f_type for the messages ("ext4", "tmpfs"), or its
// number in hex.
std::string FileSystemName(long type);

// When the folder is not on FAT or exFAT: says that a PortaPack card must be
// FAT32, and that the run goes on.
void ReportCardFileSystem(std::ostream& err, const std::string& folder, const CardOutcome& outcome);

// "N new, M updated, K unchanged, S skipped".
std::string CardSummary(const CardOutcome& outcome);

// A line for each entry left out, with its name escaped and why.
void ReportCardSkipped(std::ostream& err, const CardOutcome& outcome);

// The line for a failed merge (nothing for success), and its exit code:
// 5 for the folder, its space and its files, 3 for an archive that cannot be
// used, 7 for a stop; 0 for success.
int ReportCardFailure(std::ostream& err, const CardOutcome& outcome);

// An entry name as it may reach a terminal: control characters, bytes that
// are not UTF-8 and backslashes as \xNN (\\ for a backslash).
std::string EscapedName(const std::string& name);

}  // namespace vantrel::cli
