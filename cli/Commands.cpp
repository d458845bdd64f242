#include "Commands.h"

#include "FirmwareCatalogue.h"
#include "CardMessages.h"
#include "QuietConsole.h"
#include "Text.h"

namespace vantrel::cli {

std::unique_ptr<ProgressBar> CommandContext::MakeProgress() const {
    if (options.quiet) return nullptr;
    ProgressBar::Settings settings;
    settings.escapes = streams.err_escapes;
    settings.columns = streams.err_columns;
    settings.stop = stop;
    return std::make_unique<ProgressBar>(
        streams.err,
        streams.err_is_terminal ? ProgressBar::Style::Bar : ProgressBar::Style::Milestones,
        settings);
}

TransferTuning CommandContext::Tuning() const {
    TransferTuning tuning;
    tuning.receive_buffer_bytes = kReceiveBufferBytes;
    return tuning;
}

FlashOptions CommandContext::Flash(ProgressObserver* progress) const {
    FlashOptions flash;
    flash.serial = options.serial;
    flash.backup_path = options.backup;
    flash.overwrite_backup = options.overwrite;
    flash.verify = !options.no_verify;
    flash.progress = progress;
    flash.cancel = stop;
    flash.console = FlashConsoleFor(options.quiet);
    return flash;
}

int ParseRow(const Catalogue& catalogue, const std::string& text) {
    const CatalogueRow* row = catalogue.Find(text);
    return row != nullptr ? row->index : -1;
}

std::string UnknownRowText(const Catalogue& catalogue, const std::string& text) {
    return "unknown row \"" + EscapedName(text) + "\": give 0-" +
           std::to_string(catalogue.Rows().size() - 1) +
           ", a label or an id that `vantrel-cli list` shows.";
}

}  // namespace vantrel::cli
