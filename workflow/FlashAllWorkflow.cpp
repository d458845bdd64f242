#include "FlashAllWorkflow.h"

#include "FirmwareCatalogue.h"
#include "WorkingDirectory.h"

namespace vantrel {

FlashAllPlan PlanFlashAll(const FlashAllRequest& request) {
    FlashAllPlan plan;
    plan.fetched = FetchRow(request.fetch);
    if (request.cancel != nullptr && request.cancel->load()) return plan;
    if (!plan.fetched.Succeeded()) {
        plan.stage = FlashAllStage::FetchFailed;
        return plan;
    }
    const auto image = WorkingPath(FirmwareCatalogue::Entry(request.fetch.index).image_file);
    if (!image) {
        plan.stage = FlashAllStage::NoWorkingDirectory;
        return plan;
    }
    plan.image = *image;
    plan.list_result = ListDevices(plan.hackrfs);
    if (plan.list_result != 0) {
        plan.stage = FlashAllStage::ListFailed;
        return plan;
    }
    plan.stage = plan.hackrfs.empty() ? FlashAllStage::NoHackrf : FlashAllStage::Ready;
    return plan;
}

}  // namespace vantrel
