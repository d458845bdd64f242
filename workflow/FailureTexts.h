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

// After a HackRF could not be found or opened (result of hackrf_open or the
// probe; 0 when it was shown already): a missing device told from a missing
// permission, and what to do, in lines; the first begins in lower case, as
// it follows the program's name on stderr. `listing`: the job is `info`
// itself, which the hints then do not point at.
std::string UnavailableText(int result, const std::string& serial, bool listing = false);

// The steps that let this user open a HackRF that is on the bus
// (FailureTextsPosix.cpp, FailureTextsWindows.cpp).
const char* PermissionFixText();

// For a device in the LPC43xx's DFU mode on the bus: says so and points at
// the recovery steps.
std::string DfuHintText();

// The dialog's message box after a failed run: the cause and the next step
// in the words vantrel-cli prints on stderr. Empty when there is nothing to
// add to the run's own texts (it was stopped, or nothing failed).
struct FailureMessage {
    std::wstring caption;
    std::wstring text;
    bool Empty() const { return text.empty(); }
};
FailureMessage ProbeFailureMessage(int probe_result, const std::string& serial);
FailureMessage FetchFailureMessage(const FetchOutcome& outcome, int index, const ServerSettings& servers);

// Why an archive entry was left out: "its data is damaged".
std::string SkippedEntryReason(const SkippedEntry& entry);

// An entry name as a message shows it: escaped, and cut when it is too long
// to read (the length is said).
std::string ShownEntryName(const std::string& name);

}  // namespace vantrel
