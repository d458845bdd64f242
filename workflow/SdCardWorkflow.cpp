#include "SdCardWorkflow.h"

namespace vantrel {

SdCardRunOutcome RunSdCard(const SdCardRequest& request)
{
    SdCardRunOutcome outcome;
    outcome.card = CheckCardFolder(request.folder);
    if (!outcome.card.Succeeded())
        return outcome;
    if (request.folder_checked)
        request.folder_checked(outcome.card);
    const std::optional<std::string> archive =
        request.archive ? request.archive(request.progress) : std::nullopt;
    if (!archive) {
        outcome.archive_failed = true;
        return outcome;
    }
    if (request.progress && request.progress->StopRequested()) {
        outcome.stopped_before = true;
        return outcome;
    }
    CardOptions options;
    options.limits = request.limits;
    options.progress = request.progress;
    options.free_space = request.free_space;
    outcome.card = InstallCard(*archive, request.folder, options);
    return outcome;
}

}  // namespace vantrel
