#pragma once

// The decisions of flashing every attached HackRF with one row: the image is
// fetched once, before any HackRF is touched, and then each HackRF gets that
// file. Running the flashes (one process each) is the front end's part.

#include <atomic>
#include <string>
#include <vector>

#include "DeviceTools.h"
#include "FetchWorkflow.h"

namespace vantrel {

struct FlashAllRequest {
    FetchRequest fetch;                          // the row and how to fetch it
    const std::atomic<bool>* cancel = nullptr;   // checked once the fetch has ended
};

enum class FlashAllStage {
    Cancelled,           // stopped during or after the fetch: no HackRF touched
    FetchFailed,         // see fetched: no HackRF touched
    NoWorkingDirectory,  // the image's path cannot be told
    ListFailed,          // libhackrf could not start: see list_result
    NoHackrf,            // nothing attached
    Ready,               // flash `image` onto each of `hackrfs`
};

struct FlashAllPlan {
    FlashAllStage stage = FlashAllStage::Cancelled;
    FetchRowOutcome fetched;
    std::string image;               // the row's current image file, with Ready
    int list_result = 0;             // with ListFailed
    // In bus order. One without a serial could not be opened, so no flash
    // can be told which one it is.
    std::vector<DeviceInfo> hackrfs;
};

FlashAllPlan PlanFlashAll(const FlashAllRequest& request);

}  // namespace vantrel
