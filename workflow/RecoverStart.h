#pragma once

// START's way out for a HackRF held in DFU mode: when the probe finds no
// HackRF but a device in DFU mode is there, the dialog offers to recover it
// with the chosen firmware, and the recovery runs with each step on the
// dialog's lines.

#include <string>

#include "RecoverWorkflow.h"
#include "StartWorkflow.h"

namespace vantrel {

// Whether a probe that ended with `probe_result` found no HackRF while a
// device waits in DFU mode (1fc9:000c): the HackRF is most likely that one.
// Looks at the bus only after libhackrf's "not found".
bool DfuModeDeviceInstead(int probe_result);

// The Status line's text for how a recovery ended. A row's START run, once
// the HackRF was up, wrote its own texts; this is then its flash's text.
std::wstring RecoverOutcomeText(const RecoverOutcome& outcome, const ServerSettings& servers);

// RecoverFromDfu with its steps in `view`: "DFU mode." on the HackRF line
// once the device is found, "Loading into RAM…" and "Waiting for the
// HackRF…" on the Status line, then the flash as START shows it (a row's run
// writes its own lines; a file's gets "ok." and its outcome), and the
// outcome's text wherever the recovery stopped.
RecoverOutcome RunRecoverStart(StatusView& view, const RecoverRequest& request);

}  // namespace vantrel
