#include "Commands.h"

#include "FirmwareCatalogue.h"
#include "Text.h"

namespace vantrel::cli {

std::unique_ptr<ProgressBar> CommandContext::MakeProgress() const {
    if (options.quiet) return nullptr;
    return std::make_unique<ProgressBar>(streams.err, streams.err_is_terminal
                                                          ? ProgressBar::Style::Bar
                                                          : ProgressBar::Style::Milestones);
}

int ParseRow(const std::string& text) {
    for (int index = 0; index < FirmwareCatalogue::kRowCount; ++index) {
        if (text == std::to_string(index) ||
            text == ToUtf8(FirmwareCatalogue::Entry(index).label)) {
            return index;
        }
    }
    return -1;
}

}  // namespace vantrel::cli
