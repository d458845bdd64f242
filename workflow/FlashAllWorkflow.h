#pragma once

// The decisions of flashing every attached HackRF with one row: the image is
// fetched once, before any HackRF is touched, and then each HackRF gets that
// file. Running the flashes (one process each) is the front end's part.

#include <atomic>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "DeviceTools.h"
#include "FetchWorkflow.h"
#include "ReleaseWorkflow.h"

namespace vantrel {

struct FlashAllRequest {
    FetchRequest fetch;                          // the row and how to fetch it
    const std::atomic<bool>* cancel = nullptr;   // checked once the fetch has ended
    const Catalogue* catalogue = nullptr;        // the rows fetch.index counts in; null: built-in
};

enum class FlashAllStage {
    Cancelled,           // stopped during or after the fetch: no HackRF touched
    FetchFailed,         // see fetched: no HackRF touched
    NoWorkingDirectory,  // the image's path cannot be told
    NoReleaseImage,      // release row: no board family's image in the zip passes its checks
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

    // A release row: the release, resolved once, and each board family's
    // image taken from its zip and checked; those that pass are written
    // beside the zip in the cache, and each HackRF gets its board's.
    const CatalogueRow* release_row = nullptr;
    ReleaseOutcome release;
    struct FamilyImage {
        ReleaseImage image;  // its bytes left out once written
        std::string file;    // with a passing image: where it was written
        int error_number = 0;  // the file could not be written
    };
    std::vector<FamilyImage> images;

    // The image file for a HackRF of `board_id`: the row's file, or for a
    // release row its family's; empty with `why` set when there is none.
    std::string ImageFor(std::uint8_t board_id, std::string& why) const;
};

FlashAllPlan PlanFlashAll(const FlashAllRequest& request);

}  // namespace vantrel
