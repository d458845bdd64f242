#pragma once

#include <atomic>
#include <memory>

#include "Catalogue.h"
#include "Cli.h"
#include "FetchWorkflow.h"
#include "Options.h"
#include "ProgressBar.h"
#include "ServerSettings.h"
#include "StartWorkflow.h"
#include "WriteWorkflow.h"

namespace vantrel::cli {

// libcurl's own receive buffer is 16 KiB; the curl program asks for 100 KiB,
// and the command line's downloads keep up with it only when they do too.
inline constexpr long kReceiveBufferBytes = 100 * 1024;

// What every command gets: the checked options, where to write, and the flag
// that SIGINT, SIGTERM and SIGHUP set while the command runs.
struct CommandContext {
    const CliOptions& options;
    const ServerSettings& servers;
    const Catalogue& catalogue;  // the built-in rows and those of the catalogue files
    CliStreams& streams;
    const std::atomic<bool>* stop;

    // A progress display on stderr, or null with --quiet. Commands that can
    // be stopped watch the core through StoppableProgress even then.
    std::unique_ptr<ProgressBar> MakeProgress() const;
    // The command line's transfers, beyond the dialog's options.
    TransferTuning Tuning() const;
    // The writer's options as the command line sets them: --serial, --backup,
    // --no-verify, the stop flag and, under --quiet, the quiet console.
    FlashOptions Flash(ProgressObserver* progress) const;
    bool Stopped() const { return stop->load(); }
};

// Catalogue row from its index, its label or its id; -1 when it is none.
int ParseRow(const Catalogue& catalogue, const std::string& text);
// The message for a ROW that names no row, with what would.
std::string UnknownRowText(const Catalogue& catalogue, const std::string& text);

// The messages and exit code of a job's outcome, for each command that runs
// the job: the fetch of a row, a START run (on the HackRF `serial`), the
// write of `file`.
int ReportFetch(const CommandContext& context, const FetchRowOutcome& outcome);
int ReportRun(const CommandContext& context, const RunOutcome& outcome, const std::string& serial);
int ReportWrite(const CommandContext& context, const WriteOutcome& outcome, const std::string& file,
                const std::string& serial);

int RunList(const CommandContext& context);
int RunFlash(const CommandContext& context);
int RunFlashAll(const CommandContext& context);
int RunFetch(const CommandContext& context);
int RunWrite(const CommandContext& context);
int RunRead(const CommandContext& context);
int RunInfo(const CommandContext& context);
int RunRecover(const CommandContext& context);
int RunSdcard(const CommandContext& context);

// The card run of sdcard and flash --sdcard. Whether the row has an SD card
// archive at all (if not, says so). Then its release's card archive into
// `folder`, with every line of it; the exit code, and on success the tag of
// the release the card came from.
bool HasCardArchive(const CommandContext& context, const CatalogueRow& row);
int PutReleaseCard(const CommandContext& context, const CatalogueRow& row, const std::string& folder,
                   std::string* tag);

}  // namespace vantrel::cli
