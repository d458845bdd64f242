#include "WriteWorkflow.h"

#include <cstdint>
#include <vector>

#include "OutcomeTexts.h"

namespace vantrel {

namespace {

WriteOutcome Check(const std::string& path, bool force, std::vector<std::uint8_t>& image) {
    WriteOutcome outcome;
    if (!ReadImageFile(path, image, &outcome.check.kind)) {
        if (outcome.check.kind != FileKind::Regular) outcome.check.verdict = ImageVerdict::NotRegularFile;
        return outcome;
    }
    if (image.size() > kFlashImageLimit) {
        outcome.stage = WriteStage::TooLarge;
        return outcome;
    }
    outcome.check = CheckImage(image.data(), image.size());
    outcome.stage = force || outcome.check.verdict == ImageVerdict::Plausible ? WriteStage::Ready
                                                                              : WriteStage::Refused;
    return outcome;
}

}  // namespace

WriteOutcome CheckFileForWrite(const std::string& path, bool force) {
    std::vector<std::uint8_t> image;
    return Check(path, force, image);
}

WriteOutcome FlashFile(const WriteRequest& request) {
    std::vector<std::uint8_t> image;
    WriteOutcome outcome = Check(request.path, request.force, image);
    if (outcome.stage != WriteStage::Ready) return outcome;

    FlashOptions flash = request.flash;
    ApplyFlashPolicy(flash, request.force, request.rewrite);
    outcome.stage = WriteStage::Flashed;
    outcome.flash_result = FlashImage(image.data(), image.size(), flash, &outcome.report);
    if (RefusalVerdict(outcome.flash_result) != ImageVerdict::Plausible) {
        outcome.stage = WriteStage::Refused;
        outcome.check = outcome.report.check;
    }
    return outcome;
}

}  // namespace vantrel
