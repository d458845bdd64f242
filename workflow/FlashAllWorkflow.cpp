#include "FlashAllWorkflow.h"

#include <cstring>
#include <filesystem>

#include "FirmwareCatalogue.h"
#include "StartWorkflow.h"
#include "TemporaryFile.h"
#include "WorkingDirectory.h"
#include "Utf8Path.h"

namespace vantrel {

namespace {

// The release's zip once, then each family's image out of it into a file.
// False with the stage set (Cancelled after a stop) when there is nothing to flash.
bool PlanRelease(const FlashAllRequest& request, FlashAllPlan& plan) {
    ReleaseFetchRequest fetch;
    fetch.row = plan.release_row;
    fetch.servers = request.fetch.servers;
    fetch.progress = request.fetch.progress;
    fetch.tuning = request.fetch.tuning;
    plan.release = FetchReleaseAsset(fetch);
    if (request.cancel != nullptr && request.cancel->load()) return false;
    if (!plan.release.Succeeded()) {
        plan.stage = FlashAllStage::FetchFailed;
        return false;
    }
    const std::filesystem::path folder = PathOfUtf8(plan.release.archive).parent_path();
    bool any = false;
    for (const auto& [family, patterns] : plan.release_row->release->image) {
        FlashAllPlan::FamilyImage entry;
        entry.image = TakeReleaseImage(plan.release.archive, *plan.release_row->release, family);
        if (entry.image.Fits()) {
            const std::string file =
                Utf8OfPath(folder / ("image-" + std::string(BoardFamilyName(family)) + ".bin"));
            TemporaryFile out(file);
            const std::vector<std::uint8_t>& bytes = entry.image.entry.bytes;
            if (out.Created() && out.Commit(bytes.data(), bytes.size())) {
                entry.file = file;
                any = true;
            } else {
                entry.error_number = out.Created() ? errno : out.CreateError();
            }
        }
        entry.image.entry.bytes.clear();
        plan.images.push_back(std::move(entry));
    }
    if (!any) plan.stage = FlashAllStage::NoReleaseImage;
    return any;
}

// The attached HackRFs, once there is an image for them.
FlashAllPlan& ListHackrfs(FlashAllPlan& plan) {
    plan.list_result = ListDevices(plan.hackrfs);
    if (plan.list_result != 0) {
        plan.stage = FlashAllStage::ListFailed;
        return plan;
    }
    plan.stage = plan.hackrfs.empty() ? FlashAllStage::NoHackrf : FlashAllStage::Ready;
    return plan;
}

}  // namespace

std::string FlashAllPlan::ImageFor(std::uint8_t board_id, std::string& why) const {
    why.clear();
    if (release_row == nullptr) return image;
    const auto family = BoardFamilyOf(board_id);
    if (!family) {
        why = UnservedBoardText(*release_row, board_id);
        return {};
    }
    for (const FamilyImage& entry : images) {
        if (entry.image.family != *family) continue;
        if (!entry.file.empty()) return entry.file;
        if (entry.error_number != 0)
            why = "cannot write its image into the cache: " + std::string(std::strerror(entry.error_number));
        else
            why = ReleaseImageFailureText(release, entry.image);
        return {};
    }
    why = "row " + release_row->id + " names no image for the " + std::string(BoardFamilyName(*family));
    return {};
}

FlashAllPlan PlanFlashAll(const FlashAllRequest& request) {
    FlashAllPlan plan;
    RunOptions rows;
    rows.catalogue = request.catalogue;
    plan.release_row = ReleaseRowAt(request.fetch.index, rows);
    if (plan.release_row != nullptr) return PlanRelease(request, plan) ? ListHackrfs(plan) : plan;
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
    return ListHackrfs(plan);
}

}  // namespace vantrel
