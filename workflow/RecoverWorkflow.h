#pragma once

// Bringing back a HackRF held in DFU mode (the LPC43xx ROM bootloader): the
// DFU file is checked and the image made ready while the HackRF waits there,
// then the RAM firmware is loaded, the HackRF One it brings up is awaited,
// and that HackRF and no other is flashed, always with the read-back.

#include <chrono>
#include <cstddef>
#include <string>

#include "DfuFile.h"
#include "DfuLoader.h"
#include "FetchWorkflow.h"
#include "StartWorkflow.h"
#include "WriteWorkflow.h"

namespace vantrel {

struct RecoverRequest {
    // The RAM firmware, hackrf_one_usb.dfu. For a release row it may be
    // empty: the DFU file of `dfu_family` is then taken from the release's
    // zip (its `dfu` patterns). In DFU mode every board shows the same ROM
    // loader, so the family cannot be read; once the HackRF is up, its own
    // board id chooses the image.
    std::string dfu_image;
    BoardFamily dfu_family = BoardFamily::HackrfOne;
    // What to flash once the HackRF is up: a catalogue row, fetched before
    // the load and flashed by a START run; or, with row -1, a local image
    // file, checked (unless forced) before the load and flashed as FlashFile does.
    int row = -1;
    std::string image;
    bool force = false;
    std::chrono::milliseconds wait{20000};  // how long the HackRF may take to come up
    // The servers, the download's observer and the flash's options; the
    // flash's progress and stop flag serve the load and the wait too. The
    // flash always reads back, and goes to the HackRF that came up.
    RunOptions run;
};

// Each step as it happens, for a front end that shows them; the outcome
// tells how it ended. The START run of a row shows its lines in View(),
// whose selection it does not ask: the row is the request's.
class RecoverObserver {
public:
    virtual ~RecoverObserver() = default;
    virtual void OnDfuDeviceFound() {}
    virtual void OnFetched(const FetchRowOutcome& fetched) { (void)fetched; }  // row: current
    // Release row: its zip is current; `dfu_entry` names the DFU file taken
    // from it, empty when the request gave its own.
    virtual void OnReleaseFetched(const ReleaseOutcome& release, const std::string& dfu_entry) {
        (void)release;
        (void)dfu_entry;
    }
    virtual void OnLoadBegin(std::size_t bytes) { (void)bytes; }
    virtual void OnLoadEnd() {}  // loaded or not; the outcome says which
    virtual void OnWaitBegin(std::chrono::milliseconds limit) { (void)limit; }
    virtual void OnWaiting(std::chrono::milliseconds waited, std::chrono::milliseconds limit) {
        (void)waited;
        (void)limit;
    }
    virtual void OnWaitEnd() {}  // up or not
    virtual void OnUp(const std::string& serial) { (void)serial; }
    virtual StatusView& View() = 0;
};

enum class RecoverStage {
    ImageRefused,    // the image file is not one to flash: see write; nothing touched
    DfuFileRefused,  // see dfu_file; nothing sent
    NoDfuInRelease,  // release row: its zip holds no usable DFU file for the family (see dfu_entry)
    BusScanFailed,   // libusb could not list the bus: see scan
    NoDfuDevice,     // nothing in DFU mode: see scan (a HackRF running firmware is there or not)
    FetchFailed,     // the row's image could not be brought up to date: see fetched (release: release)
    LoadFailed,      // see load; still in DFU mode, flash untouched
    NotUp,           // no HackRF came up after the load: see up
    Flashed,         // the HackRF came up (up.serial) and was flashed: see start or write
};

struct RecoverOutcome {
    RecoverStage stage = RecoverStage::DfuFileRefused;
    int row = -1;              // the request's row, -1 for an image file
    WriteOutcome write;        // the image's check, and with Flashed of an image file its flash
    dfu::DfuFileCheck dfu_file;
    dfu::BusScan scan;         // before the load
    FetchRowOutcome fetched;   // row: the fetch before the load
    const CatalogueRow* release_row = nullptr;  // the request's row, when it is a release row
    ReleaseOutcome release;    // release row: resolved before the load, flashed after it
    TakenEntry dfu_entry;      // release row without a dfu_image: the DFU file from the zip
    dfu::DfuResult load;
    dfu::WaitResult up;
    RunOutcome start;          // row: the START run on the HackRF that came up

    bool Succeeded() const {
        return stage == RecoverStage::Flashed && (row >= 0 ? start.Succeeded() : write.Succeeded());
    }
};

RecoverOutcome RecoverFromDfu(const RecoverRequest& request, RecoverObserver& observer);

}  // namespace vantrel
