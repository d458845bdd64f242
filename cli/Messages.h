#pragma once

#include <ostream>
#include <string>

#include "WriteWorkflow.h"

namespace vantrel::cli {

// "vantrel-cli: " before every error line.
std::ostream& Error(std::ostream& err);

// A libhackrf result as the hackrf tools name it: text and number.
std::string LibraryError(int code);

// The fix for a HackRF that is on the bus but may not be opened.
void PrintPermissionFix(std::ostream& err);

// What an erased or half-written flash means and where recovery is described.
void PrintFlashIncomplete(std::ostream& err);

// For a device in the LPC43xx's DFU mode on the bus: says so and points at
// the recovery steps.
void PrintDfuHint(std::ostream& err);

// "FILE exists; choose another name or add --overwrite.": kExitUsage.
int ReportFileExists(std::ostream& err, const std::string& path);

// After a HackRF could not be found or opened (result of hackrf_open or the
// probe; 0 when the caller has shown it already): tells a missing device from a
// missing permission. `listing`: the command is `info` itself, which the
// hints then do not point at. Returns kExitNoDevice.
int ReportUnavailable(std::ostream& err, int result, const std::string& serial, bool listing = false);

// For a refusal of the writer's board check (FLASH_ERROR_WRONG_PLATFORM,
// _LEGACY_IMAGE, _BAD_CHECKSUM): names `image`, the board and the way out,
// and returns kExitImageRejected. -1 for any other result.
int ReportRefusal(std::ostream& err, int result, const FlashReport& report, const std::string& image);

// After a --force that overrode the board check: what it overrode. Nothing
// when there was nothing to override.
void ReportOverride(std::ostream& err, const FlashReport& report, const std::string& image);

// The exit code and messages for a result of the general writer.
int ReportFlashResult(std::ostream& err, int result, const FlashReport& report,
                      bool interrupted, const std::string& serial);

}  // namespace vantrel::cli
