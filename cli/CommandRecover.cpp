// vantrel-cli recover (ROW | --image FILE) --dfu-image FILE: brings a HackRF
// held in DFU mode back to a verified image in one command. It loads the
// HackRF firmware into the RAM of the LPC43xx ROM bootloader, waits for the
// HackRF One that firmware brings up, then flashes it as `flash ROW` or
// `write FILE` would, always with the read-back. The sequence is the
// workflow's RecoverFromDfu; here are its lines and its exit codes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "Commands.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "LineView.h"
#include "Messages.h"
#include "RecoverWorkflow.h"

namespace vantrel::cli {

namespace {

using std::chrono::milliseconds;

void PrintEnterDfuMode(std::ostream& err) {
    err << "To put a HackRF into DFU mode: keep it plugged in, hold the DFU button, press\n"
           "and release RESET, then release DFU. `lsusb` then lists 1fc9:000c (NXP LPC DFU).\n"
           "If it never shows up there, see \"Recovering a half-flashed HackRF\" in the README.\n";
}

// Explains a refused DFU file; kExitOk when it may be loaded.
int ReportDfuFile(std::ostream& err, const dfu::DfuFileCheck& check, const std::string& path) {
    // Valid returns at once. The refusals break out of the switch to the common ending, which adds
    // that nothing was sent and returns kExitDfuFileRefused; a new verdict without a case would
    // land there with no reason printed.
    switch (check.verdict) {
        case dfu::DfuFileVerdict::Valid:
            return kExitOk;
        case dfu::DfuFileVerdict::Unreadable:
            Error(err) << "cannot read the DFU file " << path << ".\n";
            break;
        case dfu::DfuFileVerdict::NotRegularFile:
            Error(err) << path << " is " << FileKindName(check.kind)
                       << ", not a regular file: a DFU file is read from a file.\n";
            break;
        case dfu::DfuFileVerdict::NoSuffix:
            Error(err) << path << " is not a DFU file: it has no DFU suffix (no \"UFD\" signature at its\n"
                       << "end). A firmware .bin is flashed with --image or ROW; --dfu-image wants the\n"
                       << "RAM firmware, hackrf_one_usb.dfu.\n";
            break;
        case dfu::DfuFileVerdict::BadSuffixLength:
            Error(err) << path << " has a damaged DFU suffix (length " << check.suffix_length << ").\n";
            break;
        case dfu::DfuFileVerdict::TooLarge:
            Error(err) << path << " is larger than the " << dfu::kDfuRamLimit / 1024
                       << " KiB of RAM that the HackRF's DFU boot loads into.\n";
            break;
        case dfu::DfuFileVerdict::BadCrc: {
            char crcs[64];
            std::snprintf(crcs, sizeof(crcs), "0x%08x, the file gives 0x%08x", check.stored_crc,
                          check.computed_crc);
            Error(err) << path << " is damaged: its DFU suffix CRC is " << crcs << ".\n"
                       << "Get hackrf_one_usb.dfu again from the release archive.\n";
            break;
        }
        case dfu::DfuFileVerdict::OtherDevice: {
            char ids[32];
            std::snprintf(ids, sizeof(ids), "%04x:%04x", check.vendor_id, check.product_id);
            Error(err) << path << " is a DFU file for another device (" << ids
                       << "), not for the HackRF's 1fc9:000c.\n";
            break;
        }
        case dfu::DfuFileVerdict::NoBootHeader:
            Error(err) << path << " is no image for the HackRF's DFU boot: it lacks the LPC43xx boot\n"
                       << "header that hackrf_one_usb.dfu starts with.\n";
            break;
    }
    err << "Nothing was sent to the HackRF.\n";
    return kExitDfuFileRefused;
}

std::string UsbText(int code, const std::string& text) { return text + " (" + std::to_string(code) + ")"; }

// Turns the result of the DFU load into text and an exit code. The other outcomes return from
// inside the switch; LoadFailed leaves it, because its message is assembled from whichever details
// the result carries.
int ReportLoad(std::ostream& err, const dfu::DfuResult& result) {
    switch (result.outcome) {
        case dfu::DfuOutcome::Loaded:
            return kExitOk;
        case dfu::DfuOutcome::UsbFailed:
            Error(err) << "cannot start libusb: " << UsbText(result.usb_error, result.usb_error_text) << "\n";
            return kExitNoDfuDevice;
        case dfu::DfuOutcome::NoDevice:
            Error(err) << "the HackRF in DFU mode went away before the load.\n";
            PrintEnterDfuMode(err);
            return kExitNoDfuDevice;
        case dfu::DfuOutcome::SeveralDevices:
            Error(err) << "more than one device is in DFU mode (1fc9:000c); attach only the HackRF to recover.\n";
            return kExitNoDfuDevice;
        case dfu::DfuOutcome::OpenFailed:
            Error(err) << "cannot open the HackRF in DFU mode: "
                       << UsbText(result.usb_error, result.usb_error_text) << "\n";
            if (result.usb_error == -3) PrintPermissionFix(err);  // LIBUSB_ERROR_ACCESS
            return kExitNoDfuDevice;
        case dfu::DfuOutcome::Cancelled:
            Error(err) << "interrupted during the DFU load. The HackRF is still in DFU mode and its\n"
                       << "flash was not touched; run the same command again.\n";
            return kExitInterrupted;
        case dfu::DfuOutcome::LoadFailed:
            break;
    }
    Error(err) << "the DFU load failed";
    if (!result.failed_request.empty()) err << " at " << result.failed_request;
    if (result.usb_error != 0) err << ": " << UsbText(result.usb_error, result.usb_error_text);
    err << ".\n";
    // A status of 0 means no error in DFU, so next to a USB error it would only confuse and is
    // left out. It is printed when it is non-zero, or when there is no USB error to explain the
    // failure.
    if (result.status_read && (result.dfu_status != 0 || result.usb_error == 0)) {
        err << "The device reports " << dfu::DfuStatusName(result.dfu_status) << " ("
            << dfu::DfuStatusMeaning(result.dfu_status) << ") in state " << dfu::DfuStateName(result.dfu_state)
            << ".\n";
    }
    err << "The HackRF stays in DFU mode and its flash was not touched. Run the same command\n"
           "again; if the load fails again, unplug the HackRF and put it into DFU mode anew.\n";
    return kExitDfuLoadFailed;
}

// The bounded wait for the HackRF, drawn like the core's progress: a bar
// on a terminal, a few lines otherwise.
class WaitDisplay {
public:
    WaitDisplay(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

    // Times are cut to whole seconds, so 7500 ms shows as 7 s. On a terminal each call redraws the
    // same line; elsewhere a line comes out about every five seconds at most, whatever the rate of
    // calls.
    void Show(milliseconds waited, milliseconds limit) {
        const long seconds = long(waited.count() / 1000);
        const long total = long(limit.count() / 1000);
        if (terminal_) {
            // The bar has 30 cells: 7500 ms of 30000 ms fills 7 of them, as the division drops the
            // remainder. The cap at 30 matters when the wait overruns, since 30 - filled would go
            // negative and turn into a huge size_t below. A zero limit shows a full bar instead of
            // dividing by zero.
            const int filled = limit.count() > 0 ? int(std::min<long long>(30, waited.count() * 30 / limit.count())) : 30;
            out_ << "\rWaiting     [" << std::string(std::size_t(filled), '#')
                 << std::string(std::size_t(30 - filled), ' ') << "] " << seconds << " s / " << total << " s\x1b[K";
            drawn_ = true;
        } else if (seconds >= next_line_) {
            // A first call at 0 s prints nothing and only moves next_line_ to 5. A call at 5 s
            // prints and sets 10; if the next one comes at 12 s, it prints 12 and sets 17.
            if (next_line_ > 0) out_ << "Waiting: " << seconds << " s\n";
            next_line_ = seconds + 5;
        }
        out_.flush();
    }
    // Ends the open bar line so that later text starts on its own line. Clearing drawn_ makes a
    // second call print nothing, as does a wait that drew no bar.
    void Finish() {
        if (drawn_) out_ << '\n';
        drawn_ = false;
    }

private:
    std::ostream& out_;
    bool terminal_;
    bool drawn_ = false;
    long next_line_ = 0;
};

// limit_seconds serves only the text; the wait is over by now. Only TimedOut leaves the switch,
// and there seen_unopenable separates a HackRF that appeared but would not open from none coming
// up at all.
int ReportWait(std::ostream& err, const dfu::WaitResult& wait, int limit_seconds) {
    switch (wait.outcome) {
        case dfu::WaitOutcome::Up:
            return kExitOk;
        case dfu::WaitOutcome::Cancelled:
            Error(err) << "interrupted while waiting for the HackRF. Once it is up it runs from RAM\n"
                       << "until unplugged, and `vantrel-cli flash ROW` or `write FILE` flashes it.\n";
            return kExitInterrupted;
        case dfu::WaitOutcome::UsbFailed:
            Error(err) << "cannot list the USB devices: libusb error " << wait.usb_error << "\n";
            return kExitHackrfNotUp;
        case dfu::WaitOutcome::TimedOut:
            break;
    }
    Error(err) << "the HackRF did not come up within " << limit_seconds << " s of the DFU load.\n";
    if (wait.seen_unopenable) {
        err << "A HackRF appeared but could not be opened (libusb error " << wait.usb_error << ").\n";
        PrintPermissionFix(err);
    } else {
        err << "The DFU file may not be HackRF firmware: use hackrf_one_usb.dfu from the HackRF\n"
               "release archive or from the PortaPack firmware archive. Put the HackRF into DFU\n"
               "mode again and retry.\n";
    }
    return kExitHackrfNotUp;
}

// The command line's side of each step: the lines on stdout unless quiet,
// one progress display for the fetch, the load and the flash, the wait drawn
// on stderr, and the START run of a row as terminal lines.
class RecoverLines final : public RecoverObserver {
public:
    // Keeps a reference to the context and the raw progress pointer, so both must outlive this
    // object. progress may be null, which Finish checks for; the view is given the same pointer.
    RecoverLines(const CommandContext& context, ProgressBar* progress, int row)
        : m_context(context),
          m_out(context.streams.out),
          m_talk(!context.options.quiet),
          m_progress(progress),
          m_display(context.streams.err, context.streams.err_is_terminal),
          m_view(row, context.streams.out, context.streams.err, context.options.quiet, progress) {}

    void OnDfuDeviceFound() override {
        Say("HackRF in DFU mode found (LPC43xx ROM bootloader, USB 1fc9:000c).\n");
    }
    // The progress display is closed before the report so that its text does not land on the bar's
    // line.
    void OnFetched(const FetchRowOutcome& fetched) override {
        Finish();
        ReportFetch(m_context, fetched);
    }
    // Relies on RunRecover having checked the row already, which is why the result of Row is
    // dereferenced untested. A non-empty dfu_entry is kept together with the archive's name for
    // later messages, in the form "ENTRY from ARCHIVE".
    void OnReleaseFetched(const ReleaseOutcome& release, const std::string& dfu_entry) override {
        Finish();
        const CatalogueRow& row = *m_context.catalogue.Row(ParseRow(m_context.catalogue, m_context.options.row));
        if (release.from_cache && m_talk) Error(m_context.streams.err) << ReleaseFromCacheText(row, release) << ".\n";
        Say(release.release.asset.name + " of " + row.id + " is current: " + release.release.tag + ".\n");
        if (!dfu_entry.empty()) m_dfuName = dfu_entry + " from " + release.release.asset.name;
    }
    void OnLoadBegin(std::size_t bytes) override {
        Say("Loading " + DfuName() + " (" + std::to_string(bytes) + " bytes) into its RAM.\n");
    }
    std::string DfuName() const { return m_dfuName.empty() ? m_context.options.dfu_image : m_dfuName; }
    void OnLoadEnd() override { Finish(); }
    void OnWaitBegin(milliseconds limit) override {
        Say("The RAM firmware is starting; waiting for the HackRF One to come up (at most " +
            std::to_string(limit.count() / 1000) + " s).\n");
    }
    // Under quiet the display is never drawn, so OnWaitEnd then prints nothing either.
    void OnWaiting(milliseconds waited, milliseconds limit) override {
        if (m_talk) m_display.Show(waited, limit);
    }
    void OnWaitEnd() override { m_display.Finish(); }
    void OnUp(const std::string& serial) override {
        const CliOptions& options = m_context.options;
        Say("HackRF One " + serial + " is up, running from RAM. Flashing it" +
            (options.row.empty() ? " with " + options.file : " with row " + options.row) +
            ", then verifying.\n");
    }
    StatusView& View() override { return m_view; }

    LineView& Lines() { return m_view; }
    void Finish() {
        if (m_progress != nullptr) m_progress->Finish();
    }

private:
    // Flushed each time so that a line is visible before the slow step it announces, even when
    // stdout is a pipe or a file.
    void Say(const std::string& line) {
        if (!m_talk) return;
        m_out << line;
        m_out.flush();
    }

    const CommandContext& m_context;
    std::ostream& m_out;
    bool m_talk;
    ProgressBar* m_progress;
    WaitDisplay m_display;
    LineView m_view;
    std::string m_dfuName;  // a DFU file taken from a release's zip
};

// Picks the sentence for a release that yielded no usable DFU file. The named cases concern an
// entry or an archive that was there; any other status reads as no matching entry for the board
// family.
std::string NoDfuInReleaseText(const RecoverOutcome& outcome, BoardFamily family) {
    const std::string zip = outcome.release.release.asset.name;
    const std::string name(BoardFamilyName(family));
    switch (outcome.dfu_entry.status) {
        case EntryTaking::TooLarge:
            return outcome.dfu_entry.name + " in " + zip + " is larger than the RAM it is loaded into.";
        case EntryTaking::Damaged:
            return outcome.dfu_entry.name + " in " + zip + " is damaged: it does not inflate or fails its CRC.";
        case EntryTaking::ArchiveUnreadable:
            return zip + " does not read as a zip archive.";
        default:
            return zip + " holds no DFU file for the " + name + " that the row's patterns find.";
    }
}

// Tells three cases apart in this order: the scan itself failed, so nothing is known about the
// bus; a HackRF runs firmware and needs no recovery; nothing was found, which brings the button
// instructions. The exit code is the same for all three.
int ReportNoDfuDevice(std::ostream& err, const dfu::BusScan& scan) {
    if (scan.usb_error != 0) {
        Error(err) << "cannot list the USB devices: libusb error " << scan.usb_error << "\n";
    } else if (!scan.hackrfs.empty()) {
        Error(err) << "no HackRF in DFU mode, but a HackRF is attached and running firmware: it\n"
                   << "needs no recovery. Flash it with `vantrel-cli flash ROW` or `write FILE`.\n";
    } else {
        Error(err) << "no HackRF in DFU mode (USB 1fc9:000c) found.\n";
        PrintEnterDfuMode(err);
    }
    return kExitNoDfuDevice;
}

}  // namespace

// Checks the options, fills a RecoverRequest, lets RecoverFromDfu run the sequence with
// RecoverLines as its observer, and maps the stage it ended at to a report and an exit code. The
// option checks all come before that call, so a usage error ends the command before any fetch or
// load begins.
int RunRecover(const CommandContext& context) {
    const CliOptions& options = context.options;
    std::ostream& err = context.streams.err;
    const bool by_row = !options.row.empty();
    // Equal sides mean that both or neither were given: a ROW along with --image compares true
    // with true, and a command with neither compares false with false.
    if (by_row == !options.file.empty()) {
        Error(err) << "recover takes a ROW or --image FILE (one of them) to flash after the DFU load.\n";
        return kExitUsage;
    }
    if (by_row && ParseRow(context.catalogue, options.row) < 0) {
        Error(err) << UnknownRowText(context.catalogue, options.row) << "\n";
        return kExitUsage;
    }

    // by_row guards the lookup: without a row there is no valid index to dereference. With one,
    // ParseRow was found non-negative just above.
    const bool release = by_row && context.catalogue.Row(ParseRow(context.catalogue, options.row))->IsRelease();
    if (!release && options.dfu_image.empty()) {
        Error(err) << "recover needs --dfu-image FILE (a release row gives its own).\n";
        return kExitUsage;
    }
    // An absent --board falls back to hackrf-one here, while options.board stays empty so that the
    // check below can still tell a default from a choice.
    const auto family = BoardFamilyNamed(options.board.empty() ? "hackrf-one" : options.board);
    if (!family) {
        Error(err) << "--board takes hackrf-one or hackrf-pro.\n";
        return kExitUsage;
    }
    // So --board passes with a release row and no --dfu-image; with any other row, an image or a
    // DFU file of the user's own it is refused rather than silently ignored.
    if (!options.board.empty() && (!release || !options.dfu_image.empty())) {
        Error(err) << "--board picks the DFU file that a release row gives, so it goes with a release "
                      "row and no --dfu-image.\n";
        return kExitUsage;
    }

    auto progress = context.MakeProgress();
    // Always watched, even under --quiet, so that a stop signal ends a
    // transfer at once.
    StoppableProgress download(progress.get(), context.stop);
    RecoverRequest request;
    request.dfu_image = options.dfu_image;
    request.dfu_family = *family;
    request.row = by_row ? ParseRow(context.catalogue, options.row) : -1;
    request.image = options.file;
    request.force = options.force;
    // Widened before the multiplication, so a large number of seconds does not overflow an int; 30
    // becomes 30000 ms.
    request.wait = milliseconds(std::int64_t(options.wait_seconds) * 1000);
    request.run.servers = context.servers;
    request.run.download_tuning = context.Tuning();
    request.run.download_progress = &download;
    request.run.flash = context.Flash(progress.get());
    request.run.catalogue = &context.catalogue;
    request.run.rewrite = options.rewrite;
    RecoverLines lines(context, progress.get(), request.row);
    const RecoverOutcome outcome = RecoverFromDfu(request, lines);
    // Closes a bar that an early end may have left open, before any error text is printed.
    lines.Finish();

    switch (outcome.stage) {
        case RecoverStage::ImageRefused:
            // Refused with write's explanation, touching no device.
            return ReportWrite(context, outcome.write, options.file, options.serial);
        case RecoverStage::DfuFileRefused:
            // An entry name means the file came out of the release's archive, so the message uses
            // the name that lines noted; otherwise the path from --dfu-image is the one to show.
            return ReportDfuFile(err, outcome.dfu_file,
                                 outcome.dfu_entry.name.empty() ? options.dfu_image : lines.DfuName());
        case RecoverStage::NoDfuInRelease:
            Error(err) << NoDfuInReleaseText(outcome, *family) << "\n"
                       << "Nothing was sent to the HackRF; give the RAM firmware with --dfu-image FILE.\n";
            return kExitDfuFileRefused;
        case RecoverStage::BusScanFailed:
        case RecoverStage::NoDfuDevice:
            return ReportNoDfuDevice(err, outcome.scan);
        case RecoverStage::FetchFailed:
            // release_row is set for a release row's failure, whose text comes from the release
            // outcome; otherwise the failure belongs to a plain row's fetch, and ReportFetch gives
            // both the lines and the code.
            if (outcome.release_row != nullptr) {
                Error(err) << ReleaseFailureText(*outcome.release_row, outcome.release)
                           << ". The HackRF is still in DFU mode; nothing was sent to it.\n";
                return kExitFetchFailed;
            }
            return ReportFetch(context, outcome.fetched);
        case RecoverStage::LoadFailed:
            return ReportLoad(err, outcome.load);
        case RecoverStage::NotUp:
            return ReportWait(err, outcome.up, options.wait_seconds);
        case RecoverStage::Flashed:
            break;
    }
    // Flashed says only that the flash step was reached; the report called below decides whether
    // it succeeded, so a failure code is still possible here.
    int code = kExitOk;
    // Both reports get the serial of the board that came up after the load, not options.serial.
    if (by_row) {
        lines.Lines().ShowFailure(outcome.start);
        code = ReportRun(context, outcome.start, outcome.up.serial);
    } else {
        code = ReportWrite(context, outcome.write, options.file, outcome.up.serial);
    }
    if (code != kExitOk) {
        err << "The HackRF runs from RAM until it is unplugged: run `vantrel-cli "
            << (by_row ? "flash " + options.row : "write " + options.file)
            << "` to flash it again meanwhile, or recover it again from DFU mode.\n";
        return code;
    }
    if (!options.quiet) {
        context.streams.out << "Recovered: the flash holds the verified image and the HackRF restarts into it.\n";
    }
    return kExitOk;
}

}  // namespace vantrel::cli
