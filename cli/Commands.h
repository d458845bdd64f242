#pragma once

#include <memory>

#include "Cli.h"
#include "Options.h"
#include "ProgressBar.h"
#include "ServerSettings.h"

namespace vantrel::cli {

// What every command gets: the checked options and where to write.
struct CommandContext {
    const CliOptions& options;
    const ServerSettings& servers;
    CliStreams& streams;

    // A progress display on stderr, or null with --quiet (the core then
    // reports nothing and, for downloads, sets no progress option).
    std::unique_ptr<ProgressBar> MakeProgress() const;
};

// Catalogue row from an index 0-2 or a label; -1 when it is neither.
int ParseRow(const std::string& text);

int RunList(const CommandContext& context);
int RunFlash(const CommandContext& context);
int RunFetch(const CommandContext& context);
int RunWrite(const CommandContext& context);
int RunRead(const CommandContext& context);
int RunInfo(const CommandContext& context);
int RunRecover(const CommandContext& context);

}  // namespace vantrel::cli
