#pragma once

#include <string>

#include "ServerSettings.h"
#include "WriteWorkflow.h"

namespace vantrel {

// The texts a run shows, each built here and nowhere else.

// The device line's text for a probe result other than 0: the library's name
// of the code.
std::wstring ProbeFailureText(int result);

// The outcome line's text for a flash result.
std::wstring FlashOutcomeText(int result);

// The outcome line's text for a failed fetch of catalogue row `index`:
// "Unable to connect to SITE!".
std::wstring FetchFailureText(int index, const ServerSettings& settings = CompiledServerSettings());

// The outcome line's text for a local image file's write: the flash's text
// once it ran, else why the file was not written.
std::wstring WriteOutcomeText(const WriteOutcome& outcome);

}  // namespace vantrel
