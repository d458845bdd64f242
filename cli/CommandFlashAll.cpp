/*
 * Flashes one row's firmware onto all attached HackRFs at once, each through a child process, and
 * sums up the results. PlanFlashAll fetches the image and lists the devices; RunFlashAll then
 * starts the children, relays their output while they run, and prints a verdict for each device.
 * The vector of Bench entries ties these steps together: entry i belongs to device i throughout
 * and collects its child's number, exit code and cause of failure. A device that cannot be flashed
 * gets its code and cause without a child, and the others go on.
 */
#include <cstring>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "Commands.h"
#include "DeviceReport.h"
#include "ExitCodes.h"
#include "FlashAllWorkflow.h"
#include "Interrupt.h"
#include "Messages.h"
#include "OutcomeTexts.h"
#include "Text.h"

namespace vantrel::cli {

namespace {

// Has to match the start of a child's error lines. If it did not, no cause would be picked up from
// them and the summary would fall back on the general meaning of the exit code.
constexpr const char kPrefix[] = "vantrel-cli: ";

// One attached HackRF and how its flash went.
struct Bench {
    std::string serial;  // empty: it could not even be listed by serial
    std::string tag;     // shown before each of its child's lines
    // Means something only when `started` is true; the default 0 is also the number of the first
    // real child.
    std::size_t child = 0;
    bool started = false;
    int code = kExitOk;
    std::string cause;   // the child's last error line
};

// The shortest tail of the serials, at least 8 digits, that tells them apart.
std::size_t TagLength(const std::vector<Bench>& benches) {
    // Tries tails of 8, 9 and more digits until no two are alike. Serials ending in 11a2b3c4d and
    // 21a2b3c4d share their last 8 digits, so the answer is 9. Two serials that are equal, such as
    // two empty ones, can never be told apart, and then the longest serial's full length is
    // returned. A single HackRF has nothing to be compared with and gets 8, or less if its serial
    // is shorter.
    std::size_t longest = 0;
    for (const Bench& bench : benches) longest = std::max(longest, bench.serial.size());
    for (std::size_t length = 8; length < longest; ++length) {
        bool distinct = true;
        for (std::size_t a = 0; a < benches.size() && distinct; ++a) {
            for (std::size_t b = a + 1; b < benches.size() && distinct; ++b) {
                const std::string& x = benches[a].serial;
                const std::string& y = benches[b].serial;
                // A serial shorter than the tail is compared whole; the check keeps the unsigned
                // subtraction from wrapping round.
                distinct = x.substr(x.size() > length ? x.size() - length : 0) !=
                           y.substr(y.size() > length ? y.size() - length : 0);
            }
        }
        if (distinct) return length;
    }
    return longest;
}

const char* Verdict(int code) {
    switch (code) {
        case kExitOk: return "ok";
        case kExitInterrupted: return "interrupted";
        default: return "failed";
    }
}

// Stands in when a child failed without writing an error line. A code outside the table, as a
// crash may leave, is shown as its number.
std::string MeaningOf(int code) {
    for (const ExitCodeRow& row : kExitCodeTable) {
        if (row.code == code) return row.meaning;
    }
    return "exit code " + std::to_string(code);
}

}  // namespace

// `flash ROW --all`: the image is fetched once, before any HackRF is
// touched; then every attached HackRF is written by a `vantrel-cli write`
// of its own, side by side, so that no two libhackrf sessions share a
// process. Each child's lines appear under the end of its serial; the run
// ends with one line per serial and the worst of their exit codes.
int RunFlashAll(const CommandContext& context) {
    const CliOptions& options = context.options;
    std::ostream& out = context.streams.out;
    std::ostream& err = context.streams.err;
    // Checked first, so that nothing is downloaded for a run that could not start its children.
    if (context.streams.executable == nullptr) {
        Error(err) << "--all starts vantrel-cli once per HackRF, which only the vantrel-cli "
                      "program can do.\n";
        return kExitUsage;
    }
    const int index = ParseRow(context.catalogue, options.row);
    FlashAllPlan plan;
    {
        auto progress = context.MakeProgress();
        StoppableProgress watched(progress.get(), context.stop);
        FlashAllRequest request;
        request.fetch.index = index;
        request.fetch.servers = context.servers;
        request.fetch.progress = &watched;
        request.fetch.tuning = context.Tuning();
        request.cancel = context.stop;
        request.catalogue = &context.catalogue;
        plan = PlanFlashAll(request);
    }
    // Each stage but Ready returns from this switch, before a child is started, which is why the
    // messages can say that no HackRF was touched.
    switch (plan.stage) {
        case FlashAllStage::Cancelled:
            Error(err) << "interrupted before any HackRF was touched.\n";
            return kExitInterrupted;
        case FlashAllStage::FetchFailed:
            if (plan.release_row != nullptr) {
                Error(err) << "could not bring " << plan.release_row->id << " up to date: "
                           << ReleaseFailureText(*plan.release_row, plan.release)
                           << ". No HackRF was touched.\n";
                return kExitFetchFailed;
            }
            Error(err) << "could not bring " << plan.fetched.file << " up to date: "
                       << ToUtf8(FetchFailureText(index, context.servers))
                       << " No HackRF was touched.\n";
            return kExitFetchFailed;
        case FlashAllStage::NoReleaseImage:
            for (const FlashAllPlan::FamilyImage& entry : plan.images)
                Error(err) << ReleaseImageFailureText(plan.release, entry.image) << ".\n";
            Error(err) << "No image of " << plan.release_row->id << " may be flashed; no HackRF was touched.\n";
            return kExitImageRejected;
        case FlashAllStage::NoWorkingDirectory:
            Error(err) << "cannot read the working directory.\n";
            return kExitDeviceIo;
        case FlashAllStage::ListFailed:
            Error(err) << "cannot start libhackrf: " << LibraryError(plan.list_result) << "\n";
            return kExitNoDevice;
        case FlashAllStage::NoHackrf:
            return ReportUnavailable(err, kResultNotFound, {});
        case FlashAllStage::Ready:
            break;
    }
    const std::vector<DeviceInfo>& devices = plan.hackrfs;
    // Only for display: a release is named by its asset and tag. The path that a child is given
    // comes from ImageFor.
    const std::string file = plan.release_row == nullptr
                                 ? plan.fetched.file
                                 : plan.release.release.asset.name + " (" + plan.release.release.tag + ")";
    if (plan.release.from_cache && !options.quiet)
        Error(err) << ReleaseFromCacheText(*plan.release_row, plan.release) << ".\n";

    std::vector<Bench> benches(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) benches[i].serial = devices[i].serial;
    const std::size_t tag_length = TagLength(benches);
    if (!options.quiet) {
        out << "Flashing " << file << " onto " << devices.size()
            << (devices.size() == 1 ? " HackRF.\n" : " HackRFs, side by side.\n");
        // Puts the heading out now, since the children may take a while to write their first line.
        out.flush();
    }

    ChildProcesses children;
    // Remembered over all devices, so that the advice on permissions is printed once, after the
    // summary.
    bool denied = false;
    for (std::size_t i = 0; i < benches.size(); ++i) {
        Bench& bench = benches[i];
        if (bench.serial.empty()) {
            // Without a serial there is no telling a child which one it is.
            bench.code = kExitNoDevice;
            bench.cause = devices[i].access_denied ? "cannot be opened: permission denied"
                                                   : "cannot be opened";
            denied = denied || devices[i].access_denied;
            continue;
        }
        const std::string& serial = bench.serial;
        bench.tag = serial.substr(serial.size() > tag_length ? serial.size() - tag_length : 0);
        // A release row has an image per board family; the row's file otherwise.
        std::string why;
        // An empty result means that there is no image to flash on this board, with the reason in
        // `why`. Only this device is left out.
        const std::string image = plan.ImageFor(devices[i].board_id, why);
        if (image.empty()) {
            bench.code = kExitImageRejected;
            bench.cause = why;
            continue;
        }
        // The row's file as `write` flashes a file: checked against the
        // board of that HackRF in its own session.
        std::vector<std::string> argv{context.streams.executable, "write", image, "--serial", serial};
        // Just the options named here reach the child; one that should affect the writing has to
        // be added to this list.
        if (options.force) argv.push_back("--force");
        if (options.rewrite) argv.push_back("--rewrite");
        if (options.no_verify) argv.push_back("--no-verify");
        if (options.quiet) argv.push_back("--quiet");
        bench.child = children.Start(argv);
        bench.started = children.EndingOf(bench.child).started;
        if (!bench.started) {
            bench.code = kExitDeviceIo;
            bench.cause = std::string("cannot start vantrel-cli: ") +
                          std::strerror(children.EndingOf(bench.child).start_error);
        }
    }

    children.Wait(
        [&](std::size_t child, bool from_stderr, const std::string& line) {
            // Child numbers are not positions in `benches`, because a device that was passed over
            // has no child. If the first device has no readable serial, the second one's child is
            // number 0. The first entry's `child` is 0 as well, so without the test of `started`
            // it would receive the second one's lines.
            for (Bench& bench : benches) {
                if (!bench.started || bench.child != child) continue;
                if (line.empty()) return;
                (from_stderr ? err : out) << bench.tag << ": " << line << "\n";
                (from_stderr ? err : out).flush();
                // A later error line replaces an earlier one, so the last one becomes the cause.
                // The prefix is cut off because the summary puts the serial and verdict in front.
                if (from_stderr && line.rfind(kPrefix, 0) == 0) {
                    bench.cause = line.substr(std::strlen(kPrefix));
                }
                return;
            }
        },
        [] { return StopSignal(); });

    int worst = kExitOk;
    for (Bench& bench : benches) {
        if (bench.started) {
            const ChildProcesses::Ending& ending = children.EndingOf(bench.child);
            // The exit code holds only for a child that exited. One ended by a signal counts as a
            // device I/O failure, and the signal replaces a cause taken from its output.
            if (ending.exited) {
                bench.code = ending.exit_code;
            } else {
                bench.code = kExitDeviceIo;
                bench.cause = "vantrel-cli ended by signal " + std::to_string(ending.signal);
            }
            if (bench.code != kExitOk && bench.cause.empty()) bench.cause = MeaningOf(bench.code);
        }
        // Devices that never got a child count too, so the run cannot end with kExitOk when one
        // was left out with a failure code.
        worst = WorstExitCode(worst, bench.code);
        const std::string serial = bench.serial.empty() ? "(serial unreadable)" : bench.serial;
        if (bench.code == kExitOk) {
            if (!options.quiet) out << serial << "  ok\n";
        } else {
            // Under --quiet the successes are left out and the failures move to the error stream,
            // so they are still seen.
            std::ostream& sink = options.quiet ? Error(err) : out;
            sink << serial << "  " << Verdict(bench.code) << " (exit " << bench.code
                 << "): " << bench.cause << "\n";
        }
    }
    if (denied) PrintPermissionFix(err);
    return worst;
}

}  // namespace vantrel::cli
