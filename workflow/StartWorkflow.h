#pragma once

#include <string>

#include "DeviceTools.h"
#include "FetchOutcome.h"
#include "FirmwareDownloader.h"
#include "Catalogue.h"
#include "FlashWriter.h"
#include "OutcomeTexts.h"
#include "ReleaseWorkflow.h"
#include "PlatformNames.h"
#include "ServerSettings.h"
#include "WriteWorkflow.h"

namespace vantrel {

// Control ids of the lines a run writes.
enum : int {
    IDC_STATIC_SOURCE = 1002,  // "Firmware From:" line; never written by a run
    IDC_STATIC_DEVICE = 1003,  // "HackRF One Status:" line
    IDC_STATIC_STATUS = 1004,  // "Status:" line
};

// What a run needs of the screen.
class StatusView {
public:
    virtual ~StatusView() = default;
    virtual int GetSelectedIndex() = 0;  // -1 when nothing is selected
    virtual void SetDlgItemText(int id, const std::wstring& text) = 0;
    virtual void MessageBox(const std::wstring& text, const std::wstring& caption) = 0;
    // Something the user should know that is no failure and has no line of
    // its own, e.g. that a cached release stands in for the Releases API.
    virtual void ShowNotice(const std::wstring& text) { (void)text; }
};

// Everything a run can be told beyond the view; the defaults are the
// dialog's run with the compiled-in servers.
struct RunOptions {
    ServerSettings servers = CompiledServerSettings();
    // Serial, backup, read-back, progress, stop flag and console. The run
    // itself checks the image against the board in the flash's session.
    FlashOptions flash{};
    // Flash an image the board check refuses; the report names what was overridden.
    bool force = false;
    // Erase and write even when the flash already holds the image. Without
    // it the flash is compared first, from the start up to the first
    // difference, and an image that is there is not written again.
    bool rewrite = false;
    ProgressObserver* download_progress = nullptr;
    TransferTuning download_tuning{};
    // The rows the selection's index counts in; null: the built-in ones.
    const Catalogue* catalogue = nullptr;
    // A release row's run held to one release, e.g. the one an SD card was
    // just filled from: a row that now resolves to another release is
    // refused before anything is erased (FetchFailed, held_to set).
    // Empty: whichever release the row resolves to.
    std::string release_tag;
    // A release row's release, already resolved in this run (a recovery
    // resolves it before the DFU load): used as it is, not asked for again.
    const ReleaseOutcome* release = nullptr;
};

// A download request (FetchRequest or ReleaseFetchRequest) to the run's
// servers, with the run's download progress and tuning.
template <class Request>
Request DownloadRequestFor(const RunOptions& options) {
    Request request;
    request.servers = options.servers;
    request.progress = options.download_progress;
    request.tuning = options.download_tuning;
    return request;
}

// The release row at `index` of the run's catalogue, or null (rows 0-2, or
// an index past the catalogue).
const CatalogueRow* ReleaseRowAt(int index, const RunOptions& options);

// How far a run got.
enum class RunStage {
    NoSelection,  // nothing selected: the message box, no device or file touched
    ProbeFailed,  // no usable HackRF: see probe_result
    FetchFailed,  // the image could not be brought up to date: see fetch (release: release)
    ImageRefused, // release row: the board's image may not be flashed (see image); nothing erased
    Flashed,      // the flash ran: see flash_result and flash_report
};

// How a run ended, as the texts it wrote say it, for callers that act on it.
struct RunOutcome {
    RunStage stage = RunStage::NoSelection;
    int index = -1;            // the selected row
    int probe_result = 0;      // the probe's result, once probed
    ProbeDetails probe;        // what the probe read of the board and its flash
    FetchOutcome fetch;        // the fetch's outcome, once fetched
    int flash_result = 0;      // FlashFirmware's result, with Flashed
    FlashReport flash_report;  // with Flashed
    // A release row's run (rows 3 on): the release it resolved to, the
    // board read before the image was chosen, and that image.
    const CatalogueRow* release_row = nullptr;
    ReleaseOutcome release;
    std::uint8_t board_id = 0xFF;
    bool unserved_board = false;  // with ImageRefused: no family serves the board
    ReleaseImage image;
    // With FetchFailed: RunOptions::release_tag, when the row resolved to
    // another release than the run was held to.
    std::string held_to;

    bool Succeeded() const { return stage == RunStage::Flashed && flash_result == 0; }
};

// One press of START: selection check, probe, fetch, flash, and the texts.
// Before the erase the image is checked against the board: a refusal gets
// its own outcome text and a message box that explains it, and nothing is
// erased. An image that the flash already holds is not written again: the
// HackRF is restarted as after a flash and the outcome line says so.
// For a release row: the probe, the release's zip brought up to date, the
// board read, its family's image taken from the zip and checked before
// anything is erased, then flashed with the board's own check in the same
// session; "All Done. VERSION" on success.
RunOutcome RunStart(StatusView& view);
RunOutcome RunStart(StatusView& view, const RunOptions& options);

// How a press of START with a local image file chosen ended.
struct FileRunOutcome {
    int probe_result = 0;  // the probe's result; other than 0, nothing else was done
    ProbeDetails probe;    // what the probe read of the board and its flash
    WriteOutcome write;    // the file's checks and its flash, once probed

    bool Succeeded() const { return probe_result == 0 && write.Succeeded(); }
};

// One press of START with a local image file in place of a row: the probe
// with its texts, then the file flashed as FlashFile does it (read once, the
// image check and the board's compatibility before the erase), and the
// outcome on the Status line: "All Done." or what stopped it. Never forced.
FileRunOutcome RunStartWithFile(StatusView& view, const std::string& path,
                                const RunOptions& options = RunOptions{});

}  // namespace vantrel
