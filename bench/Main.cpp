// vantrel-bench: the helper that bench/run drives. It times whole programs
// and runs single core operations as programs of their own, so that each
// stands beside its peer tool on equal terms (one process per run).
//
//   vantrel-bench time [--runs N] [--warmups N] [--slack NS] [--before SH] -- CMD... [-- CMD...]
//   vantrel-bench map-time [--runs N] [--warmups N] -- CMD... [-- CMD...]
//       median seconds of each command, on one line; map-time until the
//       program maps a window on $DISPLAY; SH runs untimed before each run
//   vantrel-bench noise FILE MIB | image FILE | archive FILE ENTRIES MIB
//   vantrel-bench card-archive FILE FILES MIB | tiny-archive FILE ENTRIES
//       input files (see Inputs.h)
//   vantrel-bench md5 FILE | extract ARCHIVE DIR | download URL FILE | card ARCHIVE DIR
//       ComputeFileMd5, ExtractFlat, CFirmwareDownloader::DownloadToFileWithRedirects,
//       InstallCard
//   vantrel-bench serve FILE [MAX_REQUESTS [MAX_SECONDS]]
//   vantrel-bench serve-release FILE ASSET_NAME [MAX_REQUESTS [MAX_SECONDS]]
//       loopback HTTP server, the second as a Releases API (see FileServer.h)
//   vantrel-bench release-zip ZIP IMAGE MIB | release-api ZIP URLS [MAX_SECONDS] | release-fetch API
//       a release row's zip and image, a loopback Releases API serving it, and
//       ReleaseClient::Fetch of mayhem-stable (see Release.h)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "FileDigest.h"
#include "FileHandle.h"
#include "FileServer.h"
#include "FirmwareDownloader.h"
#include "FlatExtraction.h"
#include "Inputs.h"
#include "Release.h"
#include "SdCardInstall.h"
#include "Timing.h"

namespace {

using vantrel::bench::Command;

int Usage() {
    std::fprintf(stderr,
                 "usage: vantrel-bench time|map-time [--runs N] [--warmups N] [--slack NS] [--before SH]\n"
                 "                     -- CMD... [-- CMD...]\n"
                 "       vantrel-bench noise FILE MIB | image FILE | archive FILE ENTRIES MIB\n"
                 "       vantrel-bench card-archive FILE FILES MIB | tiny-archive FILE ENTRIES\n"
                 "       vantrel-bench md5 FILE | extract ARCHIVE DIR | download URL FILE | card ARCHIVE DIR\n"
                 "       vantrel-bench serve FILE [MAX_REQUESTS [MAX_SECONDS]]\n"
                 "       vantrel-bench serve-release FILE ASSET_NAME [MAX_REQUESTS [MAX_SECONDS]]\n"
                 "       vantrel-bench release-zip ZIP IMAGE MIB | release-api ZIP URLS [MAX_SECONDS]\n"
                 "       vantrel-bench release-fetch API\n");
    return 2;
}

long Number(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return (text.empty() || *end) ? -1 : value;
}

int Time(const std::vector<std::string>& args, bool untilMapped) {
    vantrel::bench::TimingPlan plan;
    std::size_t i = 0;
    for (; i + 1 < args.size() && args[i] != "--"; i += 2) {
        if (args[i] == "--before") {
            plan.before = args[i + 1];
            continue;
        }
        const long value = Number(args[i + 1]);
        if (value < 0) return Usage();
        if (args[i] == "--runs" && value > 0) plan.runs = int(value);
        else if (args[i] == "--warmups") plan.warmups = int(value);
        else if (args[i] == "--slack") plan.timer_slack_ns = value;
        else return Usage();
    }
    std::vector<Command> commands;
    for (; i < args.size(); ++i) {
        if (args[i] == "--") commands.emplace_back();
        else if (!commands.empty()) commands.back().push_back(args[i]);
    }
    if (commands.empty()) return Usage();
    for (const Command& command : commands)
        if (command.empty()) return Usage();

    const std::vector<double> medians = untilMapped
        ? vantrel::bench::MedianTimesToMappedWindow(commands, plan)
        : vantrel::bench::MedianRunTimes(commands, plan);
    if (medians.empty()) return 1;
    for (std::size_t k = 0; k < medians.size(); ++k) std::printf("%s%.6f", k ? " " : "", medians[k]);
    std::printf("\n");
    return 0;
}

int Download(const std::string& url, const std::string& path) {
    vantrel::FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        std::perror(path.c_str());
        return 1;
    }
    // As vantrel-cli fetches a release archive: redirects allowed (and so the
    // 256 MiB limit of an archive), and the command line's receive buffer.
    vantrel::TransferTuning tuning;
    tuning.receive_buffer_bytes = 100 * 1024;
    vantrel::CFirmwareDownloader downloader(nullptr, tuning);
    const int result = downloader.DownloadToFileWithRedirects(url, file.get());
    if (result != 0) {
        std::fprintf(stderr, "download of %s failed: %s (%d)\n", url.c_str(),
                     curl_easy_strerror(static_cast<CURLcode>(result)), result);
        return 1;
    }
    return std::fclose(file.release()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    const std::size_t n = args.size();

    if (command == "time" || command == "map-time") return Time(args, command == "map-time");
    if (command == "noise" && n == 2 && Number(args[1]) > 0)
        return vantrel::bench::WriteNoise(args[0], std::size_t(Number(args[1])) << 20) ? 0 : 1;
    if (command == "image" && n == 1) return vantrel::bench::WriteImage(args[0]) ? 0 : 1;
    if (command == "archive" && n == 3 && Number(args[1]) > 0 && Number(args[2]) > 0)
        return vantrel::bench::WriteArchive(args[0], int(Number(args[1])), std::size_t(Number(args[2])) << 20)
                   ? 0
                   : 1;
    if (command == "card-archive" && n == 3 && Number(args[1]) > 0 && Number(args[2]) > 0)
        return vantrel::bench::WriteCardArchive(args[0], int(Number(args[1])),
                                                std::size_t(Number(args[2])) << 20)
                   ? 0
                   : 1;
    if (command == "card" && n == 2) {
        const vantrel::CardOutcome outcome = vantrel::InstallCard(args[0], args[1]);
        if (!outcome.Succeeded()) std::fprintf(stderr, "card: failure %d\n", int(outcome.failure));
        return outcome.Succeeded() ? 0 : 1;
    }
    if (command == "tiny-archive" && n == 2 && Number(args[1]) > 0)
        return vantrel::bench::WriteTinyArchive(args[0], int(Number(args[1]))) ? 0 : 1;
    if (command == "md5" && n == 1) {
        std::string digest;
        if (vantrel::ComputeFileMd5(args[0], digest) != 0) return 1;
        std::printf("%s\n", digest.c_str());
        return 0;
    }
    if (command == "extract" && n == 2) return vantrel::ExtractFlat(args[0], args[1]) > 0 ? 0 : 1;
    if (command == "download" && n == 2) return Download(args[0], args[1]);
    if (command == "serve" && n >= 1 && n <= 3) {
        const long requests = n >= 2 ? Number(args[1]) : 1000;
        const long seconds = n >= 3 ? Number(args[2]) : 1800;
        if (requests <= 0 || seconds <= 0) return Usage();
        return vantrel::bench::ServeFile(args[0], int(requests), unsigned(seconds));
    }
    if (command == "serve-release" && n >= 2 && n <= 4) {
        const long requests = n >= 3 ? Number(args[2]) : 1000;
        const long seconds = n >= 4 ? Number(args[3]) : 1800;
        if (requests <= 0 || seconds <= 0) return Usage();
        return vantrel::bench::ServeRelease(args[0], args[1], int(requests), unsigned(seconds));
    }
    if (command == "release-zip" && n == 3 && Number(args[2]) > 0)
        return vantrel::bench::WriteReleaseZip(args[0], args[1], std::size_t(Number(args[2])) << 20) ? 0 : 1;
    if (command == "release-api" && (n == 2 || n == 3)) {
        const long seconds = n == 3 ? Number(args[2]) : 1800;
        if (seconds <= 0) return Usage();
        return vantrel::bench::ServeReleaseApi(args[0], args[1], unsigned(seconds));
    }
    if (command == "release-fetch" && n == 1) return vantrel::bench::FetchRelease(args[0]);
    return Usage();
}
