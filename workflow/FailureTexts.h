#pragma once

// Why a job failed and what to do next, in the words both front ends use:
// the command line prints them on stderr, the dialog in a message box.

#include <string>

#include "FetchOutcome.h"
#include "ServerSettings.h"

namespace vantrel {

// Why the fetch of catalogue row `index` failed, in one sentence that names
// the file and the server (by its site name, never its URL) or the local
// path, e.g. "havoc.md5 from firmware.example.org: the server answered 404
// Not Found". Names and texts from a server are shown escaped.
std::string FetchFailureReason(const FetchOutcome& outcome, int index, const ServerSettings& servers);

// What to do next after that failure, as a sentence; empty when the reason
// says it already or there is nothing to do but try again.
std::string FetchFailureStep(const FetchOutcome& outcome, int index, const ServerSettings& servers);

// Why an archive entry was left out: "its data is damaged".
std::string SkippedEntryReason(const SkippedEntry& entry);

// An entry name as a message shows it: escaped, and cut when it is too long
// to read (the length is said).
std::string ShownEntryName(const std::string& name);

}  // namespace vantrel
